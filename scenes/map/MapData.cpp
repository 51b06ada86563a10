/*
 * Turns JSON text into a checked MapData and answers questions about the result. Parsing reads the
 * ground first, because its height supplies the default heights for what follows, then fills the
 * roads and the optional lists, derives the driving lanes and ends with validation, so a map
 * returned from parsing has passed the checks. Bad data leaves through a MapError that names the
 * map and the entry. The queries are const and work on the horizontal plane, projecting a position
 * onto road segments, and validation uses the same queries to test the named points. Lanes are a
 * stored copy derived from the roads, so a change to the roads needs the derivation run again.
 */
#include "scenes/map/MapData.h"
#include "scenes/map/RoadGeometry.h"
#include "platform/core/Paths.h"
#include <nlohmann/json.hpp>
#include <algorithm>
#include <cmath>
#include <limits>

using json = nlohmann::json;

namespace scenes {

namespace {

// Outside files can be edited by hand; these keep a bad one from asking for absurd memory.
constexpr size_t kMaxFileBytes = 16u << 20;
// Applies to one list at a time, not to the sum of all lists in a map.
constexpr size_t kMaxItems = 50000;
constexpr long kMaxGroundCells = 1000000;
// How far a named point may sit above the road (spawn points hover so the car drops on).
constexpr float kMaxAboveRoad = 2.5f;
// With a road surface at 0.05, the two height limits accept a y from -0.45 to 2.55.
constexpr float kMaxBelowRoad = 0.5f;
// Extra sideways room for named points: on a road 8 m wide they may lie up to 4.25 m from the
// centre line.
constexpr float kOnRoadSlack = 0.25f;

// Typed access to the JSON tree. `where` carries the path of the value being read, such as
// "roads[2].width", so that a failure can point at the entry to correct.
struct Reader {
    std::string map;
    // Does not return, so callers can go on as if the tested condition holds. An empty `where`
    // drops the path part of the message.
    [[noreturn]] void Fail(const std::string& where, const std::string& what) const {
        throw MapError("map " + map + ": " + (where.empty() ? "" : where + ": ") + what);
    }
    // The reference points into the parsed document, which must outlive it. A key holding null
    // counts as present here and is then refused by the type check of the caller.
    const json& Field(const json& obj, const char* key, const std::string& where) const {
        if (!obj.is_object()) Fail(where, "expected an object");
        auto it = obj.find(key);
        if (it == obj.end()) Fail(where, std::string("missing \"") + key + "\"");
        return *it;
    }
    // A key set to null counts as left out. On a value that is not an object, find() gives end(),
    // so this returns null and the wrong type shows up at the first required field instead.
    const json* Optional(const json& obj, const char* key) const {
        auto it = obj.find(key);
        return it == obj.end() || it->is_null() ? nullptr : &*it;
    }
    // The range is tested in double, before narrowing. Up to 1e7 a float still tells neighbouring
    // whole numbers apart.
    float Number(const json& v, const std::string& where) const {
        if (!v.is_number()) Fail(where, "expected a number");
        double d = v.get<double>();
        if (!std::isfinite(d) || std::fabs(d) > 1e7) Fail(where, "number out of range");
        return (float)d;
    }
    float Num(const json& obj, const char* key, const std::string& where) const {
        return Number(Field(obj, key, where), where + "." + key);
    }
    float NumOr(const json& obj, const char* key, float def, const std::string& where) const {
        auto* v = Optional(obj, key);
        return v ? Number(*v, where + "." + key) : def;
    }
    // Tests the value after narrowing to float, so a tiny number such as 1e-50, which becomes 0,
    // is refused too.
    float Positive(const json& obj, const char* key, const std::string& where) const {
        float f = Num(obj, key, where);
        if (!(f > 0)) Fail(where + "." + key, "must be positive");
        return f;
    }
    std::string Text(const json& v, const std::string& where) const {
        if (!v.is_string()) Fail(where, "expected a text");
        return v.get<std::string>();
    }
    std::string TextOr(const json& obj, const char* key, const std::string& def, const std::string& where) const {
        auto* v = Optional(obj, key);
        return v ? Text(*v, where + "." + key) : def;
    }
    bool BoolOr(const json& obj, const char* key, bool def, const std::string& where) const {
        auto* v = Optional(obj, key);
        if (!v) return def;
        if (!v->is_boolean()) Fail(where + "." + key, "expected true or false");
        return v->get<bool>();
    }
    // The default is for an absent colour; text that is present but cannot be parsed is an error.
    Color ColorOr(const json& obj, const char* key, Color def, const std::string& where) const {
        auto* v = Optional(obj, key);
        if (!v) return def;
        Color c = def;
        if (!platform::ParseHtmlColor(Text(*v, where + "." + key), c))
            Fail(where + "." + key, "expected a colour \"#RRGGBB\" or \"#RRGGBBAA\"");
        return c;
    }
    // Returns its argument, so that a check and the use of the list fit in one expression.
    const json& Array(const json& v, const std::string& where, size_t minItems = 0) const {
        if (!v.is_array()) Fail(where, "expected a list");
        if (v.size() > kMaxItems) Fail(where, "too many entries");
        if (v.size() < minItems) Fail(where, "needs at least " + std::to_string(minItems) + " entries");
        return v;
    }
    // [x, y, z], or [x, z] with y = defaultY.
    Vec3 Point(const json& v, const std::string& where, float defaultY) const {
        // In the short form the second number is z, not y: [12, 40] with a default of 0.05 becomes
        // (12, 0.05, 40).
        if (!v.is_array() || (v.size() != 2 && v.size() != 3)) Fail(where, "expected [x, y, z] or [x, z]");
        if (v.size() == 2) return {Number(v[0], where), defaultY, Number(v[1], where)};
        return {Number(v[0], where), Number(v[1], where), Number(v[2], where)};
    }
    // The size is checked first, so the default height of 0 passed on is not used.
    Vec3 Point3(const json& v, const std::string& where) const {
        if (!v.is_array() || v.size() != 3) Fail(where, "expected [x, y, z]");
        return Point(v, where, 0);
    }
    std::vector<Vec3> Points(const json& v, const std::string& where, size_t minItems, float defaultY) const {
        Array(v, where, minItems);
        std::vector<Vec3> out;
        for (size_t i = 0; i < v.size(); ++i) out.push_back(Point(v[i], where + "[" + std::to_string(i) + "]", defaultY));
        return out;
    }
};

std::string Idx(const std::string& list, size_t i) { return list + "[" + std::to_string(i) + "]"; }

// An optional list of `key`: `read(entry, where, index)` makes one item of each entry.
template <class T, class Read>
void OptionalList(const Reader& rd, const json& obj, const char* key, std::vector<T>& out, Read read) {
    // An absent list leaves `out` untouched. Otherwise the items keep the order of the file, one
    // for each entry, and Validate relies on that when it builds messages from vector indices.
    auto* list = rd.Optional(obj, key);
    if (!list) return;
    rd.Array(*list, key);
    for (size_t i = 0; i < list->size(); ++i) out.push_back(read((*list)[i], Idx(key, i), i));
}

// Horizontal distance; a difference in height does not count.
float Flat(Vec3 a, Vec3 b) { return std::hypot(a.x - b.x, a.z - b.z); }

// Even-odd test: counts the edges crossed by a ray from the point towards +x, so the winding of
// the outline does not matter. The strict comparison on both ends counts a shared corner once and
// skips edges of constant z, which keeps the division away from zero.
bool InPolygon(const std::vector<Vec3>& poly, float x, float z) {
    bool in = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const Vec3 &a = poly[i], &b = poly[j];
        if ((a.z > z) != (b.z > z) && x < (b.x - a.x) * (z - a.z) / (b.z - a.z) + a.x) in = !in;
    }
    return in;
}

struct GroundGrid {
    int nx, nz;
    float dx, dz;
};

// Rounds the cell count up and then shrinks the cells to fit the extent exactly: 12 m with a cell
// of 5 gives 3 cells of 4 m. Needs a positive cell size, which ParseMap enforces.
GroundGrid Grid(const MapGround& g) {
    GroundGrid r;
    r.nx = std::max(1, (int)std::ceil((g.maxX - g.minX) / g.cell));
    r.nz = std::max(1, (int)std::ceil((g.maxZ - g.minZ) / g.cell));
    r.dx = (g.maxX - g.minX) / r.nx;
    r.dz = (g.maxZ - g.minZ) / r.nz;
    return r;
}

}  // namespace

