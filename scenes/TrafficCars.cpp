#include "scenes/TrafficCars.h"
#include "ai/AICar.h"
#include "platform/core/Engine.h"
#include "platform/physics/Physics.h"
#include "platform/render/Components.h"
#include "scenes/CarParts.h"

using namespace platform;

namespace scenes {

namespace {

struct TrafficLook {
    const char* name;
    Color body;
};

const TrafficLook kLooks[] = {
    {"MobilAI_Merah", {0.75f, 0.12f, 0.1f, 1}},  {"MobilAI_Biru", {0.15f, 0.3f, 0.7f, 1}},
    {"MobilAI_Hijau", {0.2f, 0.55f, 0.25f, 1}},  {"MobilAI_Putih", {0.92f, 0.92f, 0.9f, 1}},
    {"MobilAI_Abu", {0.45f, 0.47f, 0.5f, 1}},
};

}  // namespace

const std::vector<std::string>& TrafficCarTemplateNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (auto& l : kLooks) n.push_back(l.name);
        return n;
    }();
    return names;
}

GameObject* BuildTrafficCar(Engine& e, const std::string& name, Color bodyColor) {
    e.BeginBuild();
    auto* car = e.CreateObject(name);
    car->SetTag("AI");  // the body collider sits on the root: sectors and sensors see "AI"
    auto* rb = car->AddComponent<Rigidbody>();
    rb->mass = 1000;
    // Linear drag stands in for air resistance and holds the car near town speed (about 28 km/h)
    // whatever limit a brake sector leaves it with.
    rb->drag = 0.15f;
    auto* box = car->AddComponent<BoxCollider>();
    box->center = {0, 0.45f, 0};
    box->size = {1.8f, 1.1f, 4.2f};
    box->friction = 0.5f;

    auto* model = e.CreateObject("Model", car);
    TintedBox(e, model, "Chassis", {0, 0.35f, 0}, {1.8f, 0.7f, 4.2f}, bodyColor);
    TintedBox(e, model, "Cabin", {0, 0.95f, -0.3f}, {1.6f, 0.55f, 2.2f}, {0.15f, 0.2f, 0.3f, 1});
    auto* lamp = TintedBox(e, model, "BrakeLight", {0, 0.5f, -2.12f}, {1.4f, 0.14f, 0.05f}, {0.35f, 0.05f, 0.05f, 1});

    auto* ai = car->AddComponent<AICar>();
    ai->breakingMesh = lamp;
    ai->idleBreakLight = lamp->material;
    ai->activeBreakLight = MakeMaterial({1, 0.08f, 0.05f, 1}, true);
    // Tuning for this body: sensors just clear of the bumpers and the flanks, torques for a
    // 1000 kg car on the engine's tyres. The brake has to beat the motor, which keeps pulling
    // while the sensors brake. The rays reach as far as the car needs to stop from its cruising
    // speed (about 5 m at 8 m/s) and no farther, so on a bend they do not sweep the oncoming
    // lane; the angled ones stay inside the car's own lane. Avoidance steers only gently: a car
    // that swerves while braking loses sight of what it brakes for and runs into it.
    ai->maxTorque = 300;
    ai->maxTorqueAvoid = 360;
    ai->decellarationSpeed = 1100;
    ai->distFromPath = 6;
    // With the waypoint about 7 m ahead this steers along the arc through it (2 x wheelbase / lookahead).
    ai->maxSteer = 40;
    ai->sensorLength = 8;
    ai->frontSensorStartPoint = 2.3f;
    ai->frontSensorSideDist = 0.8f;
    ai->frontSensorsAngle = 6;
    ai->sidewaySensorLength = 1.8f;
    ai->backSensorStartPoint = -2.3f;
    ai->backSensorSideDist = 0.8f;
    ai->avoidSpeed = 1.5f;
    ai->topspeedidle = 25;  // about 26 km/h until a brake sector lets the car run to its drag limit
    ai->centerOfMass = {0, 0.1f, 0};

    auto wheels = AddWheels(e, car, 0.8f, 1.3f, 0.35f,
                            [&](GameObject& wheel, WheelCollider* w) { AddAiTyre(e, wheel, w, {0.25f, 0.7f, 0.7f}); });
    ai->wheelFL = wheels[0];
    ai->wheelFR = wheels[1];
    ai->wheelRL = wheels[2];
    ai->wheelRR = wheels[3];
    e.EndBuild();
    return car;
}

void RegisterTrafficCars(Engine& e) {
    for (auto& l : kLooks) {
        if (e.HasTemplate(l.name)) continue;
        TrafficLook look = l;
        e.RegisterTemplate(look.name, [look](Engine& en) { return BuildTrafficCar(en, look.name, look.body); });
    }
}

}  // namespace scenes
