"""The event log shared by the loopback peers in tools/: one line per event
with the seconds since the peer started, and a count per kind of event."""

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