// ---------------------------------------------------------------------------------- parsing

MapData ParseMap(const std::string& text, const std::string& name) {
    Reader rd{name};
    if (text.size() > kMaxFileBytes) rd.Fail("", "file too large");
    // The last argument turns parse exceptions off; a syntax error comes back as a discarded value
    // and becomes a MapError like the other failures.
    json j = json::parse(text, nullptr, false);
    if (j.is_discarded()) rd.Fail("", "not valid JSON");
    if (!j.is_object()) rd.Fail("", "expected an object at the top");

    MapData m;
    m.name = rd.TextOr(j, "name", name, "");
    // From here on messages carry the name the text gives itself, which can differ from the name
    // passed in.
    rd.map = m.name;
    if (m.name.empty()) rd.Fail("name", "must not be empty");
    m.scene = rd.TextOr(j, "scene", "", "");
    // Nothing is stored: a missing entry means right-hand, and any other value is refused because
    // the lanes are derived for that side alone.
    if (auto* t = rd.Optional(j, "traffic"); t && rd.Text(*t, "traffic") != "right")
        rd.Fail("traffic", "only right-hand traffic is supported");

    const json& g = rd.Field(j, "ground", "");
    {
        std::string w = "ground";
        const json& mn = rd.Field(g, "min", w);
        const json& mx = rd.Field(g, "max", w);
        if (!mn.is_array() || mn.size() != 2 || !mx.is_array() || mx.size() != 2) rd.Fail(w, "min and max are [x, z]");
        m.ground.minX = rd.Number(mn[0], w + ".min");
        m.ground.minZ = rd.Number(mn[1], w + ".min");
        m.ground.maxX = rd.Number(mx[0], w + ".max");
        m.ground.maxZ = rd.Number(mx[1], w + ".max");
        if (!(m.ground.maxX > m.ground.minX) || !(m.ground.maxZ > m.ground.minZ)) rd.Fail(w, "max must exceed min");
        m.ground.height = rd.Num(g, "height", w);
        m.ground.cell = rd.NumOr(g, "cell", 5, w);
        if (!(m.ground.cell > 0)) rd.Fail(w + ".cell", "must be positive");
        // Counted in floating point, because a large extent with a tiny cell would overflow an
        // int. This has to pass before Grid casts the same counts to int.
        double cells = std::ceil((m.ground.maxX - m.ground.minX) / m.ground.cell) *
                       std::ceil((m.ground.maxZ - m.ground.minZ) / m.ground.cell);
        if (cells > kMaxGroundCells) rd.Fail(w, "too many ground cells; use a larger cell");
        m.ground.color = rd.ColorOr(g, "color", Color::White(), w);
        m.ground.texture = rd.TextOr(g, "texture", "", w);
    }
    // The default height for roads, junctions and named points alike, so entries written as [x, z]
    // agree with each other. The 5 cm keep the road from lying in the same plane as the ground,
    // where the two surfaces would flicker.
    float roadY = m.ground.height + 0.05f;

    // At least one road is required; the later on-road checks have nothing to measure against
    // without it.
    const json& roads = rd.Array(rd.Field(j, "roads", ""), "roads", 1);
    for (size_t i = 0; i < roads.size(); ++i) {
        std::string w = Idx("roads", i);
        const json& r = roads[i];
        MapRoad road;
        road.name = rd.TextOr(r, "name", "Road " + std::to_string(i), w);
        road.closed = rd.BoolOr(r, "closed", false, w);
        road.width = rd.Positive(r, "width", w);
        if (road.width > 60) rd.Fail(w + ".width", "wider than 60 m");
        // Read as a float so that 2.5 can be told from a whole number and refused rather than cut
        // to 2.
        float lanes = rd.NumOr(r, "lanes", 2, w);
        if (lanes != std::floor(lanes) || lanes < 1 || lanes > 8) rd.Fail(w + ".lanes", "must be a whole number from 1 to 8");
        road.lanes = (int)lanes;
        // `closed` must be read before this, as a loop needs three points and an open road two.
        road.points = rd.Points(rd.Field(r, "points", w), w + ".points", road.closed ? 3 : 2, roadY);
        m.roads.push_back(std::move(road));
    }

    OptionalList(rd, j, "junctions", m.junctions, [&](const json& o, const std::string& w, size_t i) {
        MapJunction jn;
        jn.name = rd.TextOr(o, "name", "Junction " + std::to_string(i), w);
        jn.position = rd.Point(rd.Field(o, "position", w), w + ".position", roadY);
        jn.radius = rd.Positive(o, "radius", w);
        return jn;
    });
    OptionalList(rd, j, "buildings", m.buildings, [&](const json& o, const std::string& w, size_t) {
        MapBuilding b;
        // Buildings and trees default to the ground height, not to the raised road height.
        b.base = rd.Point(rd.Field(o, "base", w), w + ".base", m.ground.height);
        b.size = rd.Point3(rd.Field(o, "size", w), w + ".size");
        if (!(b.size.x > 0 && b.size.y > 0 && b.size.z > 0)) rd.Fail(w + ".size", "must be positive");
        b.yaw = rd.NumOr(o, "yaw", 0, w);
        b.color = rd.ColorOr(o, "color", Color::White(), w);
        return b;
    });
    OptionalList(rd, j, "trees", m.trees, [&](const json& o, const std::string& w, size_t) {
        MapTree t;
        t.position = rd.Point(rd.Field(o, "position", w), w + ".position", m.ground.height);
        t.height = rd.Positive(o, "height", w);
        t.radius = rd.Positive(o, "radius", w);
        return t;
    });
    OptionalList(rd, j, "water", m.water, [&](const json& o, const std::string& w, size_t i) {
        MapWater wa;
        wa.name = rd.TextOr(o, "name", "Water " + std::to_string(i), w);
        wa.level = rd.Num(o, "level", w);
        // A level of -0.5 without a bed gives a bed at -2.
        wa.bed = rd.NumOr(o, "bed", wa.level - 1.5f, w);
        if (!(wa.bed < wa.level)) rd.Fail(w + ".bed", "must lie below the level");
        // When both forms are given, the polygon wins and the rect is not read.
        if (auto* poly = rd.Optional(o, "polygon")) {
            wa.polygon = rd.Points(*poly, w + ".polygon", 3, wa.level);
        } else if (auto* rect = rd.Optional(o, "rect")) {
            auto c = rd.Points(*rect, w + ".rect", 2, wa.level);
            if (c.size() != 2) rd.Fail(w + ".rect", "expected [[minX, minZ], [maxX, maxZ]]");
            // Walks round the rectangle so that the edges do not cross. The two corners may come
            // in either order, since the tests on the outline ignore winding; the zero heights are
            // placeholders.
            wa.polygon = {{c[0].x, 0, c[0].z}, {c[1].x, 0, c[0].z}, {c[1].x, 0, c[1].z}, {c[0].x, 0, c[1].z}};
        } else {
            rd.Fail(w, "needs a \"polygon\" or a \"rect\"");
        }
        // The surface is flat: heights written in three-number points are replaced by the level.
        for (auto& p : wa.polygon) p.y = wa.level;
        wa.color = rd.ColorOr(o, "color", wa.color, w);
        wa.texture = rd.TextOr(o, "texture", wa.texture, w);
        return wa;
    });
    if (auto* ps = rd.Optional(j, "points")) {
        // The JSON object keeps its keys sorted and unique, so the points end up in key order
        // rather than in file order.
        if (!ps->is_object()) rd.Fail("points", "expected an object of named points");
        for (auto it = ps->begin(); it != ps->end(); ++it)
            m.points.emplace_back(it.key(), rd.Point(it.value(), "points." + it.key(), roadY));
    }
    // Patrol routes and chase sets share one shape and differ in the key of the inner list. A path
    // without a name is called by its index, such as "0".
    auto paths = [&](const char* key, const char* inner, std::vector<MapPath>& out) {
        OptionalList(rd, j, key, out, [&](const json& o, const std::string& w, size_t i) {
            MapPath p;
            p.name = rd.TextOr(o, "name", std::to_string(i), w);
            p.points = rd.Points(rd.Field(o, inner, w), w + "." + inner, 2, roadY);
            return p;
        });
    };
    paths("patrolRoutes", "checkpoints", m.patrolRoutes);
    paths("chaseSets", "points", m.chaseSets);
    // The escort is optional as a whole, but once present it needs both a start and a path. The
    // path is a closed loop, hence the minimum of three points.
    if (auto* e = rd.Optional(j, "escort")) {
        m.escortStart = rd.Point(rd.Field(*e, "start", "escort"), "escort.start", roadY);
        m.escortPath = rd.Points(rd.Field(*e, "path", "escort"), "escort.path", 3, roadY);
    }
    OptionalList(rd, j, "sceneChanges", m.sceneChanges, [&](const json& o, const std::string& w, size_t) {
        MapSceneChange c;
        c.scene = rd.Text(rd.Field(o, "scene", w), w + ".scene");
        if (c.scene.empty()) rd.Fail(w + ".scene", "must not be empty");
        c.position = rd.Point(rd.Field(o, "position", w), w + ".position", roadY);
        // Without a size the defaults of MapSceneChange stay and pass the check below.
        if (auto* s = rd.Optional(o, "size")) c.size = rd.Point3(*s, w + ".size");
        if (!(c.size.x > 0 && c.size.y > 0 && c.size.z > 0)) rd.Fail(w + ".size", "must be positive");
        return c;
    });

    // Lanes are filled in before the map is handed out; if validation then throws, the whole map
    // is discarded with them.
    m.DeriveLanes();
    m.Validate();
    return m;
}

