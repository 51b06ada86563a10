/*
 * Builds a drivable car as a small object tree between BeginBuild and EndBuild: a root with the
 * rigid body, box and controller, and four child wheels placed from the spec. The wheel array
 * carries the colliders from the loop to the controller's handles, so the slot table and the
 * assignments after the loop must keep the same order.
 */
#include "platform/vehicle/TestCar.h"
#include "platform/core/GameObject.h"

namespace platform {

GameObject* BuildTestCar(Engine& engine, Vec3 pos, Quat rot, const TestCarSpec& spec) {
    engine.BeginBuild();
    GameObject* car = engine.CreateObject("Car");
    car->transform().SetPositionAndRotation(pos, rot);
    auto* rb = car->AddComponent<Rigidbody>();
    rb->mass = spec.mass;
    rb->centerOfMass = spec.centerOfMass;
    rb->angularDrag = 0.05f;
    auto* box = car->AddComponent<BoxCollider>();
    box->center = spec.bodyCenter;
    box->size = spec.bodySize;
    box->friction = 0.5f;
    struct Slot {
        const char* name;
        float x, z;
    };
    // Negative x is left and positive z is front, the signs FindWheels also goes by. The default
    // spec puts WheelFL at (-0.8, 0, 1.3).
    const Slot slots[] = {{"WheelFL", -spec.halfTrack, spec.halfWheelbase},
                          {"WheelFR", spec.halfTrack, spec.halfWheelbase},
                          {"WheelRL", -spec.halfTrack, -spec.halfWheelbase},
                          {"WheelRR", spec.halfTrack, -spec.halfWheelbase}};
    WheelCollider* wheels[4];
    for (int i = 0; i < 4; ++i) {
        GameObject* g = engine.CreateObject(slots[i].name, car);
        g->transform().SetLocalPosition(Vec3(slots[i].x, 0, slots[i].z));
        auto* w = g->AddComponent<WheelCollider>();
        w->radius = spec.wheelRadius;
        w->suspensionDistance = spec.suspensionDistance;
        w->mass = 20;
        wheels[i] = w;
    }
    auto* vc = car->AddComponent<VehicleController>();
    vc->wheelFL = wheels[0];
    vc->wheelFR = wheels[1];
    vc->wheelRL = wheels[2];
    vc->wheelRR = wheels[3];
    engine.EndBuild();
    return car;
}

}  // namespace platform
