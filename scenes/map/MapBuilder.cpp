/*
 * Turns the data of one map into meshes, colliders and scene objects. The helpers append triangles
 * to a MeshData they are handed, so BuildMap can batch a whole kind of thing, such as the
 * buildings, into one mesh on one object. The ground and road surfaces have builders of their own
 * because BuildMap and MapData::Walkable both use them, which keeps what is drawn, what cars
 * collide with and where they may drive in agreement. Heights come from MapData::GroundHeightAt,
 * so the ground grid must keep the diagonal split that function assumes.
 */
#include "scenes/map/MapBuilder.h"
#include "scenes/map/RoadGeometry.h"
#include "platform/core/Engine.h"
#include "platform/physics/Physics.h"
#include "platform/render/Components.h"
#include <algorithm>
#include <cmath>

using namespace platform;

namespace scenes {

namespace {

// Markings must stay above the junction discs as well as the roads: road at 0, disc at 0.01, paint
// at 0.02. Equal heights would flicker.
constexpr float kMarkingLift = 0.02f;
constexpr float kJunctionLift = 0.01f;  // above crossing roads, so their surfaces do not flicker
const Color kMarkingWhite{0.95f, 0.95f, 0.92f, 1};
const Color kMarkingYellow{0.95f, 0.78f, 0.15f, 1};
const Color kTrunk{0.42f, 0.28f, 0.16f, 1};
const Color kRoof{0.55f, 0.22f, 0.16f, 1};

// A quad whose normal points along `facing` (AddQuad's normal is cross(b - a, c - a)).
void QuadFacing(MeshData& m, Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 facing, Color col) {
    // Swapping b and d reverses the winding but keeps a and c as the diagonal, so the quad covers
    // the same area and faces the other way.
    if (glm::dot(glm::cross(b - a, c - a), facing) < 0) std::swap(b, d);
    m.AddQuad(a, b, c, d, col);
}

void TriFacing(MeshData& m, Vec3 a, Vec3 b, Vec3 c, Vec3 facing, Color col, Vec2 uvScale = {0, 0}) {
    Vec3 n = glm::cross(b - a, c - a);
    if (glm::dot(n, facing) < 0) {
        std::swap(b, c);
        n = -n;
    }
    // A triangle without area has no normal, and normalising zero would put NaN into the mesh, so
    // it gets straight up.
    n = glm::length(n) > 0 ? glm::normalize(n) : Vec3(0, 1, 0);
    // Taken before the vertices are pushed, so the three indices below point at this triangle's
    // own corners. Vertices are not shared, which gives each triangle a flat normal.
    unsigned base = (unsigned)m.positions.size();
    for (Vec3 p : {a, b, c}) {
        m.positions.push_back(p);
        m.normals.push_back(n);
        m.colors.push_back(col);
        m.uvs.push_back({p.x * uvScale.x, p.z * uvScale.y});
    }
    for (unsigned i = 0; i < 3; ++i) m.indices.push_back(base + i);
}

// Sets the uvs of the quad just added.
void QuadUvs(MeshData& m, Vec2 a, Vec2 b, Vec2 c, Vec2 d) {
    // The mesh must end with a quad of four uvs; on an emptier mesh n - 4 would wrap round. The
    // arguments follow the corner order given to AddQuad.
    size_t n = m.uvs.size();
    m.uvs[n - 4] = a;
    m.uvs[n - 3] = b;
    m.uvs[n - 2] = c;
    m.uvs[n - 1] = d;
}

// Measured in the ground plane, so height plays no part, and a point exactly on the rim counts as
// inside.
bool InJunction(const MapData& map, Vec3 p) {
    for (auto& j : map.junctions)
        if (std::hypot(p.x - j.position.x, p.z - j.position.z) <= j.radius) return true;
    return false;
}

void AddRoadSurface(MeshData& m, const MapRoad& r, const std::vector<Vec3>& rights) {
    auto left = OffsetLine(r, rights, -r.width / 2), right = OffsetLine(r, rights, r.width / 2);
    float v = 0;
    for (size_t s = 0; s < r.SegmentCount(); ++s) {
        // The modulo brings the last segment of a closed road back to point 0.
        size_t i = s, k = (s + 1) % r.points.size();
        // Measured on the centre line, so both edges get the same v even in a bend. On a road 8
        // wide, a segment 20 long adds 2.5 repeats of the texture.
        float len = glm::length(r.points[k] - r.points[i]) / r.width;
        // Wound face-up (left, far left, far right, right); u runs across, v counts road widths.
        m.AddQuad(left[i], left[k], right[k], right[i], Color::White());
        QuadUvs(m, {0, v}, {0, v + len}, {1, v + len}, {1, v});
        v += len;
    }
}

void AddJunctionDisc(MeshData& m, const MapJunction& j, float lift) {
    const int seg = 20;
    Vec3 c = j.position + Vec3(0, lift, 0);
    for (int i = 0; i < seg; ++i) {
        float a0 = glm::two_pi<float>() * i / seg, a1 = glm::two_pi<float>() * (i + 1) / seg;
        Vec3 p0 = c + Vec3(std::cos(a0), 0, std::sin(a0)) * j.radius;
        Vec3 p1 = c + Vec3(std::cos(a1), 0, std::sin(a1)) * j.radius;
        // The uvs come from world x and z, one repeat per 8 units, so the texture runs on across
        // the triangles of the fan.
        TriFacing(m, c, p0, p1, Up(), Color::White(), {1 / 8.f, 1 / 8.f});
    }
}

// Vertical strips from the road edges down into the ground, so the lifted surface shows no gap.
void AddRoadSkirts(MeshData& m, const MapData& map, const MapRoad& r, const std::vector<Vec3>& rights) {
    for (float side : {-1.f, 1.f}) {
        auto edge = OffsetLine(r, rights, r.width / 2 * side);
        for (size_t s = 0; s < r.SegmentCount(); ++s) {
            size_t i = s, k = (s + 1) % r.points.size();
            Vec3 a = edge[i], b = edge[k];
            // The foot goes 0.05 below the ground at each road point, as a foot exactly at ground
            // height could still show a crack.
            Vec3 a2{a.x, map.GroundHeightAt(a.x, a.z) - 0.05f, a.z}, b2{b.x, map.GroundHeightAt(b.x, b.z) - 0.05f, b.z};
            // The outward side is taken from the centre line, because the edge itself does not
            // tell which side the road is on.
            Vec3 out = RightOf(FlatDir(r.points[i], r.points[k])) * side;
            QuadFacing(m, a, b, b2, a2, out, Color{0.55f, 0.55f, 0.55f, 1});
        }
    }
}

void AddStrip(MeshData& m, Vec3 a, Vec3 b, float width, Color col) {
    Vec3 side = RightOf(FlatDir(a, b)) * (width / 2);
    QuadFacing(m, a - side, b - side, b + side, a + side, Up(), col);
}

void AddLine(MeshData& m, const MapData& map, const MapRoad& r, const std::vector<Vec3>& rights, float offset,
             bool dashed, Color col) {
    // For a solid line the period equals the dash, so the pieces touch. It is still cut into
    // pieces of 3 so that each can be tested against the junctions, and the line breaks there
    // instead of crossing.
    const float dash = 3, period = dashed ? 6.f : 3.f, width = 0.15f;
    float s0 = 0;  // along the road, so dashes run on across the points
    auto line = OffsetLine(r, rights, offset);
    for (size_t s = 0; s < r.SegmentCount(); ++s) {
        size_t i = s, k = (s + 1) % r.points.size();
        Vec3 a = line[i] + Vec3(0, kMarkingLift, 0), b = line[k] + Vec3(0, kMarkingLift, 0);
        float len = glm::length(b - a);
        if (len <= 0) continue;
        // Starts at the last multiple of the period at or before s0, to finish a dash begun on the
        // previous segment. With period 6 and s0 = 8, d is 6 and the dash 6 to 9 leaves a piece
        // from 0 to 1 on this segment.
        for (float d = std::floor(s0 / period) * period; d < s0 + len; d += period) {
            float t0 = std::max(s0, d) - s0, t1 = std::min(s0 + len, d + dash) - s0;
            // Drops slivers, and also the dash that ended before this segment: s0 = 10 gives d = 6
            // and t1 = -1.
            if (t1 - t0 < 0.2f) continue;
            Vec3 p0 = a + (b - a) * (t0 / len), p1 = a + (b - a) * (t1 / len);
            if (InJunction(map, (p0 + p1) * 0.5f)) continue;
            AddStrip(m, p0, p1, width, col);
        }
        s0 += len;
    }
}

void AddMarkings(MeshData& m, const MapData& map, const MapRoad& r, const std::vector<Vec3>& rights) {
    float half = r.width / 2, lw = r.width / r.lanes;
    if (r.width >= 6) {
        AddLine(m, map, r, rights, -(half - 0.35f), false, kMarkingWhite);
        AddLine(m, map, r, rights, half - 0.35f, false, kMarkingWhite);
    }
    int nb = r.BackwardLanes();
    for (int b = 1; b < r.lanes; ++b) {
        // With 4 lanes on a width of 12 and 2 of them backward, the lines lie at -3, 0 and 3, and
        // the one at 0 is solid yellow. With 2 lanes the middle line stays dashed white. If no
        // lane runs backward, b never equals nb, since b starts at 1.
        bool between = b == nb;  // the line between the two directions
        bool wide = r.lanes >= 4;
        AddLine(m, map, r, rights, -half + b * lw, !(between && wide), between && wide ? kMarkingYellow : kMarkingWhite);
    }
}

// A house's walls standing on the ground, and its flat top unless a roof covers it. The faces
// nobody can see are left out: the floor lies on the ground, and a top under the roof would lie
// in the roof's underside plane, a sliver that takes a software rasteriser tens of seconds
// whenever the chase camera's eye is a hair above that plane.
void AddHouseBody(MeshData& m, Vec3 s, Color col, bool top) {
    Vec3 h{s.x * 0.5f, 0, s.z * 0.5f};
    Vec3 p[8] = {{-h.x, 0, -h.z}, {h.x, 0, -h.z}, {h.x, s.y, -h.z}, {-h.x, s.y, -h.z},
                 {-h.x, 0, h.z},  {h.x, 0, h.z},  {h.x, s.y, h.z},  {-h.x, s.y, h.z}};
    m.AddQuad(p[0], p[3], p[2], p[1], col);  // -z
    m.AddQuad(p[5], p[6], p[7], p[4], col);  // +z
    m.AddQuad(p[4], p[7], p[3], p[0], col);  // -x
    m.AddQuad(p[1], p[2], p[6], p[5], col);  // +x
    if (top) m.AddQuad(p[3], p[7], p[6], p[2], col);
}

void AddBuilding(MeshData& m, const MapBuilding& b) {
    MeshData box;
    // Buildings lower than 8 get a roof slab in place of the flat top. At height 6 the slab fills
    // 6.0 to 6.4 and juts out 0.3 on each side; a height of exactly 8 gets the flat top.
    bool roof = b.size.y < 8;
    AddHouseBody(box, b.size, b.color, !roof);
    if (roof) box.AddBox({0, b.size.y + 0.2f, 0}, {b.size.x + 0.6f, 0.4f, b.size.z + 0.6f}, kRoof);
    Quat q = Euler(0, b.yaw, 0);
    // The house was built round the origin, so it is turned first and then moved to its base.
    // Normals are directions and take the turn alone.
    for (auto& p : box.positions) p = b.base + q * p;
    for (auto& n : box.normals) n = q * n;
    m.Append(box);
}

void AddTrunk(MeshData& m, const MapTree& t) {
    // The trunk reaches 0.45 of the height while the crown starts at 0.3, so its top is hidden: a
    // tree 10 high has its trunk from 0 to 4.5 and its crown from 3 to 10.
    float h = t.height * 0.45f;
    m.AddBox(t.position + Vec3(0, h / 2, 0), {0.35f, h, 0.35f}, kTrunk);
}

void AddCrown(MeshData& m, const MapTree& t, Color col) {
    const int sides = 8;
    Vec3 apex = t.position + Vec3(0, t.height, 0);
    Vec3 base = t.position + Vec3(0, t.height * 0.3f, 0);
    for (int i = 0; i < sides; ++i) {
        float a0 = glm::two_pi<float>() * i / sides, a1 = glm::two_pi<float>() * (i + 1) / sides;
        Vec3 p0 = base + Vec3(std::cos(a0), 0, std::sin(a0)) * t.radius;
        Vec3 p1 = base + Vec3(std::cos(a1), 0, std::sin(a1)) * t.radius;
        Vec3 out = (p0 + p1) * 0.5f - base;
        // The upward part makes `facing` lean like the slope of the cone. Its length does not
        // matter, as TriFacing looks at the sign of the dot product.
        TriFacing(m, p0, p1, apex, out + Vec3(0, t.radius, 0), col);
        TriFacing(m, p0, p1, base, -Up(), col);
    }
}

// Ear clipping in the ground plane; polygons are small, so O(n^2) is fine.
std::vector<unsigned> Triangulate(const std::vector<Vec3>& p) {
    // The result holds triples of indices into `p`, and is empty for fewer than 3 points. The
    // triangles run the same way round as the polygon, so a caller that needs them face-up has to
    // turn them itself.
    std::vector<unsigned> out;
    size_t n = p.size();
    if (n < 3) return out;
    double area = 0;
    for (size_t a = 0, b = n - 1; a < n; b = a++) area += (double)p[b].x * p[a].z - (double)p[a].x * p[b].z;
    // The sum above is twice the signed area, and its sign tells which way round the polygon runs.
    // Multiplied into `cross`, it makes an outward corner positive for both directions.
    float sign = area > 0 ? 1.f : -1.f;
    auto cross = [&](unsigned a, unsigned b, unsigned c) {
        return ((p[b].x - p[a].x) * (p[c].z - p[a].z) - (p[b].z - p[a].z) * (p[c].x - p[a].x)) * sign;
    };
    auto inside = [&](unsigned a, unsigned b, unsigned c, unsigned q) {
        // A point on an edge counts as inside, so a corner that touches another vertex is not
        // clipped.
        return cross(a, b, q) >= 0 && cross(b, c, q) >= 0 && cross(c, a, q) >= 0;
    };
    std::vector<unsigned> idx(n);
    for (unsigned i = 0; i < n; ++i) idx[i] = i;
    size_t guard = 0;
    while (idx.size() > 3 && guard++ < n * n) {
        bool clipped = false;
        for (size_t i = 0; i < idx.size(); ++i) {
            unsigned a = idx[(i + idx.size() - 1) % idx.size()], b = idx[i], c = idx[(i + 1) % idx.size()];
            // An inward or straight corner cannot be an ear.
            if (cross(a, b, c) <= 0) continue;
            bool ear = true;
            for (unsigned q : idx)
                if (q != a && q != b && q != c && inside(a, b, c, q)) {
                    ear = false;
                    break;
                }
            if (!ear) continue;
            // A square 0, 1, 2, 3 clips corner 0 first, giving (3, 0, 1), and the fan below adds
            // the remaining (1, 2, 3).
            out.insert(out.end(), {a, b, c});
            idx.erase(idx.begin() + (long)i);
            clipped = true;
            break;
        }
        if (!clipped) break;  // not a simple polygon: fan the rest
    }
    // Normally three corners are left and this adds the final triangle; a polygon of 3 points
    // comes straight here.
    for (size_t i = 1; i + 1 < idx.size(); ++i) out.insert(out.end(), {idx[0], idx[i], idx[i + 1]});
    return out;
}

std::shared_ptr<Material> MakeMaterial(const std::string& name, Color col, const std::string& texture) {
    auto m = std::make_shared<Material>();
    m->name = name;
    m->color = col;
    m->mainTextureName = texture;
    return m;
}

GameObject* Child(Engine& e, const std::string& name, GameObject* parent, const std::string& tag = "") {
    GameObject* g = e.CreateObject(name, parent);
    if (!tag.empty()) g->SetTag(tag);
    return g;
}

}  // namespace

std::shared_ptr<MeshData> BuildGroundMesh(const MapData& map) {
    auto m = std::make_shared<MeshData>();
    const MapGround& g = map.ground;
    int nx = std::max(1, (int)std::ceil((g.maxX - g.minX) / g.cell));
    int nz = std::max(1, (int)std::ceil((g.maxZ - g.minZ) / g.cell));
    // The cell is shrunk so the grid ends exactly on the edges: 100 wide with cell 8 gives 13
    // columns of about 7.69. The minimum of 1 above keeps this division from being by zero.
    float dx = (g.maxX - g.minX) / nx, dz = (g.maxZ - g.minZ) / nz;
    for (int k = 0; k <= nz; ++k)
        for (int i = 0; i <= nx; ++i) {
            float x = g.minX + i * dx, z = g.minZ + k * dz;
            m->positions.push_back({x, map.GroundHeightAt(x, z), z});
            m->uvs.push_back({x / 8, z / 8});
            m->colors.push_back(Color::White());
        }
    // Must match the push order above: rows along x, each of nx + 1 vertices, one more than the
    // cells.
    auto at = [&](int i, int k) { return (unsigned)(k * (nx + 1) + i); };
    // Split along (i, k)-(i+1, k+1), as MapData::GroundHeightAt assumes; both wound face-up.
    for (int k = 0; k < nz; ++k)
        for (int i = 0; i < nx; ++i)
            m->indices.insert(m->indices.end(),
                              {at(i, k), at(i, k + 1), at(i + 1, k + 1), at(i, k), at(i + 1, k + 1), at(i + 1, k)});
    m->RecalculateNormals();
    return m;
}

std::shared_ptr<MeshData> BuildRoadSurfaceMesh(const MapData& map) {
    auto m = std::make_shared<MeshData>();
    for (const auto& r : map.roads) AddRoadSurface(*m, r, MitredRights(r));
    for (const auto& j : map.junctions) AddJunctionDisc(*m, j, kJunctionLift);
    ++m->version;
    return m;
}

WalkableMesh MapData::Walkable() const {
    WalkableMesh w;
    auto ground = BuildGroundMesh(*this);
    w.positions = ground->positions;
    for (size_t t = 0; t + 2 < ground->indices.size(); t += 3) {
        bool wet = false;
        // One low corner is enough to drop the triangle, so the banks go too. The 0.01 keeps
        // rounding on level ground from counting as a lake.
        for (int k = 0; k < 3; ++k) wet |= ground->positions[ground->indices[t + k]].y < this->ground.height - 0.01f;
        if (wet) continue;  // lake beds are not for driving
        w.indices.insert(w.indices.end(), ground->indices.begin() + (long)t, ground->indices.begin() + (long)t + 3);
    }
    auto roadsMesh = BuildRoadSurfaceMesh(*this);
    // The road vertices follow the ground's, so their indices shift: after 500 ground vertices,
    // road index 3 becomes 503. The wet test does not apply to them, so a road over a lake bed
    // stays drivable.
    unsigned base = (unsigned)w.positions.size();
    w.positions.insert(w.positions.end(), roadsMesh->positions.begin(), roadsMesh->positions.end());
    for (unsigned i : roadsMesh->indices) w.indices.push_back(base + i);
    return w;
}

BuiltMap BuildMap(Engine& e, const MapData& map) {
    BuiltMap out;
    // The root and the group objects keep their default transforms, because the batched vertices
    // are already in world coordinates; moving one would shift its mesh a second time.
    out.root = e.CreateObject("Map");

    // Ground
    out.ground = Child(e, "Ground", out.root, "Terrain");
    auto groundMesh = BuildGroundMesh(map);
    auto* gr = out.ground->AddComponent<MeshRenderer>();
    gr->mesh = groundMesh;
    gr->material = MakeMaterial("Ground", map.ground.color, map.ground.texture);
    gr->castShadows = false;
    out.ground->AddComponent<MeshCollider>()->mesh = groundMesh;

    // Roads: the collider takes the surface only; the skirts are for looks.
    out.roads = Child(e, "Roads", out.root, "Terrain");
    auto surface = BuildRoadSurfaceMesh(map);
    auto roadLook = std::make_shared<MeshData>();
    // A copy, since the skirts are added to it while `surface` goes to the collider unchanged.
    roadLook->Append(*surface);
    auto markings = std::make_shared<MeshData>();
    for (const auto& r : map.roads) {
        auto rights = MitredRights(r);
        AddRoadSkirts(*roadLook, map, r, rights);
        AddMarkings(*markings, map, r, rights);
    }
    auto* rr = out.roads->AddComponent<MeshRenderer>();
    rr->mesh = roadLook;
    rr->material = MakeMaterial("Road", Color::White(), "asphalt");
    rr->castShadows = false;
    out.roads->AddComponent<MeshCollider>()->mesh = surface;

    out.markings = Child(e, "RoadMarkings", out.root);
    auto* mr = out.markings->AddComponent<MeshRenderer>();
    mr->mesh = markings;
    mr->material = MakeMaterial("RoadMarkings", Color::White(), "");
    mr->castShadows = false;

    // Buildings: one batched mesh, one box collider each.
    out.buildings = Child(e, "Buildings", out.root);
    auto bmesh = std::make_shared<MeshData>();
    for (size_t i = 0; i < map.buildings.size(); ++i) {
        const auto& b = map.buildings[i];
        AddBuilding(*bmesh, b);
        GameObject* c = Child(e, "Building " + std::to_string(i), out.buildings);
        // A box collider is centred on its object, while `base` is at the foot: base height 2 and
        // size 6 put the centre at 5. Position and yaw must match AddBuilding, or cars would hit
        // air.
        c->transform().SetPosition(b.base + Vec3(0, b.size.y / 2, 0));
        c->transform().SetRotation(Euler(0, b.yaw, 0));
        c->AddComponent<BoxCollider>()->size = b.size;
    }
    auto* br = out.buildings->AddComponent<MeshRenderer>();
    br->mesh = bmesh;
    br->material = MakeMaterial("Buildings", Color::White(), "");

    // Trees: trunks block cars, crowns do not.
    out.trees = Child(e, "Trees", out.root);
    auto tmesh = std::make_shared<MeshData>();
    auto trunks = std::make_shared<MeshData>();
    for (size_t i = 0; i < map.trees.size(); ++i) {
        const auto& t = map.trees[i];
        AddTrunk(*trunks, t);
        // A fixed pattern, so the map looks the same on each load: trees 0, 1 and 2 get 0, 4 and 8
        // from the remainder, hence shades 0.75, 0.85 and 0.95. It repeats after 11 trees.
        float shade = 0.75f + 0.25f * (float)((i * 37) % 11) / 10.f;
        AddCrown(*tmesh, t, Color{0.16f * shade, 0.45f * shade, 0.14f * shade, 1});
    }
    tmesh->Append(*trunks);
    auto* tr = out.trees->AddComponent<MeshRenderer>();
    tr->mesh = tmesh;
    tr->material = MakeMaterial("Trees", Color::White(), "");
    // Tests the trunks and not the tree mesh, so a map without trees gets no collider on an empty
    // mesh.
    if (!trunks->positions.empty()) out.trees->AddComponent<MeshCollider>()->mesh = trunks;

    // Water: looks only; what happens in it is the game's business.
    if (!map.water.empty()) {
        out.water = Child(e, "Water", out.root);
        auto wmesh = std::make_shared<MeshData>();
        for (const auto& w : map.water) {
            unsigned base = (unsigned)wmesh->positions.size();
            for (Vec3 p : w.polygon) {
                // The surface is flat at `level`; the heights of the polygon's points are not
                // used.
                wmesh->positions.push_back({p.x, w.level, p.z});
                wmesh->normals.push_back(Up());
                wmesh->uvs.push_back({p.x / 10, p.z / 10});
                wmesh->colors.push_back(Color::White());
            }
            auto tris = Triangulate(w.polygon);
            for (size_t t = 0; t + 2 < tris.size(); t += 3) {
                unsigned a = tris[t], b = tris[t + 1], c = tris[t + 2];
                Vec3 n = glm::cross(w.polygon[b] - w.polygon[a], w.polygon[c] - w.polygon[a]);
                // Triangulate follows the polygon's direction, which may be either, so each
                // triangle is turned to face up here.
                if (n.y < 0) std::swap(b, c);
                wmesh->indices.insert(wmesh->indices.end(), {base + a, base + b, base + c});
            }
        }
        ++wmesh->version;
        auto* wr = out.water->AddComponent<MeshRenderer>();
        wr->mesh = wmesh;
        // One mesh has one material, so the first water's colour and texture serve them all. An
        // opaque colour is made half transparent, while an alpha below 1 from the map is kept.
        Color wc = map.water.front().color;
        if (wc.a >= 1) wc.a = 0.5f;
        wr->material = MakeMaterial("Water", wc, map.water.front().texture);
        wr->material->transparent = true;
        wr->castShadows = false;
    }

    out.light = Child(e, "Directional Light", out.root);
    out.light->transform().SetEulerAngles({50, -30, 0});
    out.light->AddComponent<Light>();
    return out;
}

}  // namespace scenes