MapData LoadMap(const std::string& name) {
    // The name becomes part of a resource path, so separators and ".." are refused to keep the
    // lookup inside "maps/". An empty name, as MapNameForScene gives for an unknown scene, ends
    // here too.
    if (name.empty() || name.find_first_of("/\\") != std::string::npos || name.find("..") != std::string::npos)
        throw MapError("map \"" + name + "\": not a map name");
    std::string text;
    if (!platform::LoadTextResource("maps/" + name, text))
        throw MapError("map " + name + ": no file maps/" + name + ".json in " + platform::AssetsDir());
    return ParseMap(text, name);
}

// Fills either the map or the error. It catches std::exception, not just MapError, so a failed
// allocation is reported the same way.
MapResult TryLoadMap(const std::string& name) {
    MapResult r;
    try {
        r.map = LoadMap(name);
    } catch (const std::exception& e) {
        r.error = e.what();
    }
    return r;
}

// Exact, case-sensitive match on the scene name. The `scene` field inside a map file plays no
// part, so a new map scene needs a line here.
std::string MapNameForScene(const std::string& scene) {
    if (scene == "Kota 1") return "kota1";
    if (scene == "Kota 2") return "kota2";
    if (scene == "Waduk") return "waduk";
    if (scene == "SceneTampungDivisi") return "arena_divisi";
    if (scene == "ArenaClassic") return "arena_classic";
    if (scene == "SceneTampungDuel") return "arena_duel";
    return "";
}

