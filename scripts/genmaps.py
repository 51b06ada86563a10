#!/usr/bin/env python3
"""Writes assets/maps/{kota1,kota2,waduk}.json.

The maps are laid out by hand (roads, lake, named points) and dressed by a seeded random
scatter (houses, city blocks, trees), so running this again gives the same files.
Roads run in polyline order; traffic keeps to the right (see scenes/map/MapData.h).
"""
import json
import math
import os
import random
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "assets", "maps")


def r2(v):
    return round(v, 2)


def arc(cx, cz, radius, a0, a1, step=5.0):
    """Points on a circle from angle a0 to a1 (degrees, 0 = +x, 90 = +z), excluding a0."""
    n = max(2, int(abs(math.radians(a1 - a0)) * radius / step))
    return [(cx + radius * math.cos(math.radians(a0 + (a1 - a0) * i / n)),
             cz + radius * math.sin(math.radians(a0 + (a1 - a0) * i / n))) for i in range(1, n + 1)]


def line(a, b, step=40.0):
    """Points from a to b, excluding a."""
    d = math.dist(a, b)
    n = max(1, int(math.ceil(d / step)))
    return [(a[0] + (b[0] - a[0]) * i / n, a[1] + (b[1] - a[1]) * i / n) for i in range(1, n + 1)]


def rounded_rect(x0, z0, x1, z1, r, start_z=None):
    """Counter-clockwise seen from above (x right, z up): east side runs towards +z.
    Starts on the east side at start_z."""
    sz = start_z if start_z is not None else z0 + r
    pts = [(x1, sz)]
    pts += line(pts[-1], (x1, z1 - r))
    pts += arc(x1 - r, z1 - r, r, 0, 90)
    pts += line(pts[-1], (x0 + r, z1))
    pts += arc(x0 + r, z1 - r, r, 90, 180)
    pts += line(pts[-1], (x0, z0 + r))
    pts += arc(x0 + r, z0 + r, r, 180, 270)
    pts += line(pts[-1], (x1 - r, z0))
    pts += arc(x1 - r, z0 + r, r, 270, 360)
    if sz > z0 + r + 0.5:
        pts += line(pts[-1], (x1, sz))
    pts.pop()  # closed: the first point is not repeated
    return pts


def seg_dist(p, a, b):
    ax, az = a
    bx, bz = b
    dx, dz = bx - ax, bz - az
    l2 = dx * dx + dz * dz
    t = 0 if l2 == 0 else max(0, min(1, ((p[0] - ax) * dx + (p[1] - az) * dz) / l2))
    return math.dist(p, (ax + dx * t, az + dz * t))


