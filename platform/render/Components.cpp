/*
 * Builds mesh geometry and enters renderers, cameras and lights into the renderer's lists as they
 * are enabled and disabled. Vertex data lies in parallel arrays that the indices address by
 * position, so additions must keep the arrays in step. Each mesh edit here also raises version,
 * which is how a mesh collider's signature reflects a change.
 */
#include "platform/render/Components.h"
#include "platform/render/Renderer.h"

namespace platform {

void MeshData::AddQuad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, Color col) {
    unsigned base = (unsigned)positions.size();
    // The order of a, b, c decides which way the face points, and the three must not lie on one
    // line.
    Vec3 n = glm::normalize(glm::cross(b - a, c - a));
    for (Vec3 p : {a, b, c, d}) {
        positions.push_back(p);
        normals.push_back(n);
        colors.push_back(col);
    }
    uvs.push_back({0, 0});
    uvs.push_back({1, 0});
    uvs.push_back({1, 1});
    uvs.push_back({0, 1});
    // Splits along the a-c diagonal: with 8 vertices already present, this adds 8, 9, 10 and 8,
    // 10, 11.
    for (unsigned i : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(base + i);
    ++version;
}

void MeshData::AddBox(Vec3 c, Vec3 s, Color col) {
    Vec3 h = s * 0.5f;
    Vec3 p[8] = {{c.x - h.x, c.y - h.y, c.z - h.z}, {c.x + h.x, c.y - h.y, c.z - h.z}, {c.x + h.x, c.y + h.y, c.z - h.z},
                 {c.x - h.x, c.y + h.y, c.z - h.z}, {c.x - h.x, c.y - h.y, c.z + h.z}, {c.x + h.x, c.y - h.y, c.z + h.z},
                 {c.x + h.x, c.y + h.y, c.z + h.z}, {c.x - h.x, c.y + h.y, c.z + h.z}};
    // Corners are ordered so that each normal points outwards for positive sizes. Faces share no
    // vertices, which keeps the edges hard: 24 vertices per box.
    AddQuad(p[0], p[3], p[2], p[1], col);  // -z
    AddQuad(p[5], p[6], p[7], p[4], col);  // +z
    AddQuad(p[4], p[7], p[3], p[0], col);  // -x
    AddQuad(p[1], p[2], p[6], p[5], col);  // +x
    AddQuad(p[3], p[7], p[6], p[2], col);  // +y
    AddQuad(p[4], p[0], p[1], p[5], col);  // -y
}

void MeshData::Append(const MeshData& o) {
    // Taken before the insert, since the other mesh's indices count from its own start: after 4
    // existing vertices, its index 2 becomes 6.
    unsigned base = (unsigned)positions.size();
    positions.insert(positions.end(), o.positions.begin(), o.positions.end());
    normals.insert(normals.end(), o.normals.begin(), o.normals.end());
    uvs.insert(uvs.end(), o.uvs.begin(), o.uvs.end());
    colors.insert(colors.end(), o.colors.begin(), o.colors.end());
    for (unsigned i : o.indices) indices.push_back(base + i);
    ++version;
}

void MeshData::RecalculateNormals() {
    normals.assign(positions.size(), Vec3(0));
    for (size_t i = 0; i + 2 < indices.size(); i += 3) {
        Vec3 a = positions[indices[i]], b = positions[indices[i + 1]], c = positions[indices[i + 2]];
        Vec3 n = glm::cross(b - a, c - a);
        // The cross product is left unnormalized, its length being twice the triangle's area, so
        // larger triangles weigh more in a shared vertex's normal.
        for (int k = 0; k < 3; ++k) normals[indices[i + k]] += n;
    }
    // A vertex with no usable triangle has a zero sum, which cannot be normalized, so it gets
    // straight up.
    for (auto& n : normals) n = glm::length(n) > 0 ? glm::normalize(n) : Vec3(0, 1, 0);
    ++version;
}

namespace {
// The renderer, when there is a window, keeps lists of what it draws.
template <class T>
void TrackInRenderer(T* c, bool on) {
    // Without a renderer service this does nothing.
    if (auto* r = c->engine().template GetService<Renderer>()) r->Track(c, on);
}
}  // namespace

void MeshRenderer::OnEnable() { TrackInRenderer(this, true); }
void MeshRenderer::OnDisable() { TrackInRenderer(this, false); }
void Camera::OnEnable() { TrackInRenderer(this, true); }
void Camera::OnDisable() { TrackInRenderer(this, false); }
void Light::OnEnable() { TrackInRenderer(this, true); }
void Light::OnDisable() { TrackInRenderer(this, false); }
void LineRenderer::OnEnable() { TrackInRenderer(this, true); }
void LineRenderer::OnDisable() { TrackInRenderer(this, false); }

bool IsShaderSupported(const std::string& shader) {
    // Names must match exactly, including case.
    return shader == "Standard" || shader == "Unlit" || shader == "Fur/FurAttributesShader";
}

}  // namespace platform