// ------------------------------------------------------------------------------- validation

void MapData::Validate() const {
    // Throws at the first problem found. The roads are checked before the named points, because
    // the point checks measure against them.
    Reader rd{name};
    const float eps = 0.01f;
    auto inside = [&](Vec3 p) {
        return p.x >= ground.minX - eps && p.x <= ground.maxX + eps && p.z >= ground.minZ - eps &&
               p.z <= ground.maxZ + eps;
    };
    for (size_t i = 0; i < roads.size(); ++i) {
        const auto& r = roads[i];
        std::string w = Idx("roads", i);
        for (size_t k = 0; k < r.points.size(); ++k)
            if (!inside(r.points[k])) rd.Fail(Idx(w + ".points", k), "lies outside the ground");
        // A segment needs a horizontal direction, so two points stacked one above the other fail
        // as well. On a closed road the last segment runs back to the start, so repeating the
        // first point at the end is refused.
        for (size_t s = 0; s < r.SegmentCount(); ++s)
            if (Flat(r.points[s], r.points[(s + 1) % r.points.size()]) < 0.05f)
                rd.Fail(Idx(w + ".points", s), "repeats the next point");
    }
    for (size_t i = 0; i < water.size(); ++i) {
        const auto& p = water[i].polygon;
        // The cross products sum to twice the enclosed area, with a sign that depends on the
        // winding, so the limit of 1.0 stands for half a square metre.
        double area = 0;
        for (size_t a = 0, b = p.size() - 1; a < p.size(); b = a++) area += (double)p[b].x * p[a].z - (double)p[a].x * p[b].z;
        if (std::fabs(area) < 1.0) rd.Fail(Idx("water", i) + ".polygon", "encloses no area");
    }
    // Tests the sideways distance to the road first, then the height against the highest surface
    // at that spot. A point in the slack strip beyond the edge, outside any junction, is compared
    // with the ground height instead.
    auto onRoad = [&](Vec3 p, const std::string& w) {
        RoadPoint rp = NearestRoadPoint(p);
        if (!rp.found || rp.distance > roads[rp.road].width / 2 + kOnRoadSlack)
            rd.Fail(w, "not on a road (" + platform::ToString(p) + ")");
        float surface = RoadHeightAt(p.x, p.z);
        if (p.y < surface - kMaxBelowRoad || p.y > surface + kMaxAboveRoad)
            rd.Fail(w, "height " + std::to_string(p.y) + " is not at the road surface " + std::to_string(surface));
    };
    for (size_t i = 0; i < junctions.size(); ++i) onRoad(junctions[i].position, Idx("junctions", i));
    for (auto& [key, p] : points) onRoad(p, "points." + key);
    for (size_t i = 0; i < patrolRoutes.size(); ++i)
        for (size_t k = 0; k < patrolRoutes[i].points.size(); ++k)
            onRoad(patrolRoutes[i].points[k], Idx(Idx("patrolRoutes", i) + ".checkpoints", k));
    for (size_t i = 0; i < chaseSets.size(); ++i)
        for (size_t k = 0; k < chaseSets[i].points.size(); ++k)
            onRoad(chaseSets[i].points[k], Idx(Idx("chaseSets", i) + ".points", k));
    if (escortStart) onRoad(*escortStart, "escort.start");
    for (size_t k = 0; k < escortPath.size(); ++k) onRoad(escortPath[k], Idx("escort.path", k));
    for (size_t i = 0; i < sceneChanges.size(); ++i) onRoad(sceneChanges[i].position, Idx("sceneChanges", i));
    // Looks at the centre of the footprint, not at its corners.
    for (size_t i = 0; i < buildings.size(); ++i)
        if (OnRoad(buildings[i].base.x, buildings[i].base.z)) rd.Fail(Idx("buildings", i), "stands on a road");
}

