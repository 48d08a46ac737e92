#!/usr/bin/env python3
"""The program on homes of many cells, under Xvfb 1920x1080, with real X input.

For each home and program, in fresh copies of the home: the time from exec to
the first chart pixels (2 % of the screen changed from the first frame, read
from Xvfb's frame buffer file), the CPU until the picture is whole and the
program quiet, then the CPU in the 5 s after a drag to new ground, after a
drag and back over ground already drawn, and after two wheel steps out, and
the time from SIGTERM to the end. The view is stored first with the answers of
a first start (screen size, the agreement).

  bench/district_frames.py --program A=build/app/pelorin --program B=... \\
      --home district=/tmp/h/district --home in-scale=/tmp/h/inscale --scale 500000 [--runs 3]

Make the homes with enc_convert --home (the real cell) and bench's
district_home (the district, its cells in scale, the cell under 50 names).
"""
import argparse
import ctypes
import os
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time

TICK_S = 1.0 / os.sysconf("SC_CLK_TCK")


def store_settings(app_folder, scale):
    settings = {"ScreenSize": "15", "Agreement": "1", "ChartCenterX": "-76.45", "ChartCenterY": "38.95",
                "ChartScale": str(scale)}
    with sqlite3.connect(os.path.join(app_folder, ".velmar.cfg")) as store:
        store.execute("CREATE TABLE IF NOT EXISTS config(key TEXT NOT NULL UNIQUE,val TEXT,PRIMARY KEY(key))")
        store.executemany("INSERT OR REPLACE INTO config VALUES(?,?)", settings.items())


def cpu_s(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) * TICK_S
    except OSError:
        return 0.0


class Screen:
    """Xvfb with its frame buffer in a file, and XTest input."""

    def __init__(self):
        self.fbdir = tempfile.mkdtemp(prefix="pelorin-fb-")
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24",
                                        "-fbdir", self.fbdir, "-nolisten", "tcp"], pass_fds=(write_end,),
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            self.display = ":" + pipe.readline().strip()
        x11 = ctypes.CDLL("libX11.so.6")
        self.x11 = x11
        self.xtst = ctypes.CDLL("libXtst.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XFlush.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.dpy = x11.XOpenDisplay(self.display.encode())
        if not self.dpy:
            sys.exit("district_frames: no X display")

    def frame(self):
        """A sample of the screen's pixels (every 61st byte of the image)."""
        with open(os.path.join(self.fbdir, "Xvfb_screen0"), "rb") as f:
            data = f.read()
        header = int.from_bytes(data[0:4], "big")
        colours = int.from_bytes(data[76:80], "big")
        return data[header + 12 * colours::61]

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.dpy, -1, x, y, 0)
        self.x11.XFlush(self.dpy)

    def button(self, b, down):
        self.xtst.XTestFakeButtonEvent(self.dpy, b, 1 if down else 0, 0)
        self.x11.XFlush(self.dpy)

    def drag(self, dx, dy, steps=20):
        x, y = 960, 560
        self.move(x, y)
        time.sleep(0.05)
        self.button(1, True)
        for i in range(1, steps + 1):
            time.sleep(0.015)
            self.move(x + dx * i // steps, y + dy * i // steps)
        time.sleep(0.05)
        self.button(1, False)

    def close(self):
        self.server.terminate()
        self.server.wait()
        shutil.rmtree(self.fbdir, ignore_errors=True)


def changed(a, b):
    n = min(len(a), len(b))
    return sum(1 for i in range(0, n, 3) if a[i] != b[i]) / max(1, n // 3)


def wait_quiet(pid, limit_s):
    """Waits until the process used under 8 % of a CPU for a second (idle, it ticks at about 5 %); its CPU then."""
    end = time.monotonic() + limit_s
    last = cpu_s(pid)
    while time.monotonic() < end:
        time.sleep(1.0)
        now = cpu_s(pid)
        if now - last < 0.08:
            return now
        last = now
    return cpu_s(pid)


def cpu_over(pid, act, seconds=5.0):
    before = cpu_s(pid)
    act()
    time.sleep(seconds)
    return cpu_s(pid) - before


def one_run(screen, program, home, scale):
    work = tempfile.mkdtemp(prefix="pelorin-district-run-")
    try:
        shutil.copytree(home, os.path.join(work, "home"), symlinks=True)
        app = os.path.join(work, "home", "Velmar.Pilot")
        store_settings(app, scale)
        env = dict(os.environ, DISPLAY=screen.display, HOME=work, PELORIN_HOME=os.path.join(work, "home"),
                   XDG_RUNTIME_DIR=work)
        env.pop("WAYLAND_DISPLAY", None)
        start = time.monotonic()
        child = subprocess.Popen([program], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        first = threading.Event()

        def read():
            for line in child.stdout:
                if line.startswith("first frame:"):
                    first.set()
        threading.Thread(target=read, daemon=True).start()
        if not first.wait(60):
            child.kill()
            return None
        time.sleep(0.05)
        base = screen.frame()
        chart_s = None
        while time.monotonic() - start < 120:
            if changed(base, screen.frame()) > 0.02:
                chart_s = time.monotonic() - start
                break
            time.sleep(0.02)
        whole_cpu = wait_quiet(child.pid, 40)
        r = {"chart_s": chart_s, "cpu_whole_s": whole_cpu}
        r["drag_new_cpu_s"] = cpu_over(child.pid, lambda: screen.drag(700, 400))
        wait_quiet(child.pid, 20)
        r["drag_back_cpu_s"] = cpu_over(child.pid, lambda: (screen.drag(-300, -200), screen.drag(300, 200)))
        wait_quiet(child.pid, 20)

        def wheel_out():
            screen.move(960, 560)
            for _ in range(2):
                screen.button(5, True)
                screen.button(5, False)
                time.sleep(0.1)
        r["wheel_out_cpu_s"] = cpu_over(child.pid, wheel_out)
        r["rss_mib"] = 0
        try:
            with open(f"/proc/{child.pid}/status") as status:
                for line in status:
                    if line.startswith("VmHWM:"):
                        r["rss_mib"] = int(line.split()[1]) / 1024
        except OSError:
            pass
        term = time.monotonic()
        child.terminate()
        try:
            child.wait(timeout=30)
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()
        r["end_s"] = time.monotonic() - term
        return r
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", action="append", required=True, help="NAME=PATH")
    parser.add_argument("--home", action="append", required=True, help="NAME=PATH (the folder given to --home)")
    parser.add_argument("--scale", type=int, default=500000)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    screen = Screen()
    try:
        for home in args.home:
            home_name, home_path = home.split("=", 1)
            for program in args.program:
                name, path = program.split("=", 1)
                runs = [r for r in (one_run(screen, path, home_path, args.scale) for _ in range(args.runs)) if r]
                if not runs:
                    print(f"{home_name:10} {name:6} no run reached a first frame")
                    continue
                keys = ["chart_s", "cpu_whole_s", "drag_new_cpu_s", "drag_back_cpu_s", "wheel_out_cpu_s", "end_s",
                        "rss_mib"]
                medians = {k: statistics.median([r[k] if r[k] is not None else float("nan") for r in runs])
                           for k in keys}
                firsts = ", ".join("%.2f" % (r["chart_s"] or float("nan")) for r in runs)
                print(f"{home_name:10} {name:6} 1:{args.scale} " +
                      " ".join(f"{k}={medians[k]:.2f}" for k in keys) + f"  (chart after {firsts} s)", flush=True)
    finally:
        screen.close()


if __name__ == "__main__":
    main()
