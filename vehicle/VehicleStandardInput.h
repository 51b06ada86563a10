/*
 * Holds the axis names, the pedal mode and the last computed inputs of a car. FixedUpdate
 * refreshes the inputs only while IsControlable is set, and LampCarManager reads m_brakeOn for the
 * brake lamp.
 */
#pragma once
#include "platform/core/Engine.h"
#include "platform/input/KeyCode.h"
#include "platform/vehicle/VehicleController.h"

// SingleAxis splits one axis by its sign into throttle and brake; SeparateAxes reads one axis for
// each.
enum class ThrottleAndBrakeInput { SingleAxis = 0, SeparateAxes = 1 };

// Turns the touch controls into the car controller's steering, throttle, brake and handbrake
// once per physics step, and keeps the controllable and brake-lamp flags.
class VehicleStandardInput : public platform::Behaviour {
    PATROLI_BEHAVIOUR(VehicleStandardInput)
public:
    platform::Handle<platform::VehicleController> target;
    bool continuousForwardAndReverse = true;
    ThrottleAndBrakeInput throttleAndBrakeInput = ThrottleAndBrakeInput::SingleAxis;
    std::string steerAxis = "Horizontal";
    std::string throttleAndBrakeAxis = "Vertical";
    std::string throttleAxis = "Fire2";
    std::string brakeAxis = "Fire3";
    std::string handbrakeAxis = "Jump";
    platform::KeyCode resetVehicleKey = platform::KeyCode::Return;

    float Steer = 0;
    // Runs from -1 to 1, negative when the car is driven backwards; Brake and HandBrake stay
    // within 0 to 1.
    float Throttle = 0;
    float Brake = 0;
    float HandBrake = 0;
    // Off until VehicleNetwork sets it for the owner's car; it clears it on replicas.
    bool IsControlable = false;
    // Set in Update and cleared by the physics step that performs the reset.
    bool m_doReset = false;
    bool m_brakeOn = false;

    void OnEnable() override;
    void Update() override;
    void FixedUpdate() override;
    void MoveCar(float steerInput, float throttleInput, float brakeInput, float handbrakeInput);
    PATROLI_FIELDS(target, continuousForwardAndReverse, throttleAndBrakeInput, steerAxis,
                   throttleAndBrakeAxis, throttleAxis, brakeAxis, handbrakeAxis, resetVehicleKey, Steer,
                   Throttle, Brake, HandBrake, IsControlable, m_doReset, m_brakeOn)
};
