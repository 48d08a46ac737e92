#!/usr/bin/env python3
"""Prints the reference table of route monitoring made with GeographicLib's
RhumbSolve and GeodSolve: 3-waypoint routes on rhumb legs up to 10 nm, the own
ship placed abeam the first leg up to 1 nm off with a geodesic, the true
distance to the leg found by sampling the rhumb line. Run once; the output is
pasted into route_monitoring_test.cpp."""
import random
import subprocess


def run(args, line):
    out = subprocess.run(args, input=line + "\n", capture_output=True, text=True, check=True).stdout
    return [float(v) for v in out.split()]


def rhumb_direct(lat, lon, azi, s):
    return run(["RhumbSolve", "-p", "12"], f"{lat:.15f} {lon:.15f} {azi:.15f} {s:.15f}")[:2]


def rhumb_inverse(a, b):
    return run(["RhumbSolve", "-i", "-p", "12"], f"{a[0]:.15f} {a[1]:.15f} {b[0]:.15f} {b[1]:.15f}")[:2]


def geod_direct(lat, lon, azi, s):
    return run(["GeodSolve", "-p", "12"], f"{lat:.15f} {lon:.15f} {azi:.15f} {s:.15f}")[:2]


def geod_distance(a, b):
    return run(["GeodSolve", "-i", "-p", "12"], f"{a[0]:.15f} {a[1]:.15f} {b[0]:.15f} {b[1]:.15f}")[2]


def nearest_on_leg(a, azi, length, o):
    """Golden-section search of the rhumb leg for the point nearest to o."""
    lo, hi = 0.0, length
    g = (5 ** 0.5 - 1) / 2
    def d(s):
        return geod_distance(o, rhumb_direct(a[0], a[1], azi, s))
    x1, x2 = hi - g * (hi - lo), lo + g * (hi - lo)
    f1, f2 = d(x1), d(x2)
    while hi - lo > 1e-4:
        if f1 < f2:
            hi, x2, f2 = x2, x1, f1
            x1 = hi - g * (hi - lo)
            f1 = d(x1)
        else:
            lo, x1, f1 = x1, x2, f2
            x2 = lo + g * (hi - lo)
            f2 = d(x2)
    s = (lo + hi) / 2
    return rhumb_direct(a[0], a[1], azi, s), d(s)


random.seed(36)
for _ in range(12):
    lat = random.uniform(-60, 60)
    lon = random.uniform(-180, 180)
    azi = random.uniform(0, 360)
    length = random.uniform(500, 18520)
    azi2 = azi + random.uniform(-45, 45)
    length2 = random.uniform(500, 18520)
    frac = random.uniform(0.15, 0.85)
    xtd = random.uniform(-1852, 1852)
    sog = random.uniform(1000, 8000)
    cog = (azi + random.uniform(-40, 40)) % 360
    a = (lat, lon)
    b = rhumb_direct(lat, lon, azi, length)
    c = rhumb_direct(b[0], b[1], azi2, length2)
    f = rhumb_direct(lat, lon, azi, frac * length)
    o = geod_direct(f[0], f[1], azi + (90 if xtd >= 0 else -90), abs(xtd))
    foot, dist = nearest_on_leg(a, azi, length, o)
    to_next = rhumb_inverse(foot, b)[1]
    leg2 = rhumb_inverse(b, c)[1]
    sign = 1 if xtd >= 0 else -1
    print("    {%.12f, %.12f, %.12f, %.12f, %.12f, %.12f, %.12f, %.12f, %.6f, %.6f, %.6f, %.6f, %.6f, %.6f},"
          % (a[0], a[1], b[0], b[1], c[0], c[1], o[0], o[1], sog, cog, sign * dist, to_next, to_next + leg2, azi % 360))