// ------------------------------------------------------------------------------------ lanes

void MapData::DeriveLanes() {
    // Starts from empty, so the function can be called again after the roads change.
    lanes.clear();
    for (size_t ri = 0; ri < roads.size(); ++ri) {
        const MapRoad& r = roads[ri];
        if (r.points.size() < 2) continue;
        auto rights = MitredRights(r);
        // Backward lanes take the low indices. With three lanes there is one backward lane, so
        // index 0 runs against the point order and 1 and 2 run with it; a one-lane road has no
        // backward lane.
        int nb = r.BackwardLanes();
        for (int k = 0; k < r.lanes; ++k) {
            Lane lane;
            lane.road = (int)ri;
            lane.index = k;
            lane.forward = k >= nb;
            lane.closed = r.closed;
            lane.width = r.width / r.lanes;
            lane.points = OffsetLine(r, rights, LaneOffset(r, k));
            if (!lane.forward) {
                // For a closed road A B C D, reversing gives D C B A, and the rotation moves the
                // last point to the front: A D C B.
                std::reverse(lane.points.begin(), lane.points.end());
                // A closed loop driven backwards still starts where the road starts.
                if (r.closed) std::rotate(lane.points.begin(), lane.points.end() - 1, lane.points.end());
            }
            lanes.push_back(std::move(lane));
        }
    }
}

