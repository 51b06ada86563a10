#include "scenes/map/RoadGeometry.h"
#include <algorithm>
#include <cmath>
#include <set>

namespace scenes {

Vec3 FlatDir(Vec3 a, Vec3 b) {
    Vec3 d{b.x - a.x, 0, b.z - a.z};
    float l = glm::length(d);
    return l > 1e-6f ? d / l : Vec3(0, 0, 1);
}

Vec3 RightOf(Vec3 d) { return {d.z, 0, -d.x}; }

std::vector<Vec3> MitredRights(const MapRoad& r) {
    size_t n = r.points.size();
    std::vector<Vec3> out(n);
    for (size_t i = 0; i < n; ++i) {
        bool hasPrev = r.closed || i > 0, hasNext = r.closed || i + 1 < n;
        Vec3 din = hasPrev ? FlatDir(r.points[(i + n - 1) % n], r.points[i]) : Vec3(0);
        Vec3 dout = hasNext ? FlatDir(r.points[i], r.points[(i + 1) % n]) : Vec3(0);
        Vec3 t = din + dout;
        if (glm::length(t) < 1e-4f) t = hasNext ? dout : din;
        t = glm::normalize(t);
        Vec3 right = RightOf(t);
        // Hairpins would stretch without bound; past about 70 degrees a side the edge just cuts.
        float s = 1.0f / std::max(0.35f, glm::dot(right, RightOf(hasNext ? dout : din)));
        out[i] = right * s;
    }
    return out;
}

std::vector<Vec3> OffsetLine(const MapRoad& r, const std::vector<Vec3>& rights, float offset) {
    std::vector<Vec3> out(r.points.size());
    for (size_t i = 0; i < r.points.size(); ++i) out[i] = r.points[i] + rights[i] * offset;
    return out;
}

float LaneOffset(const MapRoad& r, int k) {
    float lw = r.width / r.lanes;
    return -r.width / 2 + (k + 0.5f) * lw;
}

namespace {

constexpr float kArcStep = 2.5f;       // between waypoints on a turn
constexpr float kStraightTurn = 15;    // degrees; less than this is driven as a straight join
constexpr float kUTurn = 160;          // degrees; more is a turn round a dead end
constexpr float kTurnClearance = 3;    // from a turning circle's edge to the path round it
constexpr float kMinTurnRadius = 5;
constexpr int kMaxLoopEdges = 400;

// A road's centre line by arc length.
struct Centre {
    const MapRoad* road;
    std::vector<float> cum;  // arc length at each point; closed roads end with the full length
    float length = 0;

    explicit Centre(const MapRoad& r) : road(&r) {
        size_t n = r.points.size();
        cum.assign(n + 1, 0);
        for (size_t i = 0; i < r.SegmentCount(); ++i) {
            Vec3 a = r.points[i], b = r.points[(i + 1) % n];
            cum[i + 1] = cum[i] + std::hypot(b.x - a.x, b.z - a.z);
        }
        length = cum[r.SegmentCount()];
    }
    // Segment and fraction at arc length s (wrapping on closed roads, clamped on open ones).
    void Locate(float s, size_t& seg, float& t) const {
        size_t segs = road->SegmentCount();
        if (road->closed && length > 0) s = std::fmod(std::fmod(s, length) + length, length);
        s = std::clamp(s, 0.f, length);
        seg = (size_t)(std::upper_bound(cum.begin(), cum.begin() + (long)segs + 1, s) - cum.begin());
        seg = seg == 0 ? 0 : std::min(seg - 1, segs - 1);
        float l = cum[seg + 1] - cum[seg];
        t = l > 0 ? (s - cum[seg]) / l : 0;
    }
    Vec3 On(const std::vector<Vec3>& line, float s) const {
        size_t seg;
        float t;
        Locate(s, seg, t);
        return line[seg] + (line[(seg + 1) % line.size()] - line[seg]) * t;
    }
    // Direction of travel in point order at s.
    Vec3 Dir(float s) const {
        size_t seg;
        float t;
        Locate(s, seg, t);
        return FlatDir(road->points[seg], road->points[(seg + 1) % road->points.size()]);
    }
    // Arc length of the nearest point of the centre line to p, and its horizontal distance.
    float Project(Vec3 p, float& dist) const {
        float best = 1e30f, bestS = 0;
        const auto& pts = road->points;
        for (size_t i = 0; i < road->SegmentCount(); ++i) {
            Vec3 a = pts[i], b = pts[(i + 1) % pts.size()];
            float dx = b.x - a.x, dz = b.z - a.z, l2 = dx * dx + dz * dz;
            float t = l2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.z - a.z) * dz) / l2, 0.f, 1.f) : 0.f;
            float d = std::hypot(p.x - (a.x + dx * t), p.z - (a.z + dz * t));
            if (d < best) {
                best = d;
                bestS = cum[i] + t * (cum[i + 1] - cum[i]);
            }
        }
        dist = best;
        return bestS;
    }
};

