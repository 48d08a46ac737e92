#!/usr/bin/env python3
"""The program on homes of many cells, under Xvfb 1920x1080, with real X input.

For each home and program, in fresh copies of the home: the time from exec to
the first chart pixels (the first frame, read from Xvfb's frame buffer file,
in which 1 % of the pixels sampled have a colour that the program never shows
on a home without cells, nor the screen before it starts; cell borders count)
and to half the screen chart (which a home whose cells cover the view reaches
as they are drawn), the CPU until the picture is whole and the
program quiet, then the CPU from a drag to new ground, a drag and back over
ground already drawn, and two wheel steps out until the program is quiet
again (each with its two quiet seconds, about 0.1 s), and
the time from SIGTERM to the end. The view is stored first with the answers of
a first start (screen size, the agreement).

  bench/district_frames.py --program A=build/app/pelorin --program B=... \\
      --home district=/tmp/h/district --home in-scale=/tmp/h/inscale --scale 500000 [--runs 3]

With --sweeps N (and --scale 5000) the drags and wheel steps give way to N wheel sweeps out to about 1:3 000 000
and back, each until the program is quiet, with the resident size after each sweep and the peak.

Make the homes with enc_convert --home (the real cell) and bench's
district_home (the district, its cells in scale, the cell under 50 names; with
`real district|in-scale <cell.000>`, each of the district's cells the real
cell scaled and moved onto its box).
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

    def pixels(self, step=97):
        """A sample of the screen's pixels (every step-th), each its three colour bytes."""
        with open(os.path.join(self.fbdir, "Xvfb_screen0"), "rb") as f:
            data = f.read()
        header = int.from_bytes(data[0:4], "big")
        colours = int.from_bytes(data[76:80], "big")
        image = memoryview(data)[header + 12 * colours:]
        return [bytes(image[i:i + 3]) for i in range(0, len(image) - 3, 4 * step)]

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


def chart_share(pixels, blank):
    """The share of the pixels whose colour is none of those without a chart."""
    return sum(1 for p in pixels if p not in blank) / max(1, len(pixels))


def wait_quiet(pid, limit_s):
    """Waits until the process used under 8 % of a CPU in each of two seconds running (idle, it ticks at about
    5 %; one quiet second may be a pause between reads); its CPU then."""
    end = time.monotonic() + limit_s
    last = cpu_s(pid)
    quiet = 0
    while time.monotonic() < end:
        time.sleep(1.0)
        now = cpu_s(pid)
        quiet = quiet + 1 if now - last < 0.08 else 0
        if quiet == 2:
            return now
        last = now
    return cpu_s(pid)


def cpu_over(pid, act):
    """The CPU of the action and of what the program does after it, until it is quiet again (at most 60 s)."""
    before = cpu_s(pid)
    act()
    time.sleep(1.0)
    return wait_quiet(pid, 60) - before


