/*
 * Builds box-shaped parts and wheel sets for cars. TintedBox and PaintedBox both end in BoxPart
 * and differ in whether the material or the vertices carry the colour. AddWheels creates a
 * collider object per slot and leaves its visual to the caller's callback, for which AddAiTyre
 * provides a ready step.
 */
#include "scenes/CarParts.h"
#include "ai/AiWheel.h"
#include "platform/core/Engine.h"
#include "platform/physics/Physics.h"
#include "platform/render/Components.h"

using namespace platform;

namespace scenes {

namespace {

const char* const kWheelNames[4] = {"WheelFL", "WheelFR", "WheelRL", "WheelRR"};
const Color kTyre{0.08f, 0.08f, 0.08f, 1};

}  // namespace

// Each call makes a new material, so changing one part's material leaves the others as they are.
std::shared_ptr<Material> MakeMaterial(Color c, bool emissive, bool transparent) {
    auto m = std::make_shared<Material>();
    m->color = c;
    m->emissive = emissive;
    m->transparent = transparent;
    return m;
}

MeshRenderer* BoxPart(Engine& e, GameObject* parent, const std::string& name, Vec3 center, Vec3 size, Color vertexColor,
                      std::shared_ptr<Material> material) {
    auto* g = e.CreateObject(name, parent);
    auto* mr = g->AddComponent<MeshRenderer>();
    mr->mesh = std::make_shared<MeshData>();
    // The centre goes into the mesh; the object itself is given no position of its own.
    mr->mesh->AddBox(center, size, vertexColor);
    mr->material = std::move(material);
    return mr;
}

MeshRenderer* TintedBox(Engine& e, GameObject* parent, const std::string& name, Vec3 center, Vec3 size, Color c,
                        bool emissive, bool transparent) {
    return BoxPart(e, parent, name, center, size, Color::White(), MakeMaterial(c, emissive, transparent));
}

MeshRenderer* PaintedBox(Engine& e, GameObject* parent, const std::string& name, Vec3 center, Vec3 size, Color c,
                         bool emissive) {
    return BoxPart(e, parent, name, center, size, c, MakeMaterial(Color::White(), emissive));
}

// Even slots are left, the first two front: slot 2 with x 0.8 and z 1.3 gives (-0.8, 0, -1.3).
Vec3 WheelOffset(int i, float x, float z) { return {i % 2 == 0 ? -x : x, 0, i < 2 ? z : -z}; }

std::array<WheelCollider*, 4> AddWheels(Engine& e, GameObject* car, float x, float z, float radius,
                                        const std::function<void(GameObject&, WheelCollider*)>& tyre) {
    std::array<WheelCollider*, 4> wheels{};
    for (int i = 0; i < 4; ++i) {
        auto* g = e.CreateObject(kWheelNames[i], car);
        g->transform().SetLocalPosition(WheelOffset(i, x, z));
        auto* w = g->AddComponent<WheelCollider>();
        w->radius = radius;
        w->suspensionDistance = 0.3f;
        w->mass = 20;
        wheels[i] = w;
        // Called last, so the callback gets a placed object and a configured collider; an empty
        // function would throw.
        tyre(*g, w);
    }
    return wheels;
}

void AddAiTyre(Engine& e, GameObject& wheel, WheelCollider* w, Vec3 size) {
    auto* tyre = TintedBox(e, &wheel, "Tyre", {0, 0, 0}, size, kTyre);
    tyre->gameObject().AddComponent<AiWheel>()->wheelC = w;
}

}  // namespace scenes
