#!/usr/bin/env python3
"""shoal_peer: a loopback cloud data service that misbehaves, for checking by hand
how the program (pelorin, shoal_probe) fares against it.

  shoal_peer.py --port P --mode MODE [--for S] [--rate N] [--count N]

For the first S seconds (--for, default 30) every connection is served as MODE
says; after them (and for the modes that are no misbehaviour at all) the
service answers well: a token, a login, heartbeats, subscriptions (empty) and
data requests. Modes:

  well         answers well from the start
  garbage      sends bytes that are no message on each connection
  nested       sends one message nested a million deep on each connection
  trickle      sends the start of a reply announcing 1 MiB, then a byte a second
  badtoken     answers the token request with the token "abc"
  refuselogin  refuses every login
  deepafterlogin
               answers the login, and behind its reply in the same write pushes
               a message nested 17 deep (one level beyond any message's)
  closeafterlogin
               answers the login and closes the connection at once
  strayafterlogin
               answers the login, and behind its reply in the same write
               answers a subscription that was never asked
  splitpushes  answers well; after the login pushes, behind the login reply, a
               message of 395 013 elements but its last byte, and 0.3 s later
               that byte and a message of 8 003 elements in one write: each
               within every bound, beyond the elements in all together
  hugesub      answers well; the subscription reply lists --count data ids
               (default 2 400 000)
  hugespaces   answers well; after the login pushes the user's spaces as a set
               of --count names (default 2 150 000)
  flood        answers well; after the login pushes --rate valid pushes a second
               (default 10 000): the user's spaces, the own user record and a
               data body in turn
  users        answers well; after the login pushes --count distinct user
               records (default 276 900)

One line is printed per event on standard output, each with the seconds since
the start: a connection, a request (its op code), the end of a connection,
and at the end a summary of the requests by op code.
"""

import select
import signal
import sys
import threading
import time

from peer_events import arguments, count, counts, elapsed, listen, say


# --- the value encoding


def leb(n):
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        if n:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def number(kind, n):
    # kind 2 signed (zigzag), 3 unsigned
    if kind == 2:
        n = (n << 1) ^ (n >> 63)
    if n <= 23:
        return bytes([(kind << 5) | (n + 8)])
    raw = n.to_bytes(8, "little").rstrip(b"\x00") or b"\x00"
    return bytes([(kind << 5) | (len(raw) - 1)]) + raw


def sint(n):
    return number(2, n)


def uint(n):
    return number(3, n)


def sized(kind, payload):
    if len(payload) <= 30:
        return bytes([(kind << 5) | len(payload)]) + payload
    return bytes([(kind << 5) | 31]) + leb(len(payload)) + payload


def text(s):
    return sized(4, s.encode() if isinstance(s, str) else s)


def blob(b):
    return sized(5, b)


def array(*elements):
    return sized(6, b"".join(elements))


def message(op, payload=None):
    return array(uint(op)) if payload is None else array(uint(op), payload)


def measure(buf, pos):
    """The size of the value at pos; 0 when incomplete, -1 when malformed."""
    if pos >= len(buf):
        return 0
    h = buf[pos]
    if h >= 0xE0:
        return -1
    kind, info = h >> 5, h & 0x1F
    if kind in (0, 1):
        return 1
    if kind in (2, 3):
        size = 1 if info > 7 else info + 2
        return size if pos + size <= len(buf) else 0
    if info < 31:
        size = 1 + info
    else:
        n, shift, i = 0, 0, pos + 1
        while True:
            if i >= len(buf):
                return 0
            b = buf[i]
            n |= (b & 0x7F) << shift
            shift += 7
            i += 1
            if not b & 0x80:
                break
        size = (i - pos) + n
    return size if pos + size <= len(buf) else 0


def after_header(value):
    """Where the payload of the array value starts."""
    at = 1
    if value[0] & 0x1F == 31:
        while value[at] & 0x80:
            at += 1
        at += 1
    return at


