// The player's police cars, one template per garage car index.
#include "missions/LoseMenu.h"
#include "platform/audio/Audio.h"
#include "platform/net/NetworkView.h"
#include "platform/physics/Physics.h"
#include "platform/render/Components.h"
#include "platform/vehicle/VehicleController.h"
#include "scenes/CarParts.h"
#include "scenes/Scenes.h"
#include "garage/SkinLiveryManager.h"
#include "vehicle/ChaseCamera.h"
#include "vehicle/LampCarManager.h"
#include "vehicle/LineToTarget.h"
#include "vehicle/VehicleNetwork.h"
#include "vehicle/VehicleStandardInput.h"

using namespace platform;

namespace scenes {

namespace {

// The direction arrow is put on this layer and the chase camera masks it out; both must use the
// same number, or the arrow would show in the chase view.
constexpr int kMinimapLayer = 8;

// What differs between the cars; BuildCar gives them all the same geometry and components.
struct CarLook {
    const char* name;
    Color body;
    Color stripe;
};

// Car index i of the garage is template kCars[i].
const CarLook kCars[] = {
    {"MobilPolisi", {0.95f, 0.95f, 0.97f, 1}, {0.1f, 0.2f, 0.6f, 1}},
    {"MobilPolisiHitam", {0.12f, 0.12f, 0.14f, 1}, {0.9f, 0.9f, 0.9f, 1}},
    {"MobilPatroliBiru", {0.15f, 0.3f, 0.75f, 1}, {0.95f, 0.95f, 0.95f, 1}},
    {"MobilPatroliKuning", {0.95f, 0.78f, 0.15f, 1}, {0.1f, 0.1f, 0.1f, 1}},
    {"MobilPolisiSport", {0.85f, 0.1f, 0.1f, 1}, {0.95f, 0.95f, 0.95f, 1}},
};

// The colour is on the vertices; an emissive part carries it on its material too, while others get
// a white one.
GameObject* Part(Engine& e, GameObject* parent, const char* name, Vec3 center, Vec3 size, Color c, bool emissive = false) {
    return &BoxPart(e, parent, name, center, size, c, MakeMaterial(emissive ? c : Color::White(), emissive))->gameObject();
}

GameObject* Lamp(Engine& e, GameObject* parent, const char* name, Vec3 center, Vec3 size, Color c) {
    auto* g = Part(e, parent, name, center, size, c, true);
    g->SetActive(false);  // a lamp is lit by showing it
    return g;
}

// The body of a car; returns the chassis, which wears the livery.
GameObject* Body(Engine& e, GameObject* model, const CarLook& look) {
    auto* chassis = Part(e, model, "Chassis", {0, 0.3f, 0}, {1.8f, 0.7f, 4.2f}, look.body);
    Part(e, model, "Cabin", {0, 0.9f, -0.2f}, {1.6f, 0.55f, 2.2f}, {0.15f, 0.2f, 0.3f, 1});
    // At 1.82 wide against the chassis's 1.8, the stripe stands out 0.01 on each side instead of
    // sharing its surface.
    Part(e, model, "Stripe", {0, 0.36f, 0}, {1.82f, 0.18f, 3.0f}, look.stripe);
    Part(e, model, "LightBar", {0, 1.22f, -0.2f}, {1.2f, 0.12f, 0.3f}, {0.2f, 0.2f, 0.22f, 1});
    return chassis;
}

// Assembles a drivable car in dependency order: wheels before the controller that points to them,
// the controller before the input that targets it, the input before the lamps that target it. Keep
// that order, as each step uses the pointer made by the one before.
GameObject* BuildCar(Engine& e, const CarLook& look) {
    auto* car = e.CreateObject(look.name);
    car->SetTag("PlayerMain");
    auto* rb = car->AddComponent<Rigidbody>();
    rb->mass = 1400;
    rb->centerOfMass = {0, 0.05f, 0};

    auto* body = e.CreateObject("Body", car);
    body->SetTag("Player");
    auto* box = body->AddComponent<BoxCollider>();
    box->center = {0, 0.35f, 0};
    // Spans y -0.15 to 0.85, so the cabin roof at 1.175 and the light bar rise above the collider.
    box->size = {1.8f, 1.0f, 4.2f};
    box->friction = 0.5f;
    auto* look3d = e.CreateObject("Model", car);
    Body(e, look3d, look)->AddComponent<LiveryMobil>();

    auto wheels = AddWheels(e, car, 0.8f, 1.3f, 0.35f, [&](GameObject& wheel, WheelCollider*) {
        // The 0.7 height and length are twice the 0.35 wheel radius; change them together.
        Part(e, &wheel, "Tyre", {0, 0, 0}, {0.25f, 0.7f, 0.7f}, {0.08f, 0.08f, 0.08f, 1});
    });
    auto* vc = car->AddComponent<VehicleController>();
    vc->wheelFL = wheels[0];
    vc->wheelFR = wheels[1];
    vc->wheelRL = wheels[2];
    vc->wheelRR = wheels[3];
    auto* input = car->AddComponent<VehicleStandardInput>();
    input->target = vc;

    auto* lamps = car->AddComponent<LampCarManager>();
    lamps->target = input;
    lamps->m_lampBrake = Lamp(e, car, "LampBrake", {0, 0.45f, -2.12f}, {1.4f, 0.14f, 0.05f}, {1, 0.05f, 0.05f, 1});
    // Each turn signal lights front and rear: the chase camera sees only the back of the car.
    for (float side : {-1.f, 1.f}) {
        auto* sein = Lamp(e, car, side < 0 ? "LampSeinKiri" : "LampSeinKanan", {side * 0.8f, 0.45f, 2.12f}, {0.2f, 0.14f, 0.05f},
                          {1, 0.65f, 0, 1});
        // A child of the front signal, so showing that lamp shows this one too. Made with Part,
        // not Lamp, because its own active flag must stay on. Part centres are mesh offsets, so
        // both boxes are given in car coordinates.
        Part(e, sein, "Belakang", {side * 0.8f, 0.45f, -2.13f}, {0.2f, 0.18f, 0.05f}, {1, 0.65f, 0, 1}, true);
        (side < 0 ? lamps->m_lampSeinKiri : lamps->m_lampSeinKanan) = sein;
    }
    lamps->m_lampsirinekiri = Lamp(e, car, "LampSirineKiri", {-0.35f, 1.32f, -0.2f}, {0.5f, 0.12f, 0.3f}, {1, 0.05f, 0.05f, 1});
    lamps->m_lampsirinekanan = Lamp(e, car, "LampSirineKanan", {0.35f, 1.32f, -0.2f}, {0.5f, 0.12f, 0.3f}, {0.1f, 0.3f, 1, 1});

    auto* net = car->AddComponent<VehicleNetwork>();
    auto* cam = e.CreateObject("CarCamera", car);
    cam->transform().SetLocalPosition({0, 3.2f, -8});
    cam->transform().SetLocalEulerAngles({12, 0, 0});
    cam->AddComponent<ChaseCamera>()->offset = {0, 3.2f, -8};
    auto* c = cam->AddComponent<Camera>();
    c->depth = 1;
    c->fieldOfView = 62;
    cam->AddComponent<BloomEffect>();
    net->carCameraObject = cam;
    auto* mini = e.CreateObject("CameraMinimap", car);
    mini->transform().SetLocalPosition({0, 60, 0});
    // Pitched 90 degrees from 60 above, it looks straight down on the car.
    mini->transform().SetLocalEulerAngles({90, 0, 0});
    auto* mc = mini->AddComponent<Camera>();
    mc->depth = 2;
    mc->orthographic = true;
    mc->orthographicSize = 60;
    mc->viewport = {0.015f, 0.47f, 0.17f, 0.26f};
    net->cameraminimap = mini;
    // The arrow is only for the minimap.
    auto* arrow = Part(e, car, "PanahLocal", {0, 4, 0}, {2.5f, 0.2f, 4}, {0.1f, 0.9f, 0.2f, 1}, true);
    arrow->layer = kMinimapLayer;
    arrow->GetComponent<MeshRenderer>()->castShadows = false;
    net->panahLocal = arrow;
    // 1 << 8 is 256; inverted, it clears just that bit and leaves the other layers visible.
    c->cullingMask = ~(1 << kMinimapLayer);

    car->AddComponent<CarReSpawn>();
    // The guide line to the mission's goal.
    auto* line = car->AddComponent<LineRenderer>();
    line->width = 0.35f;
    line->color = {1, 0.85f, 0.1f, 0.9f};
    car->AddComponent<LineToTarget>();

    auto* view = car->AddComponent<NetworkView>();
    view->observed.push_back(net);
    return car;
}

}  // namespace

std::vector<std::string> CarTemplateNames() {
    std::vector<std::string> out;
    // Order matters: position i in the result is garage car index i.
    for (auto& c : kCars) out.push_back(c.name);
    return out;
}

// Builds the car for show, with body and tyres but no physics, input, cameras or network view.
// index must be 0 to 4, the entries of kCars.
GameObject* BuildCarModel(Engine& e, int index, GameObject* parent) {
    const CarLook& look = kCars[index];
    auto* model = e.CreateObject(look.name, parent);
    // Standing on the ground: the wheel centres sit a tyre radius up.
    auto* raised = e.CreateObject("Model", model);
    raised->transform().SetLocalPosition({0, 0.35f, 0});
    Body(e, raised, look);
    // The same 0.8 and 1.3 as in BuildCar keep the shown wheels where the driven car has them.
    for (int i = 0; i < 4; ++i) Part(e, raised, "Tyre", WheelOffset(i, 0.8f, 1.3f), {0.25f, 0.7f, 0.7f}, {0.08f, 0.08f, 0.08f, 1});
    return model;
}

void RegisterTemplates(Engine& e) {
    for (auto& look : kCars) {
        // The builder captures its own copy, so it does not depend on the loop's reference.
        CarLook l = look;
        e.RegisterTemplate(l.name, [l](Engine& en) { return BuildCar(en, l); });
    }
}

}  // namespace scenes