struct Node {
    Vec3 position{0};
    float radius = 0;  // of the junction's disc; 0 at a dead end without one
};

// A piece of road between two nodes, from s0 to s1 along its centre line (s1 may run past the
// end of a closed road).
struct Link {
    int road;
    float s0, s1;
    int node0, node1;
};

// One way along a link: forward runs in point order.
struct Edge {
    int link;
    bool forward;
    bool operator<(const Edge& o) const { return link != o.link ? link < o.link : forward < o.forward; }
    bool operator==(const Edge& o) const { return link == o.link && forward == o.forward; }
};

struct Net {
    const MapData& map;
    std::vector<Centre> centres;
    std::vector<std::vector<Vec3>> rights;
    std::vector<Node> nodes;
    std::vector<Link> links;

    explicit Net(const MapData& m) : map(m) {
        for (const auto& r : m.roads) {
            centres.emplace_back(r);
            rights.push_back(MitredRights(r));
        }
        for (const auto& j : m.junctions) nodes.push_back({j.position, j.radius});
        for (size_t ri = 0; ri < m.roads.size(); ++ri) Cut((int)ri);
    }

    void Cut(int ri) {
        const MapRoad& r = map.roads[ri];
        const Centre& c = centres[ri];
        if (r.points.size() < 2 || c.length <= 0) return;
        std::vector<std::pair<float, int>> cuts;
        for (size_t j = 0; j < map.junctions.size(); ++j) {
            float d;
            float s = c.Project(map.junctions[j].position, d);
            if (d <= r.width / 2) cuts.push_back({s, (int)j});
        }
        std::sort(cuts.begin(), cuts.end());
        if (!r.closed) {
            auto end = [&](float s, Vec3 p) {
                for (auto& [cs, j] : cuts)
                    if (std::fabs(cs - s) <= nodes[j].radius) return;
                nodes.push_back({p, 0});
                cuts.push_back({s, (int)nodes.size() - 1});
            };
            end(0, r.points.front());
            end(c.length, r.points.back());
            std::sort(cuts.begin(), cuts.end());
            for (size_t i = 0; i + 1 < cuts.size(); ++i)
                links.push_back({ri, cuts[i].first, cuts[i + 1].first, cuts[i].second, cuts[i + 1].second});
        } else {
            for (size_t i = 0; i < cuts.size(); ++i) {
                float s1 = i + 1 < cuts.size() ? cuts[i + 1].first : cuts[0].first + c.length;
                links.push_back({ri, cuts[i].first, s1, cuts[i].second, cuts[(i + 1) % cuts.size()].second});
            }
        }
    }

    const MapRoad& RoadOf(const Edge& e) const { return map.roads[links[e.link].road]; }
    int Lanes(const Edge& e) const { return e.forward ? RoadOf(e).ForwardLanes() : RoadOf(e).BackwardLanes(); }
    int From(const Edge& e) const { return e.forward ? links[e.link].node0 : links[e.link].node1; }
    int To(const Edge& e) const { return e.forward ? links[e.link].node1 : links[e.link].node0; }
    float Setback(int node) const { return nodes[node].radius; }

    // Lane of rank `rank` (0 = rightmost in the driving direction) as a road lane index.
    int LaneIndex(const Edge& e, int rank) const {
        const MapRoad& r = RoadOf(e);
        rank = std::min(rank, Lanes(e) - 1);
        return e.forward ? r.lanes - 1 - rank : rank;
    }

