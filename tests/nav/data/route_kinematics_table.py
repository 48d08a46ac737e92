#!/usr/bin/env python3
"""Prints the reference table of route-relative kinematics made with
GeographicLib: routes of 3-5 rhumb legs of 1-5 nm turning at most 45 degrees,
two ships placed beside them (RhumbSolve to the foot, GeodSolve up to 200 m
off at right angles), their along-route distances, and where and when they
meet at their speeds along the route (head-on or overtaking). Run once; the
output is pasted into route_kinematics_test.cpp."""
import math
import random
import subprocess


def run(args, line):
    out = subprocess.run(args, input=line + "\n", capture_output=True, text=True, check=True).stdout
    return [float(v) for v in out.split()]


def rhumb_direct(lat, lon, azi, s):
    return run(["RhumbSolve", "-p", "12"], f"{lat:.15f} {lon:.15f} {azi:.15f} {s:.15f}")[:2]


def geod_direct(lat, lon, azi, s):
    return run(["GeodSolve", "-p", "12"], f"{lat:.15f} {lon:.15f} {azi:.15f} {s:.15f}")[:2]


def point_at(points, courses, lengths, d):
    """The position d metres along the route from its start."""
    for i, length in enumerate(lengths):
        if d <= length or i == len(lengths) - 1:
            return rhumb_direct(points[i][0], points[i][1], courses[i], d)
        d -= length


random.seed(38)
for case in range(8):
    legs = random.randint(3, 5)
    points = [(random.uniform(-58, 58), random.uniform(-179, 170))]
    courses, lengths = [], []
    course = random.uniform(0, 360)
    for _ in range(legs):
        length = random.uniform(1852, 5 * 1852)
        points.append(tuple(rhumb_direct(points[-1][0], points[-1][1], course, length)))
        courses.append(course)
        lengths.append(length)
        course = (course + random.uniform(-45, 45)) % 360
    total = sum(lengths)
    head_on = case % 2 == 0
    d_own = random.uniform(0.05, 0.4) * total
    d_target = random.uniform(0.6, 0.95) * total
    ships = []
    for d, reverse in ((d_own, False), (d_target, head_on)):
        # The leg the ship sails, away from the turns so the nearest leg is clear.
        acc = 0
        for i, length in enumerate(lengths):
            if d < acc + length or i == legs - 1:
                break
            acc += length
        d = min(max(d, acc + 0.2 * lengths[i]), acc + 0.8 * lengths[i])
        foot = rhumb_direct(points[i][0], points[i][1], courses[i], d - acc)
        off = random.uniform(-200, 200)
        pos = geod_direct(foot[0], foot[1], courses[i] + (90 if off >= 0 else -90), abs(off))
        sog = random.uniform(2, 8)
        cog = (courses[i] + (180 if reverse else 0) + random.uniform(-15, 15)) % 360
        along = sog * math.cos(math.radians(((cog - courses[i] + 180) % 360) - 180))
        ships.append((pos, sog, cog, d, along))
    (_, _, _, do, vo), (_, _, _, dt, vt) = ships
    if abs(vo - vt) < 0.3:
        continue
    t = (dt - do) / (vo - vt)
    meet = point_at(points, courses, lengths, do + vo * t) if t >= 0 else (0.0, 0.0)
    flat = ", ".join("%.12f, %.12f" % p for p in points)
    print("    {%d, {%s}," % (len(points), flat))
    for pos, sog, cog, d, _ in ships:
        print("     {%.12f, %.12f, %.6f, %.6f, %.6f}," % (pos[0], pos[1], sog, cog, d))
    print("     %.12f, %.12f, %.6f}," % (meet[0], meet[1], t))
