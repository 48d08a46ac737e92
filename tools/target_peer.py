#!/usr/bin/env python3
"""target_peer: a loopback target server that misbehaves, for checking by hand
how the program (pelorin, nav_tool live --target-server) fares against it.

  target_peer.py --port P --mode MODE [--for S] [--rate N] [--count N]

For the first S seconds (--for, default 30) every connection is served as MODE
says; after them the server answers well: every request frame (the greeting,
an area, focus or search request) with a compact batch of no vessels. A
connection begun in the first S seconds keeps misbehaving until it ends.
Modes:

  well      answers well from the start
  garbage   sends bytes that are no frame, again and again
  trickle   sends the header of a compact batch announcing 1 MiB, then a byte
            a second
  bomb      sends --count full replies (default 1 623), each a block that
            inflates to 64 MiB and says so, as fast as they are taken
  bomb8     sends full replies that inflate to 8 MiB, as fast as they are
            taken
  flood     sends --rate compact batches of one vessel a second (default
            10 000)

One line is printed per event on standard output, each with the seconds since
the start: a connection, a request (its frame type), the end of a misbehaviour
or of a connection, and at the end a summary of the requests by type.
"""

import signal
import struct
import sys
import threading
import time

from peer_events import arguments, count, counts, elapsed, listen, say


def frame(frame_type, payload):
    return struct.pack("<IH", len(payload), frame_type) + payload


# A compact batch of version 1 and no vessels.
EMPTY_BATCH = frame(2, struct.pack("<QI", 1, 0))


def one_vessel_batch(i):
    # One full entry: id, age 5 s, then longitude and latitude deltas.
    entry = struct.pack("<IH", 200000000 + i % 1000, 5) + bytes([1, 1])
    return frame(2, struct.pack("<QI", 1, 1) + entry)


def inflating_full_reply(raw_bytes):
    # One LZ4 block of raw_bytes: a literal, a match of offset 1 that runs
    # almost to the end, and the five literals a block must end with.
    match = raw_bytes - 6
    extra = match - 4 - 15
    block = bytes([0x1F]) + b"A" + b"\x01\x00" + b"\xff" * (extra // 255) + bytes([extra % 255, 0x50]) + b"BBBBB"
    return frame(3, struct.pack("<I", raw_bytes) + block)


class Peer:
    def __init__(self, args):
        self.args = args

    def bad(self):
        return self.args.mode != "well" and elapsed() < self.args.seconds

    def misbehave(self, conn):
        mode = self.args.mode
        if mode == "garbage":
            while self.bad():
                conn.sendall(b"\x16\x03\x01 no frame of the target server\xff\r\n" * 64)
                time.sleep(0.05)
        elif mode == "trickle":
            conn.sendall(struct.pack("<IH", 1 << 20, 2))
            while True:
                conn.sendall(b"\x00")
                time.sleep(1)
        elif mode in ("bomb", "bomb8"):
            reply = inflating_full_reply((64 if mode == "bomb" else 8) << 20)
            sent = 0
            while (sent < self.args.count) if mode == "bomb" else self.bad():
                conn.sendall(reply)
                sent += 1
            say("sent %d full replies" % sent)
        elif mode == "flood":
            batch = b"".join(one_vessel_batch(i) for i in range(100))
            sent = 0
            begun = time.monotonic()
            while self.bad():
                conn.sendall(batch)
                sent += 100
                delay = begun + sent / self.args.rate - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
            say("sent %d compact batches" % sent)
        else:
            raise SystemExit("unknown mode " + mode)

    def answer_well(self, conn):
        pending = b""
        while True:
            while len(pending) >= 6:
                length, frame_type = struct.unpack("<IH", pending[:6])
                if len(pending) < 6 + length:
                    break
                pending = pending[6 + length:]
                say("request %d" % frame_type)
                count(frame_type)
                conn.sendall(EMPTY_BATCH)
            data = conn.recv(65536)
            if not data:
                return
            pending += data

    def serve(self, conn):
        try:
            if self.bad():
                self.misbehave(conn)
                say("answers well from here on")
            self.answer_well(conn)
            say("connection ended by the program")
        except OSError as e:
            say("connection ended: %s" % e)
        finally:
            conn.close()


def main():
    args = arguments(__doc__, 1623).parse_args()
    # SIGTERM ends it as Ctrl-C does: with the summary.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    peer = Peer(args)
    server = listen(args.port)
    say("listening on 127.0.0.1:%d, mode %s for %g s" % (args.port, args.mode, args.seconds))
    try:
        while True:
            conn, _ = server.accept()
            say("connection")
            count("connections")
            threading.Thread(target=peer.serve, args=(conn,), daemon=True).start()
    except (KeyboardInterrupt, SystemExit):
        pass
    finally:
        print("summary: " + ", ".join("%s %d" % (k if isinstance(k, str) else "type %d" % k, v)
                                      for k, v in counts().items()), flush=True)


if __name__ == "__main__":
    main()