    // The lane's points from the start node's edge to the end node's, in driving order.
    std::vector<Vec3> LanePoints(const Edge& e, int rank) const {
        const Link& l = links[e.link];
        const Centre& c = centres[l.road];
        const MapRoad& r = map.roads[l.road];
        auto line = OffsetLine(r, rights[l.road], LaneOffset(r, LaneIndex(e, rank)));
        float a = l.s0 + Setback(l.node0), b = l.s1 - Setback(l.node1);
        if (b <= a) a = b = (l.s0 + l.s1) / 2;  // nodes overlapping: just the middle
        std::vector<std::pair<float, Vec3>> inner;
        for (size_t i = 0; i + 1 < c.cum.size(); ++i)
            for (float s : {c.cum[i], c.cum[i] + c.length})  // a closed road's piece may wrap
                if (s > a + 0.5f && s < b - 0.5f) inner.push_back({s, line[i % line.size()]});
        std::sort(inner.begin(), inner.end(), [](auto& p, auto& q) { return p.first < q.first; });
        std::vector<Vec3> out{c.On(line, a)};
        for (auto& [s, p] : inner) out.push_back(p);
        out.push_back(c.On(line, b));
        if (!e.forward) std::reverse(out.begin(), out.end());
        return out;
    }

    // Driving direction where the edge leaves its start node and where it reaches its end node.
    Vec3 StartDir(const Edge& e) const {
        const Link& l = links[e.link];
        const Centre& c = centres[l.road];
        return e.forward ? c.Dir(l.s0 + Setback(l.node0) + 0.01f) : -c.Dir(l.s1 - Setback(l.node1) - 0.01f);
    }
    Vec3 EndDir(const Edge& e) const {
        const Link& l = links[e.link];
        const Centre& c = centres[l.road];
        return e.forward ? c.Dir(l.s1 - Setback(l.node1) - 0.01f) : -c.Dir(l.s0 + Setback(l.node0) + 0.01f);
    }

    // The rightmost way out of the node `e` arrives at; the way back only at a dead end.
    bool Next(const Edge& e, Edge& out) const {
        int n = To(e);
        Vec3 h = EndDir(e);
        float best = -1e9f;
        bool found = false;
        for (size_t li = 0; li < links.size(); ++li)
            for (bool fwd : {true, false}) {
                Edge c{(int)li, fwd};
                if (From(c) != n || Lanes(c) == 0) continue;
                if (c.link == e.link && c.forward != e.forward) continue;  // the way back: last resort
                Vec3 o = StartDir(c);
                float turn = std::atan2(glm::dot(o, RightOf(h)), glm::dot(o, h));
                if (turn > best) {
                    best = turn;
                    out = c;
                    found = true;
                }
            }
        if (found) return true;
        Edge back{e.link, !e.forward};
        if (From(back) == n && Lanes(back) > 0) {
            out = back;
            return true;
        }
        return false;
    }
};

void AddArc(std::vector<Vec3>& out, Vec3 centre, Vec3 from, Vec3 side, float radius, float sweep, float y) {
    int n = std::max(2, (int)std::ceil(radius * sweep / kArcStep));
    for (int i = 1; i < n; ++i) {
        float phi = sweep * i / n;
        Vec3 p = centre + radius * (from * std::sin(phi) - side * std::cos(phi));
        out.push_back({p.x, y, p.z});
    }
}

