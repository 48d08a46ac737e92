"""The event log shared by the loopback peers in tools/: one line per event
with the seconds since the peer started, and a count per kind of event."""

import argparse
import socket
import threading
import time

START = time.monotonic()
LOCK = threading.Lock()
COUNTS = {}


def elapsed():
    return time.monotonic() - START


def say(text):
    with LOCK:
        print("%7.2f %s" % (elapsed(), text), flush=True)


def count(key):
    with LOCK:
        COUNTS[key] = COUNTS.get(key, 0) + 1


def counts():
    with LOCK:
        return dict(COUNTS)


def arguments(description, count):
    """The options every peer takes: its port, its misbehaviour and for how
    long, a rate and a count."""
    ap = argparse.ArgumentParser(description=description, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--mode", required=True)
    ap.add_argument("--for", dest="seconds", type=float, default=30)
    ap.add_argument("--rate", type=int, default=10000)
    ap.add_argument("--count", type=int, default=count)
    return ap


def listen(port):
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(16)
    return server
