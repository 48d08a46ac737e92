#!/usr/bin/env python3
"""Time from exec to the first frame of the program, on an X server of its own.

Converts US4MD81M into a temporary data folder (so the program starts with a
chart installed), stores the answers of a first start (screen size, the
agreement) and the view (1:20 000 at 38.95 N 76.45 W), starts one Xvfb,
then starts the program N times in that folder. Each run counts from just before exec to the moment the program
prints its "first frame" line, and reads the resident size then and two
seconds later (the chart drawn by then); the program is then asked to end
(--quit-after). Prints each run and the medians.

  bench/startup_time.py [--build build-rel] [--runs 11] [--cell PATH]

Give a Release build folder holding app/pelorin and tools/enc_convert/enc_convert.
"""
import argparse
import os
import pathlib
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from sample_cell import SOURCE, find_cell


# What a first start would have asked, and the view the benchmarks draw.
SETTINGS = {"ScreenSize": "15", "Agreement": "1", "ChartCenterX": "-76.45", "ChartCenterY": "38.95",
            "ChartScale": "20000"}


def store_settings(app_folder):
    with sqlite3.connect(app_folder / ".velmar.cfg") as store:
        store.execute("CREATE TABLE IF NOT EXISTS config(key TEXT NOT NULL UNIQUE,val TEXT,PRIMARY KEY(key))")
        store.executemany("INSERT OR REPLACE INTO config VALUES(?,?)", SETTINGS.items())


def resident_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def start_xvfb():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                              pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        display = pipe.readline().strip()
    if not display:
        server.kill()
        sys.exit("startup_time: Xvfb did not start")
    return server, ":" + display


def one_run(program, env, settle_s):
    start = time.monotonic()
    child = subprocess.Popen([str(program), "--quit-after", str(int((settle_s + 60) * 1000))], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    # A program that waits for a question nobody answers is ended.
    watchdog = threading.Timer(settle_s + 60, child.kill)
    watchdog.start()
    first_ms = None
    inner_ms = None
    rss_first = 0
    for line in child.stdout:
        if line.startswith("chart cells:") and "none" in line:
            child.kill()
            sys.exit("startup_time: the program found no chart: " + line.strip())
        if line.startswith("first frame:"):
            first_ms = (time.monotonic() - start) * 1000
            rss_first = resident_kib(child.pid)
            inner_ms = int(line.split("after")[1].split()[0])
            break
    watchdog.cancel()
    if first_ms is None:
        child.communicate()
        return None, None, 0, 0
    time.sleep(settle_s)
    rss_settled = resident_kib(child.pid)
    child.terminate()
    try:
        child.communicate(timeout=20)
    except subprocess.TimeoutExpired:
        child.kill()
        child.communicate()
    return first_ms, inner_ms, rss_first, rss_settled


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=str(SOURCE / "build-rel"))
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("--cell")
    parser.add_argument("--settle", type=float, default=2.0, help="seconds before the second resident size")
    args = parser.parse_args()
    build = pathlib.Path(args.build)
    program = build / "app" / "pelorin"
    converter = build / "tools" / "enc_convert" / "enc_convert"
    for path in (program, converter):
        if not path.is_file():
            sys.exit(f"startup_time: {path} is missing; build it first")
    cell = find_cell(args.cell, "startup_time")
    home = pathlib.Path(tempfile.mkdtemp(prefix="pelorin-startup-"))
    server = None
    try:
        subprocess.run([str(converter), str(cell), "--home", str(home / "data")], check=True,
                       stdout=subprocess.DEVNULL)
        store_settings(home / "data" / "Velmar.Pilot")
        server, display = start_xvfb()
        env = dict(os.environ, DISPLAY=display, HOME=str(home), PELORIN_HOME=str(home / "data"),
                   XDG_RUNTIME_DIR=str(home))
        env.pop("WAYLAND_DISPLAY", None)
        firsts, inners, rss_firsts, rss_settleds = [], [], [], []
        for run in range(args.runs):
            first_ms, inner_ms, rss_first, rss_settled = one_run(program, env, args.settle)
            if first_ms is None:
                sys.exit("startup_time: the program printed no first frame")
            print(f"run {run + 1:2}: exec to first frame {first_ms:7.1f} ms (window to frame {inner_ms} ms), "
                  f"resident {rss_first / 1024:6.1f} MiB, after {args.settle:g} s {rss_settled / 1024:6.1f} MiB")
            firsts.append(first_ms)
            inners.append(inner_ms)
            rss_firsts.append(rss_first)
            rss_settleds.append(rss_settled)
        print(f"median of {args.runs}: exec to first frame {statistics.median(firsts):.1f} ms, "
              f"window to frame {statistics.median(inners):.0f} ms, resident {statistics.median(rss_firsts) / 1024:.1f} MiB "
              f"at the first frame, {statistics.median(rss_settleds) / 1024:.1f} MiB after {args.settle:g} s")
    finally:
        if server is not None:
            server.terminate()
            server.wait()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