// Points leading from p0 (heading d0) to p1 (heading d1), both left out.
void AddTurn(std::vector<Vec3>& out, Vec3 p0, Vec3 d0, Vec3 p1, Vec3 d1, const Node& node) {
    float turn = glm::degrees(std::atan2(glm::dot(d1, RightOf(d0)), glm::dot(d1, d0)));
    float y = (p0.y + p1.y) / 2;
    if (std::fabs(turn) < kStraightTurn) return;
    if (std::fabs(turn) > kUTurn) {
        // Round the far side of the turning circle, turning left as traffic on the right does.
        float radius = std::max(kMinTurnRadius, node.radius - kTurnClearance);
        Vec3 c = node.position, right = RightOf(d0);
        // From the right edge of the circle, over its far side, to its left edge.
        Vec3 first = c + right * radius, last = c - right * radius;
        out.push_back({first.x, y, first.z});
        AddArc(out, c, d0, -right, radius, glm::pi<float>(), y);
        out.push_back({last.x, y, last.z});
        return;
    }
    // The corner where the two lane lines meet, and the arc tangent to both.
    Vec3 w = p1 - p0;
    float det = d0.x * d1.z - d0.z * d1.x;
    float a = (w.x * d1.z - w.z * d1.x) / det, b = (d0.x * w.z - d0.z * w.x) / det;
    if (!(a > 0.1f && b > 0.1f) || !std::isfinite(a) || !std::isfinite(b)) {
        // Lines that do not meet ahead: a smooth curve between the two ends.
        float h = glm::length(Vec3(w.x, 0, w.z)) / 3;
        Vec3 c0 = p0 + d0 * h, c1 = p1 - d1 * h;
        int n = std::max(2, (int)std::ceil(3 * h / kArcStep));
        for (int i = 1; i < n; ++i) {
            float t = (float)i / n, u = 1 - t;
            Vec3 p = u * u * u * p0 + 3 * u * u * t * c0 + 3 * u * t * t * c1 + t * t * t * p1;
            out.push_back({p.x, y, p.z});
        }
        return;
    }
    Vec3 x = p0 + d0 * a;
    float t = std::min(a, b), half = glm::radians(std::fabs(turn)) / 2;
    float radius = t / std::tan(half);
    Vec3 side = turn > 0 ? RightOf(d0) : -RightOf(d0);
    Vec3 t0 = x - d0 * t, t1 = x + d1 * t;
    if (a - t > 0.5f) out.push_back({t0.x, y, t0.z});
    AddArc(out, t0 + side * radius, d0, side, radius, 2 * half, y);
    if (b - t > 0.5f) out.push_back({t1.x, y, t1.z});
}

}  // namespace

std::vector<LaneLoop> BuildLaneLoops(const MapData& map) {
    std::vector<LaneLoop> out;
    Net net(map);

    // Closed roads that meet no junction: each lane is a loop of its own.
    for (size_t ri = 0; ri < map.roads.size(); ++ri) {
        const MapRoad& r = map.roads[ri];
        if (!r.closed || r.points.size() < 3) continue;
        bool cut = std::any_of(net.links.begin(), net.links.end(), [&](const Link& l) { return l.road == (int)ri; });
        if (cut) continue;
        for (const Lane& lane : map.lanes)
            if (lane.road == (int)ri) out.push_back({r.name + " lane " + std::to_string(lane.index), (int)ri, lane.points});
    }

    // The rest: the cycles of rightmost turns, once per lane rank.
    std::set<Edge> seen;
    std::vector<std::vector<Edge>> cycles;
    for (size_t li = 0; li < net.links.size(); ++li)
        for (bool fwd : {true, false}) {
            Edge start{(int)li, fwd};
            if (seen.count(start) || net.Lanes(start) == 0) continue;
            std::vector<Edge> cycle{start};
            seen.insert(start);
            Edge e = start, next;
            bool closed = false;
            while ((int)cycle.size() < kMaxLoopEdges && net.Next(e, next)) {
                if (next == start) {
                    closed = true;
                    break;
                }
                if (seen.count(next)) break;  // runs into another cycle: a one-way tangle
                seen.insert(next);
                cycle.push_back(next);
                e = next;
            }
            if (closed) cycles.push_back(std::move(cycle));
        }

    int ranks = 0;
    for (const auto& r : map.roads) ranks = std::max(ranks, std::max(r.ForwardLanes(), r.BackwardLanes()));
    for (int rank = 0; rank < ranks; ++rank)
        for (const auto& cycle : cycles) {
            if (std::any_of(cycle.begin(), cycle.end(), [&](const Edge& e) { return net.Lanes(e) <= rank; })) continue;
            LaneLoop loop;
            loop.road = net.links[cycle[0].link].road;
            loop.name = map.roads[loop.road].name + " loop " + std::to_string(out.size()) + " lane " + std::to_string(rank);
            std::vector<std::vector<Vec3>> pieces;
            for (const Edge& e : cycle) pieces.push_back(net.LanePoints(e, rank));
            for (size_t i = 0; i < cycle.size(); ++i) {
                const Edge &e = cycle[i], &n = cycle[(i + 1) % cycle.size()];
                const auto &here = pieces[i], &there = pieces[(i + 1) % cycle.size()];
                loop.points.insert(loop.points.end(), here.begin(), here.end());
                AddTurn(loop.points, here.back(), net.EndDir(e), there.front(), net.StartDir(n), net.nodes[net.To(e)]);
            }
            out.push_back(std::move(loop));
        }
    return out;
}

}  // namespace scenes