class Map:
    def __init__(self, name, scene, seed):
        self.name = name
        self.scene = scene
        self.rng = random.Random(seed)
        self.roads = []
        self.junctions = []
        self.buildings = []
        self.trees = []
        self.water = []
        self.points = {}
        self.patrol = []
        self.chase = []
        self.escort = None
        self.scene_changes = []
        self.ground = None

    def turning_circle(self, name, ri, at_end=True):
        """A disc at a dead end that traffic turns round."""
        x, z = self.roads[ri]["pts"][-1 if at_end else 0]
        self.junctions.append({"name": name, "position": [r2(x), self.roads[ri]["y"], r2(z)],
                               "radius": TURNING_RADIUS})

    def add_road(self, name, pts, width, lanes, y, closed=False):
        self.roads.append(dict(name=name, closed=closed, width=width, lanes=lanes, y=y, pts=list(pts)))
        return len(self.roads) - 1

    def road_clear(self, p, margin):
        # Junctions keep a wider berth: a car turning there sweeps its sensors across the corners.
        for j in self.junctions:
            if math.dist(p, (j["position"][0], j["position"][2])) < j["radius"] + margin + JUNCTION_BERTH:
                return False
        for rd in self.roads:
            pts = rd["pts"]
            n = len(pts)
            segs = n if rd["closed"] else n - 1
            for i in range(segs):
                if seg_dist(p, pts[i], pts[(i + 1) % n]) < rd["width"] / 2 + margin:
                    return False
        return True

    def water_clear(self, p, margin):
        for w in self.water:
            cx, cz, rx, rz = w["ellipse"]
            if ((p[0] - cx) / (rx + margin)) ** 2 + ((p[1] - cz) / (rz + margin)) ** 2 < 1:
                return False
        return True

    def building_clear(self, p, rad):
        for b in self.buildings:
            if math.dist(p, (b["base"][0], b["base"][2])) < rad + b["_r"]:
                return False
        return True

    def in_ground(self, p, margin):
        g = self.ground
        return g["min"][0] + margin < p[0] < g["max"][0] - margin and g["min"][1] + margin < p[1] < g["max"][1] - margin

    def road_len(self, ri):
        rd = self.roads[ri]
        pts = rd["pts"] + ([rd["pts"][0]] if rd["closed"] else [])
        return sum(math.dist(pts[i], pts[i + 1]) for i in range(len(pts) - 1))

    def at(self, ri, s, lane_offset=0.0):
        """Point at arc length s along road ri (wrapping on closed roads), moved lane_offset to
        the right of the driving direction."""
        rd = self.roads[ri]
        pts = rd["pts"] + ([rd["pts"][0]] if rd["closed"] else [])
        total = self.road_len(ri)
        s = s % total if rd["closed"] else max(0, min(total, s))
        for i in range(len(pts) - 1):
            a, b = pts[i], pts[i + 1]
            d = math.dist(a, b)
            if s <= d or i == len(pts) - 2:
                t = 0 if d == 0 else min(1, s / d)
                dx, dz = (b[0] - a[0]) / d, (b[1] - a[1]) / d
                x = a[0] + (b[0] - a[0]) * t + dz * lane_offset
                z = a[1] + (b[1] - a[1]) * t - dx * lane_offset
                return [r2(x), rd["y"], r2(z)]
            s -= d

    def house(self, c, yaw, size, color):
        rad = math.hypot(size[0], size[2]) / 2
        self.buildings.append(dict(base=[r2(c[0]), self.ground["height"], r2(c[1])], size=[r2(s) for s in size],
                                   yaw=r2(yaw), color=color, _r=rad))

    def scatter_trees(self, count, road_margin=3.0, tries=20000):
        placed = 0
        g = self.ground
        for _ in range(tries):
            if placed >= count:
                break
            p = (self.rng.uniform(g["min"][0], g["max"][0]), self.rng.uniform(g["min"][1], g["max"][1]))
            if not self.in_ground(p, 4) or not self.road_clear(p, road_margin) or not self.water_clear(p, 3):
                continue
            if not self.building_clear(p, 2.5):
                continue
            if any(math.dist(p, (t["position"][0], t["position"][2])) < 4 for t in self.trees):
                continue
            self.trees.append(dict(position=[r2(p[0]), g["height"], r2(p[1])], height=r2(self.rng.uniform(5, 9)),
                                   radius=r2(self.rng.uniform(1.6, 3.0))))
            placed += 1

    def to_json(self):
        out = {
            "format": 1,
            "name": self.name,
            "scene": self.scene,
            "traffic": "right",
            "ground": self.ground,
            "roads": [dict(name=r["name"], closed=r["closed"], width=r["width"], lanes=r["lanes"],
                           points=[[r2(x), r["y"], r2(z)] for x, z in r["pts"]]) for r in self.roads],
            "junctions": self.junctions,
            "buildings": [{k: v for k, v in b.items() if not k.startswith("_")} for b in self.buildings],
            "trees": self.trees,
            "water": [{k: v for k, v in w.items() if k != "ellipse"} for w in self.water],
            "points": self.points,
            "patrolRoutes": self.patrol,
            "chaseSets": self.chase,
            "sceneChanges": self.scene_changes,
        }
        if self.escort:
            out["escort"] = self.escort
        return out


def ellipse_poly(cx, cz, rx, rz, n=20, wobble=None, rng=None):
    pts = []
    for i in range(n):
        a = 2 * math.pi * i / n
        k = 1.0 if not wobble else 1.0 - rng.uniform(0, wobble)
        pts.append([r2(cx + rx * k * math.cos(a)), r2(cz + rz * k * math.sin(a))])
    return pts


# Junction discs are wide enough for a car to turn from lane to lane on an arc it can take at
# junction speed; turning circles close the dead ends.
VILLAGE_ROAD_WIDTH = 10
JUNCTION_RADIUS_VILLAGE = 11
JUNCTION_RADIUS_CITY = 12
TURNING_RADIUS = 10
JUNCTION_BERTH = 14

HOUSE_COLORS = ["#E8D8B0", "#D9A066", "#C8D6E0", "#F2E2C4", "#B5C99A", "#E0B0A0", "#F0F0E8"]
ROOF_FREE_COLORS = ["#9A9A9A", "#B8B0A0", "#7F8C9A", "#C9C2B5", "#8E9AA6", "#A8A090", "#6F7A84"]