def op_of(value):
    """The op code of a request [op (unsigned), ...]; None for anything else."""
    if not value or value[0] >> 5 != 6:
        return None
    at = after_header(value)
    kind, info = value[at] >> 5, value[at] & 0x1F
    if kind != 3:
        return None
    return info - 8 if info > 7 else int.from_bytes(value[at + 1 : at + 2 + info], "little")


def first_text(value):
    """The first short text in the value (a request's space name)."""
    for i, b in enumerate(value):
        if b >> 5 == 4 and (b & 0x1F) < 31:
            return bytes(value[i + 1 : i + 1 + (b & 0x1F)])
    return b""


def deeply_nested(levels):
    sizes = [1]
    for _ in range(1, levels):
        p = sizes[-1]
        sizes.append(p + (1 if p <= 30 else 1 + len(leb(p))))
    out = bytearray()
    for i in range(len(sizes) - 1, 0, -1):
        p = sizes[i - 1]
        out += bytes([0xC0 + p]) if p <= 30 else b"\xDF" + leb(p)
    out.append(0xC0)
    return bytes(out)


TOKEN = "TOKEN-0123456789"
USER_ID = 77


# --- serving one connection


class Connection:
    def __init__(self, sock, args, misbehaving):
        self.sock = sock
        self.args = args
        self.misbehaving = misbehaving
        self.buf = bytearray()
        self.logged_in = False
        self.alive = True

    def send(self, data):
        try:
            self.sock.sendall(data)
            return True
        except OSError:
            self.alive = False
            return False

    def serve(self):
        mode = self.args.mode
        if self.misbehaving and mode == "garbage":
            self.send(b"\xff\xfe garbage that is no message\r\n")
        elif self.misbehaving and mode == "nested":
            self.send(deeply_nested(1000000))
        elif self.misbehaving and mode == "trickle":
            self.send(b"\xDF" + leb(1 << 20) + uint(1000))
            threading.Thread(target=self.trickle, daemon=True).start()
        while self.alive:
            r, _, _ = select.select([self.sock], [], [], 0.5)
            if not r:
                continue
            try:
                data = self.sock.recv(65536)
            except OSError:
                break
            if not data:
                break
            self.buf += data
            self.cut()
        self.alive = False

    def trickle(self):
        while self.alive:
            time.sleep(1)
            self.send(b"t")

    def cut(self):
        pos = 0
        while True:
            size = measure(self.buf, pos)
            if size <= 0:
                break
            self.answer(bytes(self.buf[pos : pos + size]))
            pos += size
        del self.buf[:pos]

    def answer(self, value):
        op = op_of(value)
        count("op %s" % op)
        if self.misbehaving and self.args.mode in ("garbage", "nested", "trickle"):
            return
        if op == 1000:
            token = "abc" if self.misbehaving and self.args.mode == "badtoken" else TOKEN
            self.send(message(1000, array(sint(0), text(token))))
        elif op == 1002:
            refuse = self.misbehaving and self.args.mode == "refuselogin"
            reply = message(1002, array(sint(5 if refuse else 0), sint(0 if refuse else USER_ID)))
            if self.misbehaving and self.args.mode == "deepafterlogin":
                say("login answered, a message nested 17 deep behind it")
                self.send(reply + message(3003, deeply_nested(16)))
                return
            if self.misbehaving and self.args.mode == "strayafterlogin":
                say("login answered, a subscription reply nobody asked for behind it")
                self.send(reply + message(2006, array(sint(0), text(b"bay"), sized(6, b""))))
                return
            if self.misbehaving and self.args.mode == "closeafterlogin":
                self.send(reply)
                say("login answered, connection closed")
                self.alive = False
                self.sock.close()
                return
            if self.args.mode == "splitpushes" and not self.logged_in:
                self.split_pushes(reply)
            else:
                self.send(reply)
            if not refuse and not self.logged_in:
                self.logged_in = True
                say("login accepted")
                threading.Thread(target=self.after_login, daemon=True).start()
        elif op == 1003:
            self.send(message(1003))
        elif op == 2006:
            self.subscribe(value)
        elif op == 1006:
            count("user details asked")

    def split_pushes(self, reply):
        # Heartbeat replies with a payload, which the client reads and drops:
        # [1003, [9 x 39 500 and 1 x 39 501 integers]] holds 395 013
        # elements, [1003, [8 001 integers]] 8 003.
        one = uint(1)
        large = message(1003, array(*[array(*[one] * n) for n in [39500] * 9 + [39501]]))
        small = message(1003, array(*[one] * 8001))
        say("login answered, most of a message of 395013 elements behind it")
        self.send(reply + large[:-1])
        time.sleep(0.3)
        say("its last byte and a message of 8003 elements")
        self.send(large[-1:] + small)

    def subscribe(self, value):
        name = first_text(value[after_header(value) :])
        ids = (self.args.count or 2400000) if self.args.mode == "hugesub" else 0
        versions = huge_versions(ids)
        say("subscription of %r answered with %d data ids" % (name.decode(errors="replace"), ids))
        self.send(message(2006, array(sint(0), text(name), sized(6, versions))))

    def after_login(self):
        mode = self.args.mode
        if mode == "hugespaces":
            n = self.args.count or 2150000
            names = b"".join(text("s%x" % k) for k in range(n))
            say("pushing a set of %d space names" % n)
            self.send(message(1008, array(sized(6, names), sint(1))))
        elif mode == "users":
            n = self.args.count or 276900
            say("pushing %d users" % n)
            for k in range(n):
                if not self.send(message(1007, array(sint(1000 + k), array(text("u%d" % k), array(), sint(1))))):
                    return
            say("pushed %d users" % n)
        elif mode == "flood":
            rate = self.args.rate
            k = 0
            t0 = time.monotonic()
            while self.alive:
                batch = bytearray()
                for _ in range(rate // 100):
                    k += 1
                    kind = k % 3
                    if kind == 0:
                        batch += message(1008, array(array(text("bay"), text("harbour")), sint(k)))
                    elif kind == 1:
                        batch += message(1007, array(sint(USER_ID), array(text("pilot %d" % k), array(), sint(k))))
                    else:
                        batch += message(3009, array(text("harbour"), sint(1 + k % 50), array(blob(b"x" * 40), sint(k))))
                if not self.send(bytes(batch)):
                    break
                count("pushes")  # per hundredth of the rate
                t0 += 0.01
                delay = t0 - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
            say("pushed %d" % k)


_VERSIONS = {}


def huge_versions(ids):
    # Built once: under load, building millions of entries per reply takes
    # longer than the client waits for a message.
    if ids not in _VERSIONS:
        _VERSIONS[ids] = b"".join(sint(k) + array(sint(1), sint(1), sint(0)) for k in range(1, ids + 1))
    return _VERSIONS[ids]


def main():
    ap = arguments(__doc__, 0)
    ap.add_argument("--quit-after", type=float, default=0)
    args = ap.parse_args()
    # SIGTERM ends it as Ctrl-C does: with the summary.
    signal.signal(signal.SIGTERM, lambda *_: (_ for _ in ()).throw(KeyboardInterrupt()))
    listener = listen(args.port)
    misbehaviours = ("garbage", "nested", "trickle", "badtoken", "refuselogin", "deepafterlogin", "closeafterlogin",
                     "strayafterlogin")
    if args.mode == "hugesub":
        huge_versions(args.count or 2400000)
    say("listening on %d, %s" % (args.port, args.mode))
    try:
        while not args.quit_after or elapsed() < args.quit_after:
            r, _, _ = select.select([listener], [], [], 0.5)
            if not r:
                continue
            sock, _ = listener.accept()
            misbehaving = args.mode in misbehaviours and elapsed() < args.seconds
            count("connections")
            say("connection %d (%s)" % (counts()["connections"], "misbehaving" if misbehaving else "well"))
            threading.Thread(target=lambda: (Connection(sock, args, misbehaving).serve(), say("connection ended")),
                             daemon=True).start()
    except KeyboardInterrupt:
        pass
    say("summary " + ", ".join("%s: %d" % kv for kv in sorted(counts().items())))


if __name__ == "__main__":
    main()
