#!/usr/bin/env python3
"""Writes cpa_reference.txt: encounter cases with reference values made by
GeographicLib's command-line tools (Debian package geographiclib-tools).

Each case places a target so that, on a flat sea, it would pass the own ship
at a chosen CPA (at most 1 km) after a chosen TCPA (at most 30 min), within
10 km and between 60 degrees south and north. For each case the file holds:
  - the CPA and TCPA of the flat relative-motion model, computed on RhumbSolve's
    rhumb course and distance from the target to the own ship;
  - the closest approach of both ships moved along their rhumb lines
    (RhumbSolve), measured by geodesic distance (GeodSolve), and when it
    happens.
Run once; the tools are not needed at test time.
"""
import math
import random
import subprocess
import sys


def run(tool, args, lines):
    out = subprocess.run([tool, *args, "-p", "9"], input="\n".join(lines) + "\n",
                         capture_output=True, text=True, check=True).stdout
    return [list(map(float, l.split())) for l in out.strip().split("\n")]


def rhumb_direct(starts):  # (lat, lon, azi, dist) -> (lat2, lon2)
    return [(r[0], r[1]) for r in run("RhumbSolve", [], ["%r %r %r %r" % s for s in starts])]


def geod_dist(pairs):  # ((lat1, lon1), (lat2, lon2)) -> metres
    lines = ["%r %r %r %r" % (a[0], a[1], b[0], b[1]) for a, b in pairs]
    return [r[2] for r in run("GeodSolve", ["-i"], lines)]


def distances_at(case, times):
    own = rhumb_direct([(case["olat"], case["olon"], case["ocog"], case["osog"] / 1000 * t)
                        for t in times])
    tgt = rhumb_direct([(case["tlat"], case["tlon"], case["tcog"], case["tsog"] / 1000 * t)
                        for t in times])
    return geod_dist(list(zip(own, tgt)))


def closest(case, tcpa_guess):
    end = 2 * tcpa_guess + 600
    coarse = [i * 2.0 for i in range(int(end / 2) + 1)]
    d = distances_at(case, coarse)
    i = min(range(len(d)), key=d.__getitem__)
    fine = [max(0.0, coarse[i] - 3 + k * 0.01) for k in range(601)]
    d = distances_at(case, fine)
    j = min(range(len(d)), key=d.__getitem__)
    return d[j], fine[j]


def model(case):
    theta, rng = run("RhumbSolve", ["-i"], ["%r %r %r %r" % (case["tlat"], case["tlon"],
                                                              case["olat"], case["olon"])])[0][:2]
    def vel(speed, course):
        a = math.radians(90 - course)
        return speed * math.cos(a), speed * math.sin(a)
    ox, oy = vel(case["osog"], case["ocog"])
    tx, ty = vel(case["tsog"], case["tcog"])
    wx, wy = tx - ox, ty - oy
    w = math.hypot(wx, wy)
    rho = 90 - math.degrees(math.atan2(wy, wx))
    alpha = (rho - theta) % 360
    if alpha >= 270:
        alpha = 360 - alpha
    if alpha >= 90:
        return rng, rng, 0.0
    a = math.radians(alpha)
    return rng, rng * math.sin(a), rng * math.cos(a) * 1000 / w


def make_case(rnd):
    while True:
        case = {"olat": rnd.uniform(-60, 60), "olon": rnd.uniform(-179, 179),
                "osog": rnd.uniform(0, 8000), "ocog": rnd.uniform(0, 360),
                "tsog": rnd.uniform(1000, 10000), "tcog": rnd.uniform(0, 360)}
        ox = case["osog"] * math.sin(math.radians(case["ocog"]))
        oy = case["osog"] * math.cos(math.radians(case["ocog"]))
        wx = case["tsog"] * math.sin(math.radians(case["tcog"])) - ox
        wy = case["tsog"] * math.cos(math.radians(case["tcog"])) - oy
        w = math.hypot(wx, wy) / 1000  # m/s
        if w < 0.5:
            continue
        cpa = rnd.uniform(0, 1000)
        tcpa = rnd.uniform(60, min(1800, 9800 / w))
        nx, ny = wy / (w * 1000), -wx / (w * 1000)  # unit normal to w
        side = rnd.choice((-1, 1))
        px = side * cpa * nx - wx / 1000 * tcpa
        py = side * cpa * ny - wy / 1000 * tcpa
        bearing = math.degrees(math.atan2(px, py)) % 360
        (case["tlat"], case["tlon"]), = rhumb_direct([(case["olat"], case["olon"], bearing,
                                                      math.hypot(px, py))])
        return case, tcpa


def main():
    rnd = random.Random(20261212)
    out = open(sys.argv[1] if len(sys.argv) > 1 else "cpa_reference.txt", "w")
    out.write("# ownLon ownLat ownSogMmPerS ownCogDeg targetLon targetLat targetSogMmPerS "
              "targetCogDeg rangeM modelCpaM modelTcpaS trueCpaM trueTcpaS\n")
    for _ in range(24):
        case, tcpa = make_case(rnd)
        rng, cpa, t = model(case)
        true_cpa, true_t = closest(case, tcpa)
        out.write("%.9f %.9f %.3f %.6f %.9f %.9f %.3f %.6f %.4f %.4f %.4f %.4f %.2f\n" % (
            case["olon"], case["olat"], case["osog"], case["ocog"], case["tlon"], case["tlat"],
            case["tsog"], case["tcog"], rng, cpa, t, true_cpa, true_t))


main()