# The fixed spawn points (x 6693.08 and 6695.67, facing +z) must stand in the right-hand lane,
# as traffic keeps right: the road network is laid out around them, shifted east-west by these.
KOTA1_DX = -2.7
KOTA2_DX = -2.82


def build_kota1():
    m = Map("kota1", "Kota 1", 1101)
    Y = 10.5
    X = lambda x: x + KOTA1_DX
    m.ground = {"min": [6400, 2900], "max": [6960, 3400], "height": 10.45, "cell": 5,
                "color": "#FFFFFF", "texture": "grass"}
    # Village roads: two 5 m lanes, wide enough for the two spawn points side by side in the
    # right-hand half, and so that on the ring's corners a car's sensors stay clear of the
    # oncoming lane.
    W = VILLAGE_ROAD_WIDTH
    ring = m.add_road("Jalan Lingkar", rounded_rect(X(6534.4), 3036, X(6694.4), 3296, 20, start_z=3060), W, 2, Y, True)
    desa = m.add_road("Jalan Desa", [(X(6694.4), 3226)] + line((X(6694.4), 3226), (X(6534.4), 3226)), W, 2, Y)
    wpts = [(X(6694.4), 3096)] + line((X(6694.4), 3096), (X(6840), 3096))
    wpts += arc(X(6840), 3136, 40, 270, 360)
    wpts += line(wpts[-1], (X(6880), 3260))
    waduk = m.add_road("Jalan Waduk", wpts, W, 2, Y)
    spts = [(X(6614.4), 3036)] + line((X(6614.4), 3036), (X(6614.4), 2975))
    spts += arc(X(6584.4), 2975, 30, 0, -90)
    spts += line(spts[-1], (X(6440), 2945))
    sawah = m.add_road("Jalan Sawah", spts, W, 2, Y)
    for name, p in [("Simpang Desa Timur", (X(6694.4), 3226)), ("Simpang Desa Barat", (X(6534.4), 3226)),
                    ("Simpang Waduk", (X(6694.4), 3096)), ("Simpang Sawah", (X(6614.4), 3036))]:
        m.junctions.append({"name": name, "position": [r2(p[0]), Y, p[1]], "radius": JUNCTION_RADIUS_VILLAGE})
    m.turning_circle("Putaran Waduk", waduk)
    m.turning_circle("Putaran Sawah", sawah)

    m.water.append({"name": "Danau", "polygon": ellipse_poly(6465, 3160, 38, 68, 24, 0.12, m.rng),
                    "level": 10.2, "bed": 8.4, "color": "#3A78B880", "texture": "water",
                    "ellipse": (6465, 3160, 38, 68)})

    # Houses face the road they stand by.
    for ri in range(len(m.roads)):
        rd = m.roads[ri]
        total = m.road_len(ri)
        s = 12.0
        while s < total - 8:
            a = m.at(ri, s)
            b = m.at(ri, s + 1)
            dx, dz = b[0] - a[0], b[2] - a[2]
            n = math.hypot(dx, dz) or 1
            dx, dz = dx / n, dz / n
            for side in (1, -1):
                if m.rng.random() > 0.65:
                    continue
                w, h, d = m.rng.uniform(7, 10), m.rng.uniform(3.5, 5.5), m.rng.uniform(6, 9)
                off = rd["width"] / 2 + 5 + d / 2
                c = (a[0] + dz * off * side, a[2] - dx * off * side)
                rad = math.hypot(w, d) / 2
                if not m.in_ground(c, rad + 2) or not m.road_clear(c, rad + 1.5) or not m.water_clear(c, rad + 4):
                    continue
                if not m.building_clear(c, rad + 1.5):
                    continue
                yaw = math.degrees(math.atan2(dx, dz))
                m.house(c, yaw, (w, h, d), m.rng.choice(HOUSE_COLORS))
            s += m.rng.uniform(18, 28)
    m.scatter_trees(260)

    m.points = {"spawnMaster": [6693.08, 11, 3155.93], "spawnGuest": [6695.67, 11, 3156.15]}
    L = m.road_len(ring)  # the ring starts on its east side at z 3060, 96 m south of the spawn
    m.patrol = [
        {"name": "Jalur 1", "checkpoints": [m.at(ring, s) for s in (200, 330, 470, 610, 760)]},
        {"name": "Jalur 2", "checkpoints": [m.at(ring, 150), m.at(desa, 40), m.at(desa, 120), m.at(ring, 420),
                                            m.at(ring, 560), m.at(sawah, 40), m.at(sawah, 140)]},
        {"name": "Jalur 3", "checkpoints": [m.at(ring, 20), m.at(waduk, 60), m.at(waduk, 150), m.at(waduk, 230),
                                            m.at(waduk, 300), m.at(ring, 700)]},
    ]
    m.chase = [
        {"name": "CarAI 0", "points": [m.at(ring, 250), m.at(ring, 450), m.at(ring, 650), m.at(desa, 80)]},
        {"name": "CarAI 1", "points": [m.at(desa, 30), m.at(ring, 380), m.at(sawah, 120), m.at(ring, 720)]},
        {"name": "CarAI 2", "points": [m.at(waduk, 80), m.at(waduk, 260), m.at(ring, 600)]},
        {"name": "CarAI 3", "points": [m.at(sawah, 60), m.at(sawah, 200), m.at(ring, 520), m.at(ring, 300)]},
        {"name": "CarAI 4", "points": [m.at(ring, 180), m.at(desa, 140), m.at(ring, 480), m.at(waduk, 200)]},
    ]
    # The escort keeps to the ring's right-hand lane, starting just ahead of the spawn.
    lane = W / 4
    m.escort = {"start": m.at(ring, 126, lane), "path": [m.at(ring, 150 + 25 * i, lane) for i in range(int(L // 25))]}
    m.scene_changes = [{"scene": "Waduk", "position": m.at(waduk, m.road_len(waduk) - 15), "size": [9, 4, 6]}]
    return m


def build_kota2():
    m = Map("kota2", "Kota 2", 2202)
    Y = 10.5
    m.ground = {"min": [6400, 2900], "max": [6910, 3410], "height": 10.45, "cell": 10,
                "color": "#C8C8C0", "texture": "dirt"}
    xs = [r2(x + KOTA2_DX) for x in (6454.4, 6534.4, 6614.4, 6694.4, 6774.4, 6854.4)]
    zs = [2956, 3036, 3116, 3196, 3276, 3356]
    ring = m.add_road("Jalan Lingkar Kota", rounded_rect(xs[0], zs[0], xs[-1], zs[-1], 16, start_z=3000), 12, 4, Y, True)
    ns = {}
    for i, x in enumerate(xs[1:-1]):
        pts = [(x, zs[0])]
        for z in zs[1:]:
            pts += line(pts[-1], (x, z))
        ns[x] = m.add_road("Jalan Utara %d" % (i + 1), pts, 12, 4, Y)
    ew = {}
    for i, z in enumerate(zs[1:-1]):
        pts = [(xs[0], z)]
        for x in xs[1:]:
            pts += line(pts[-1], (x, z))
        ew[z] = m.add_road("Jalan Timur %d" % (i + 1), pts, 12, 4, Y)
    k = 0
    for x in xs:
        for z in zs:
            corner = x in (xs[0], xs[-1]) and z in (zs[0], zs[-1])
            if corner:
                continue
            k += 1
            m.junctions.append({"name": "Simpang %d" % k, "position": [x, Y, z], "radius": JUNCTION_RADIUS_CITY})

    # Blocks: four towers, one big building or a park.
    for i in range(len(xs) - 1):
        for j in range(len(zs) - 1):
            x0, x1 = xs[i] + 10, xs[i + 1] - 10
            z0, z1 = zs[j] + 10, zs[j + 1] - 10
            kind = m.rng.random()
            if (i, j) == (2, 2) or kind < 0.15:
                for cx in range(int(x0) + 6, int(x1) - 3, 12):  # a park: rows of trees
                    for cz in range(int(z0) + 6, int(z1) - 3, 12):
                        px, pz = cx + m.rng.uniform(-2, 2), cz + m.rng.uniform(-2, 2)
                        m.trees.append(dict(position=[r2(px), m.ground["height"], r2(pz)],
                                            height=r2(m.rng.uniform(5, 9)), radius=r2(m.rng.uniform(1.6, 3.0))))
                continue
            if kind < 0.4:
                m.house(((x0 + x1) / 2, (z0 + z1) / 2), 0, (x1 - x0, m.rng.uniform(20, 55), z1 - z0),
                        m.rng.choice(ROOF_FREE_COLORS))
            else:
                hw = (x1 - x0 - 6) / 2
                hd = (z1 - z0 - 6) / 2
                for cx in (x0 + hw / 2, x1 - hw / 2):
                    for cz in (z0 + hd / 2, z1 - hd / 2):
                        m.house((cx, cz), 0, (hw, m.rng.uniform(10, 45), hd), m.rng.choice(ROOF_FREE_COLORS))
    m.scatter_trees(120, road_margin=2.5)

    m.points = {"spawnMaster": [6693.08, 11, 3155.93], "spawnGuest": [6695.67, 11, 3156.15]}
    n4, n1, n3 = ns[xs[3]], ns[xs[1]], ns[xs[4]]
    e2, e3, e4 = ew[3116], ew[3196], ew[3276]
    m.patrol = [
        {"name": "Jalur Kota 1", "checkpoints": [m.at(n4, 250), m.at(e4, 200), m.at(n1, 200), m.at(e2, 60),
                                                 m.at(n4, 120)]},
        {"name": "Jalur Kota 2", "checkpoints": [m.at(n4, 280), m.at(ring, 700), m.at(ring, 900), m.at(ring, 1200),
                                                 m.at(ring, 1450), m.at(n3, 100)]},
        {"name": "Jalur Kota 3", "checkpoints": [m.at(e3, 300), m.at(n3, 330), m.at(e4, 100), m.at(n1, 60),
                                                 m.at(e2, 340)]},
    ]
    m.chase = [
        {"name": "CarAI 0", "points": [m.at(e3, 40), m.at(e3, 360), m.at(ring, 500)]},
        {"name": "CarAI 1", "points": [m.at(n1, 40), m.at(n1, 360), m.at(ring, 1100)]},
        {"name": "CarAI 2", "points": [m.at(e2, 100), m.at(n3, 300), m.at(e4, 40), m.at(n4, 40)]},
        {"name": "CarAI 3", "points": [m.at(ring, 200), m.at(ring, 800), m.at(ring, 1300)]},
        {"name": "CarAI 4", "points": [m.at(n3, 60), m.at(e4, 300), m.at(n1, 260), m.at(e2, 200)]},
    ]
    return m


def build_waduk():
    m = Map("waduk", "Waduk", 3303)
    Y = 2.2
    m.ground = {"min": [-60, -170], "max": [400, 290], "height": 2.15, "cell": 5,
                "color": "#FFFFFF", "texture": "grass"}
    ring = m.add_road("Jalan Bendungan", rounded_rect(85.1, -70, 285.1, 190, 25, start_z=-20), 8, 2, Y, True)
    masuk = m.add_road("Jalan Masuk", [(85.1, 60)] + line((85.1, 60), (-40, 60)), 7, 2, Y)
    m.junctions.append({"name": "Simpang Masuk", "position": [85.1, Y, 60], "radius": JUNCTION_RADIUS_VILLAGE})
    m.turning_circle("Putaran Masuk", masuk)
    m.water.append({"name": "Waduk", "polygon": ellipse_poly(185, 60, 68, 100, 28, 0.08, m.rng),
                    "level": 1.7, "bed": -2.5, "color": "#2F6FA890", "texture": "water",
                    "ellipse": (185, 60, 68, 100)})
    m.house((60, -40), 90, (10, 5, 8), "#D0C8B8")
    m.house((60, 150), 90, (8, 4, 6), "#E8D8B0")
    m.house((310, 60), 90, (14, 6, 10), "#9A9A9A")
    m.scatter_trees(200)
    m.points = {"arrival": [85.1, 2.5, 12.1]}
    m.patrol = [{"name": "Jalur Waduk", "checkpoints": [m.at(ring, s) for s in (100, 300, 500, 700)]}]
    m.chase = [{"name": "CarAI 0", "points": [m.at(ring, 150), m.at(ring, 450), m.at(masuk, 80)]}]
    return m


def main():
    os.makedirs(OUT, exist_ok=True)
    for m in (build_kota1(), build_kota2(), build_waduk()):
        path = os.path.join(OUT, m.name + ".json")
        with open(path, "w") as f:
            json.dump(m.to_json(), f, separators=(",", ":"))
            f.write("\n")
        print("%s: %d roads, %d buildings, %d trees" % (path, len(m.roads), len(m.buildings), len(m.trees)),
              file=sys.stderr)


if __name__ == "__main__":
    main()
