#!/usr/bin/env python3
"""Writes assets/maps/arena_{divisi,classic,duel}.json: the closed driving arenas of the
random match modes (a walled square, a ring, a figure of eight).

The car spawns where the world scenes always spawn it (the village's spawn points), so each
arena is laid out around that spot. Running this again gives the same files.
"""
import json
import math
import os

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "assets", "maps")

CX, CZ = 6694.0, 3156.0   # between the two spawn points
GROUND = 10.45
ROAD_Y = 10.5
SPAWN = {"spawnMaster": [6693.08, 11, 3155.93], "spawnGuest": [6695.67, 11, 3156.15]}
WALL = "#8C8C94"


def r2(v):
    return round(v, 2)


def ring(cx, cz, radius, start=-90.0, step=6.0, clockwise=False):
    n = max(12, int(2 * math.pi * radius / step))
    sign = -1 if clockwise else 1
    return [[r2(cx + radius * math.cos(math.radians(start + sign * 360.0 * i / n))), ROAD_Y,
             r2(cz + radius * math.sin(math.radians(start + sign * 360.0 * i / n)))] for i in range(n)]


def walls(half, height=3.0, thick=1.2):
    """Four walls closing a square of side 2*half around the centre."""
    out = []
    for dx, dz, sx, sz in ((0, half, 2 * half + thick, thick), (0, -half, 2 * half + thick, thick),
                           (half, 0, thick, 2 * half + thick), (-half, 0, thick, 2 * half + thick)):
        out.append({"base": [r2(CX + dx), GROUND, r2(CZ + dz)], "size": [r2(sx), height, r2(sz)], "yaw": 0, "color": WALL})
    return out


def arena(name, scene, half, roads, extra_buildings=()):
    return {
        "format": 1,
        "name": name,
        "scene": scene,
        "traffic": "right",
        "ground": {"min": [CX - half - 10, CZ - half - 10], "max": [CX + half + 10, CZ + half + 10], "height": GROUND,
                   "cell": 5, "color": "#FFFFFF", "texture": "grass"},
        "roads": roads,
        "buildings": walls(half) + list(extra_buildings),
        "points": SPAWN,
    }


def main():
    maps = {
        # A walled square with a square track around the middle.
        "arena_divisi": arena("arena_divisi", "SceneTampungDivisi", 45, [
            {"name": "Lintasan Divisi", "closed": True, "width": 10, "lanes": 2,
             "points": [[CX + 30, ROAD_Y, CZ - 30], [CX + 30, ROAD_Y, CZ + 30], [CX - 30, ROAD_Y, CZ + 30],
                        [CX - 30, ROAD_Y, CZ - 30]]},
            {"name": "Jalur Tengah", "closed": False, "width": 10, "lanes": 2,
             "points": [[CX, ROAD_Y, CZ - 30], [CX, ROAD_Y, CZ + 30]]}]),
        # A ring around a central block; the spawn is on the ring's south side.
        "arena_classic": arena("arena_classic", "ArenaClassic", 72, [
            {"name": "Lintasan Klasik", "closed": True, "width": 12, "lanes": 2, "points": ring(CX, CZ + 30, 30)}],
            [{"base": [CX, GROUND, CZ + 30], "size": [24, 3, 24], "yaw": 0, "color": WALL}]),
        # Two loops that cross at the spawn.
        "arena_duel": arena("arena_duel", "SceneTampungDuel", 50, [
            {"name": "Lintasan Duel Barat", "closed": True, "width": 10, "lanes": 2, "points": ring(CX - 20, CZ, 20, start=0)},
            {"name": "Lintasan Duel Timur", "closed": True, "width": 10, "lanes": 2,
             "points": ring(CX + 20, CZ, 20, start=180, clockwise=True)}]),
    }
    for name, data in maps.items():
        with open(os.path.join(OUT, name + ".json"), "w") as f:
            json.dump(data, f, indent=1)
            f.write("\n")


if __name__ == "__main__":
    main()
