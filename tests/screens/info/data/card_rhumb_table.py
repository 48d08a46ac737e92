#!/usr/bin/env python3
"""Prints the reference table of the ship card's bearings and distances made
with GeographicLib's RhumbSolve: own and target positions in the AIS unit of
1/10000 minute, the rhumb-line course (degrees, 0..360) and distance (m).
Run once; the output is pasted into item_view_test.cpp."""
import subprocess

CASES = [
    # own lat, own lon, target lat, target lon (degrees; rounded to the unit)
    (30.0, 120.0, 30.2, 120.3),
    (31.25, 121.5, 31.1, 121.45),
    (-33.85, 151.2, -33.9, 151.35),
    (53.5, 9.9, 53.52, 9.7),
    (1.2, 103.8, 1.19, 103.81),
    (60.1, -1.2, 59.3, 0.4),
    (22.3, 114.1, 22.3, 114.4),
]


def unit(deg):
    return round(deg * 600000)


for lat1, lon1, lat2, lon2 in CASES:
    u = [unit(v) for v in (lat1, lon1, lat2, lon2)]
    d = [v / 600000 for v in u]
    out = subprocess.run(["RhumbSolve", "-i", "-p", "9"], input=f"{d[0]:.12f} {d[1]:.12f} {d[2]:.12f} {d[3]:.12f}\n",
                         capture_output=True, text=True, check=True).stdout.split()
    azi = float(out[0]) % 360
    print(f"    {{{u[0]}, {u[1]}, {u[2]}, {u[3]}, {azi:.9f}, {float(out[1]):.6f}}},")
