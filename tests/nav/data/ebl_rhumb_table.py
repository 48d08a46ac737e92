#!/usr/bin/env python3
"""Prints the reference table of EBL bearings and lengths made with
GeographicLib's RhumbSolve: pairs of world points in Mercator centimetres
(WGS-84 ellipsoidal Mercator, true scale at the equator), their positions
found by iterating the inverse to full precision, and the rhumb line between
them. Run once; the output is pasted into ebl_store_test.cpp."""
import math
import random
import subprocess

A = 6378137.0
F = 1 / 298.257223563
E2 = F * (2 - F)
E = math.sqrt(E2)


def forward(lat, lon):
    phi = math.radians(lat)
    s = math.sin(phi)
    y = A / 2 * math.log((1 + s) / (1 - s) * ((1 - E * s) / (1 + E * s)) ** E)
    return A * math.radians(lon), y


def inverse(x, y):
    t = math.exp(-y / A)
    phi = math.pi / 2 - 2 * math.atan(t)
    for _ in range(100):
        s = math.sin(phi)
        nxt = math.pi / 2 - 2 * math.atan(t * ((1 - E * s) / (1 + E * s)) ** (E / 2))
        if abs(nxt - phi) < 1e-16:
            break
        phi = nxt
    return math.degrees(phi), math.degrees(x / A)


random.seed(37)
for _ in range(10):
    lat = random.uniform(-60, 60)
    lon = random.uniform(-179, 179)
    x1, y1 = forward(lat, lon)
    x2, y2 = forward(lat + random.uniform(-0.3, 0.3), lon + random.uniform(-0.3, 0.3))
    p = [round(x1 * 100), round(y1 * 100), round(x2 * 100), round(y2 * 100)]
    a = inverse(p[0] / 100, p[1] / 100)
    b = inverse(p[2] / 100, p[3] / 100)
    out = subprocess.run(["RhumbSolve", "-i", "-p", "12"], input=f"{a[0]:.17f} {a[1]:.17f} {b[0]:.17f} {b[1]:.17f}\n",
                         capture_output=True, text=True, check=True).stdout.split()
    azi = float(out[0]) % 360
    print("    {%d, %d, %d, %d, %.12f, %.9f}," % (p[0], p[1], p[2], p[3], azi, float(out[1])))