std::vector<LaneLoop> MapData::LaneLoops() const { return BuildLaneLoops(*this); }

std::vector<Vec3> Densify(const std::vector<Vec3>& pts, float spacing, bool closed) {
    std::vector<Vec3> out;
    // A spacing that is zero, negative or not a number returns the points unchanged, which also
    // keeps the division below valid.
    if (pts.empty() || !(spacing > 0)) return pts;
    size_t segs = closed ? pts.size() : pts.size() - 1;
    for (size_t i = 0; i < segs; ++i) {
        Vec3 a = pts[i], b = pts[(i + 1) % pts.size()];
        // A 7 m segment with a spacing of 2 becomes 4 pieces of 1.75 m. The minimum of one keeps
        // the corner even when a segment has no length.
        int n = std::max(1, (int)std::ceil(glm::length(b - a) / spacing));
        // Leaves out the end point, since the next segment emits it as its start; an open line
        // gets its last point after the loop.
        for (int k = 0; k < n; ++k) out.push_back(a + (b - a) * ((float)k / n));
    }
    if (!closed) out.push_back(pts.back());
    return out;
}

// Samples the loops at short steps, marks the samples that lie in a junction or ahead of a bend,
// and places a spot a given distance before the start of such a run.
std::vector<BrakeSpot> MapData::BrakeSpots(float bendDegrees, float ahead) const {
    std::vector<BrakeSpot> out;
    const float step = 2, window = 20;
    auto loops = LaneLoops();
    for (size_t li = 0; li < loops.size(); ++li) {
        auto q = Densify(loops[li].points, step, true);
        size_t n = q.size();
        if (n < 4) continue;
        std::vector<Vec3> dir(n);
        for (size_t i = 0; i < n; ++i) dir[i] = FlatDir(q[i], q[(i + 1) % n]);
        // Ten samples. They are at most 2 m apart, so the look-ahead spans 20 m or a little less.
        int w = (int)(window / step);
        // Both start as zeros, so the junction pass sets just the hits.
        std::vector<char> junc(n), bend(n);
        for (size_t i = 0; i < n; ++i) {
            for (auto& jn : junctions)
                if (Flat(q[i], jn.position) <= jn.radius) junc[i] = 1;
            // Compares the heading here with the heading ten samples on, so a sharp corner is
            // flagged before it is reached. The clamp matters because rounding can push the dot
            // product just past 1, where acos gives NaN.
            float c = glm::clamp(glm::dot(dir[i], dir[(i + w) % n]), -1.f, 1.f);
            bend[i] = glm::degrees(std::acos(c)) > bendDegrees;
        }
        float lw = roads[loops[li].road].width / roads[loops[li].road].lanes;
        auto add = [&](size_t i, bool isJunction) {
            // The default of 15 m is 7.5 steps, which rounds to 8 samples, about 16 m.
            size_t back = (size_t)std::lround(ahead / step);
            // Steps back round the loop without going below zero in unsigned arithmetic: with n =
            // 100, i = 3 and back = 8 the result is 95.
            size_t k = (i + n - back % n) % n;
            // Within 8 m on the same loop the spot found first stays, along with its junction
            // flag.
            for (auto& s : out)
                if (s.loop == (int)li && Flat(s.position, q[k]) < 8) return;
            out.push_back({q[k], dir[k], 10, lw, isJunction, (int)li});
        };
        for (size_t i = 0; i < n; ++i) {
            // The previous sample wraps round, so a run that crosses the start of the loop yields
            // one spot, not two. A loop lying wholly inside junctions has no entry and gets none.
            size_t p = (i + n - 1) % n;
            if (junc[i] && !junc[p]) add(i, true);
            else if (bend[i] && !bend[p] && !junc[i]) add(i, false);
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------- queries

std::optional<Vec3> MapData::Point(const std::string& key) const {
    // Exact match on the key; an unknown key gives nullopt rather than an error.
    for (auto& [k, p] : points)
        if (k == key) return p;
    return std::nullopt;
}

RoadPoint MapData::NearestRoadPoint(Vec3 p) const {
    RoadPoint best;
    float bestD = std::numeric_limits<float>::max();
    for (size_t ri = 0; ri < roads.size(); ++ri) {
        const auto& r = roads[ri];
        for (size_t s = 0; s < r.SegmentCount(); ++s) {
            Vec3 a = r.points[s], b = r.points[(s + 1) % r.points.size()];
            float dx = b.x - a.x, dz = b.z - a.z, l2 = dx * dx + dz * dz;
            // Projects the query onto the segment and clamps to its ends; a segment without
            // horizontal length falls back to its start. The same fraction then interpolates the
            // height.
            float t = l2 > 0 ? glm::clamp(((p.x - a.x) * dx + (p.z - a.z) * dz) / l2, 0.f, 1.f) : 0.f;
            Vec3 c = a + (b - a) * t;
            float d = std::hypot(p.x - c.x, p.z - c.z);
            // Prefer the road whose surface holds the point, then the nearer centre line.
            float score = d - (d <= r.width / 2 ? 1e5f : 0);
            // Take a 12 m road whose centre is 5 m away and a 4 m road whose centre is 3 m away:
            // the first holds the point and scores about -99995, the second scores 3, so the first
            // wins. On a tie the earlier segment stays.
            if (score < bestD) {
                bestD = score;
                best = {true, (int)ri, (int)s, c, FlatDir(a, b), d, d <= r.width / 2};
            }
        }
    }
    return best;
}

// Roads count as strips with rounded ends, because of the clamp, so a point up to half a width
// beyond an open end is still on the road. Junction discs count too, unlike in NearestRoadPoint.
bool MapData::OnRoad(float x, float z) const {
    for (const auto& r : roads)
        for (size_t s = 0; s < r.SegmentCount(); ++s) {
            Vec3 a = r.points[s], b = r.points[(s + 1) % r.points.size()];
            float dx = b.x - a.x, dz = b.z - a.z, l2 = dx * dx + dz * dz;
            float t = l2 > 0 ? glm::clamp(((x - a.x) * dx + (z - a.z) * dz) / l2, 0.f, 1.f) : 0.f;
            if (std::hypot(x - (a.x + dx * t), z - (a.z + dz * t)) <= r.width / 2) return true;
        }
    for (const auto& j : junctions)
        if (std::hypot(x - j.position.x, z - j.position.z) <= j.radius) return true;
    return false;
}

float MapData::RoadHeightAt(float x, float z) const {
    // The sentinel means that no road or junction covers the point. Starting from 0 would hide
    // roads that lie below zero.
    float h = -std::numeric_limits<float>::max();
    for (const auto& r : roads)
        for (size_t s = 0; s < r.SegmentCount(); ++s) {
            Vec3 a = r.points[s], b = r.points[(s + 1) % r.points.size()];
            float dx = b.x - a.x, dz = b.z - a.z, l2 = dx * dx + dz * dz;
            float t = l2 > 0 ? glm::clamp(((x - a.x) * dx + (z - a.z) * dz) / l2, 0.f, 1.f) : 0.f;
            // On an 8 m road rising from (0, 0, 0) to (100, 5, 0), the point x = 40, z = 3 is
            // within 4 m of the centre and gets 0.4 of the rise, a height of 2.
            if (std::hypot(x - (a.x + dx * t), z - (a.z + dz * t)) <= r.width / 2) h = std::max(h, a.y + (b.y - a.y) * t);
        }
    for (const auto& j : junctions)
        if (std::hypot(x - j.position.x, z - j.position.z) <= j.radius) h = std::max(h, j.position.y);
    return h > -1e30f ? h : GroundHeightAt(x, z);
}

// Tests the exact outline, whereas the ground drops at grid vertices, so near a shore the two need
// not agree.
bool MapData::InWater(float x, float z) const {
    for (const auto& w : water)
        if (InPolygon(w.polygon, x, z)) return true;
    return false;
}

float MapData::GroundHeightAt(float x, float z) const {
    GroundGrid gg = Grid(ground);
    // A vertex takes the bed of the first water that contains it. Heights exist at vertices alone,
    // so the shore slopes across a cell instead of dropping straight down.
    auto vertex = [&](int i, int k) {
        float vx = ground.minX + i * gg.dx, vz = ground.minZ + k * gg.dz;
        for (const auto& w : water)
            if (InPolygon(w.polygon, vx, vz)) return w.bed;
        return ground.height;
    };
    // Positions outside the ground take the height of the nearest edge.
    float fx = glm::clamp((x - ground.minX) / gg.dx, 0.f, (float)gg.nx);
    float fz = glm::clamp((z - ground.minZ) / gg.dz, 0.f, (float)gg.nz);
    // On the far edge this stays in the last cell with a fraction of 1, so i + 1 and k + 1 remain
    // valid vertices.
    int i = std::min((int)fx, gg.nx - 1), k = std::min((int)fz, gg.nz - 1);
    float u = fx - i, v = fz - k;
    float h00 = vertex(i, k), h10 = vertex(i + 1, k), h01 = vertex(i, k + 1), h11 = vertex(i + 1, k + 1);
    // The cells are split along (i, k)-(i+1, k+1), as the ground mesh is.
    if (u >= v) return h00 + u * (h10 - h00) + v * (h11 - h10);
    // With h11 at -2 and the other corners at 0, u = 0.25 and v = 0.75 give -0.5. Both formulas
    // agree where u equals v, so the surface has no step along the diagonal.
    return h00 + v * (h01 - h00) + u * (h11 - h01);
}

}  // namespace scenes