def status_mib(pid, key):
    """A size line of /proc/PID/status (VmRSS, VmHWM) in MiB; 0 when it cannot be read."""
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith(key + ":"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return 0


# A wheel sweep: 61 steps out (0.9 each) take 1:5 000 to about 1:3 000 000, 67 steps in (1.1 each) back to about
# 1:5 300.
SWEEP_OUT_STEPS, SWEEP_IN_STEPS, SWEEP_STEP_S = 61, 67, 0.12


def sweeps(screen, pid, count):
    """Wheel sweeps out and back from the view's scale, each until the program is quiet again: the resident size
    after each sweep."""
    rss = []
    screen.move(960, 560)
    for _ in range(count):
        for button, steps in ((5, SWEEP_OUT_STEPS), (4, SWEEP_IN_STEPS)):
            for _ in range(steps):
                screen.button(button, True)
                screen.button(button, False)
                time.sleep(SWEEP_STEP_S)
        wait_quiet(pid, 120)
        rss.append(status_mib(pid, "VmRSS"))
    return rss


def start(screen, program, work, home, scale):
    """Starts the program on a copy of the home (an empty one when home is None) in work."""
    if home is None:
        os.makedirs(os.path.join(work, "home", "Velmar.Pilot", "data"))
    else:
        shutil.copytree(home, os.path.join(work, "home"), symlinks=True)
    app = os.path.join(work, "home", "Velmar.Pilot")
    store_settings(app, scale)
    env = dict(os.environ, DISPLAY=screen.display, HOME=work, PELORIN_HOME=os.path.join(work, "home"),
               XDG_RUNTIME_DIR=work)
    env.pop("WAYLAND_DISPLAY", None)
    started = time.monotonic()
    return subprocess.Popen([program], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True), started


def blank_colours(screen, program, scale):
    """The colours of the screen before the program starts and of the program on a home without cells."""
    colours = set(screen.pixels())
    work = tempfile.mkdtemp(prefix="pelorin-district-blank-")
    try:
        child, _ = start(screen, program, work, None, scale)
        threading.Thread(target=lambda: [None for _ in child.stdout], daemon=True).start()
        for _ in range(40):
            time.sleep(0.1)
            colours.update(screen.pixels())
        wait_quiet(child.pid, 20)
        colours.update(screen.pixels())
        child.terminate()
        child.wait(timeout=30)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return colours


def one_run(screen, program, home, scale, blank, sweep_count=0):
    work = tempfile.mkdtemp(prefix="pelorin-district-run-")
    try:
        child, start_s = start(screen, program, work, home, scale)
        first = threading.Event()

        def read():
            for line in child.stdout:
                if line.startswith("first frame:"):
                    first.set()
        threading.Thread(target=read, daemon=True).start()
        # The first chart pixels (cell borders count), and the time half the screen is chart, which a home
        # whose cells cover the view reaches once its cells are drawn; the latter is watched until the program
        # is quiet.
        chart_s = chart_half_s = None
        quiet, last_cpu, last_check = 0, 0.0, time.monotonic()
        while time.monotonic() - start_s < 120 and child.poll() is None and quiet < 2:
            share = chart_share(screen.pixels(), blank)
            now = time.monotonic()
            if chart_s is None and share > 0.01:
                chart_s = now - start_s
            if share > 0.5:
                chart_half_s = now - start_s
                break
            if chart_s is not None and now - last_check >= 1.0:
                cpu = cpu_s(child.pid)
                quiet = quiet + 1 if cpu - last_cpu < 0.08 else 0
                last_cpu, last_check = cpu, now
            time.sleep(0.02)
        if not first.wait(60):
            child.kill()
            return None
        whole_cpu = wait_quiet(child.pid, 90)
        r = {"chart_s": chart_s, "chart_half_s": chart_half_s, "cpu_whole_s": whole_cpu}
        if sweep_count > 0:
            for i, rss in enumerate(sweeps(screen, child.pid, sweep_count)):
                r[f"rss_sweep{i + 1}_mib"] = rss
            r["rss_mib"] = status_mib(child.pid, "VmHWM")
            child.terminate()
            child.wait(timeout=30)
            return r
        r["drag_new_cpu_s"] = cpu_over(child.pid, lambda: screen.drag(700, 400))
        r["drag_back_cpu_s"] = cpu_over(child.pid, lambda: (screen.drag(-300, -200), screen.drag(300, 200)))

        def wheel_out():
            screen.move(960, 560)
            for _ in range(2):
                screen.button(5, True)
                screen.button(5, False)
                time.sleep(0.1)
        r["wheel_out_cpu_s"] = cpu_over(child.pid, wheel_out)
        r["rss_mib"] = status_mib(child.pid, "VmHWM")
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
    parser.add_argument("--sweeps", type=int, default=0,
                        help="instead of the drags and wheel steps, N wheel sweeps out to about 600 times the scale "
                             "and back (start at --scale 5000), with the resident size after each and the peak")
    args = parser.parse_args()
    screen = Screen()
    try:
        blank = {}
        for program in args.program:
            name, path = program.split("=", 1)
            blank[name] = blank_colours(screen, path, args.scale)
        keys = ["chart_s", "chart_half_s", "cpu_whole_s", "drag_new_cpu_s", "drag_back_cpu_s", "wheel_out_cpu_s", "end_s", "rss_mib"]
        if args.sweeps > 0:
            keys = ["chart_s", "cpu_whole_s"] + [f"rss_sweep{i + 1}_mib" for i in range(args.sweeps)] + ["rss_mib"]
        for home in args.home:
            home_name, home_path = home.split("=", 1)
            runs = {program: [] for program in args.program}
            # The programs take turns, so that a change of the machine's load falls on both.
            for _ in range(args.runs):
                for program in args.program:
                    name, path = program.split("=", 1)
                    r = one_run(screen, path, home_path, args.scale, blank[name], args.sweeps)
                    if r:
                        runs[program].append(r)
                    print(f"  {home_name:10} {name:6} " +
                          (" ".join(f"{k}={r[k] if r[k] is not None else float('nan'):.2f}" for k in keys) if r
                           else "no first frame"), flush=True)
            for program in args.program:
                name = program.split("=", 1)[0]
                if not runs[program]:
                    print(f"{home_name:10} {name:6} no run reached a first frame")
                    continue
                medians = {k: statistics.median([r[k] if r[k] is not None else float("nan") for r in runs[program]])
                           for k in keys}
                print(f"{home_name:10} {name:6} 1:{args.scale} median of {len(runs[program])} " +
                      " ".join(f"{k}={medians[k]:.2f}" for k in keys), flush=True)
    finally:
        screen.close()


if __name__ == "__main__":
    main()
