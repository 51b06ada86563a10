/*
 * Update catches the reset key, and FixedUpdate reads the axes, settles what the pedals mean and
 * hands the result to the controller through MoveCar. The reset waits in m_doReset because a key
 * press lasts one frame, and a frame may pass without a physics step.
 */
#include "vehicle/VehicleStandardInput.h"
#include "platform/core/Statics.h"

using namespace platform;

void VehicleStandardInput::OnEnable() {
    if (!target) target = GetComponent<VehicleController>();
}

void VehicleStandardInput::Update() {
    if (target && Keys::GetKeyDown(resetVehicleKey)) m_doReset = true;
}

void VehicleStandardInput::FixedUpdate() {
    if (!target) return;
    // The axes are not read here; the stored inputs, zero at first, are passed on unchanged.
    if (!IsControlable) {
        MoveCar(Steer, Throttle, Brake, HandBrake);
        return;
    }
    Steer = Clamp(Keys::GetAxis(steerAxis), -1, 1);
    HandBrake = Clamp(Keys::GetAxis(handbrakeAxis), 0, 1);

    float throttle, brake;
    if (throttleAndBrakeInput == ThrottleAndBrakeInput::SeparateAxes) {
        throttle = Clamp(Keys::GetAxis(throttleAxis), 0, 1);
        brake = Clamp(Keys::GetAxis(brakeAxis), 0, 1);
    } else {
        // One axis serves both pedals: -0.6 gives throttle 0 and brake 0.6.
        float v = Keys::GetAxis(throttleAndBrakeAxis);
        throttle = Clamp(v, 0, 1);
        brake = Clamp(-v, 0, 1);
    }
    Throttle = 0;
    Brake = 0;

    if (continuousForwardAndReverse) {
        // At speed 5 a brake of 0.8 brakes. At 0.1 or below it becomes throttle -0.8 with no
        // brake, so the car backs up.
        float s = target->speed();
        if (s > 0.1f) {
            // moving forwards: both pedals as they are
        } else if (brake > 0.1f) {
            throttle = -brake;  // the brake pedal drives backwards
            brake = 0;
        } else if (throttle > 0.1f) {
            if (target->speed() < -0.1f) {
                brake = throttle;  // the throttle pedal brakes a car rolling backwards
                throttle = 0;
            } else {
                brake = 0;
            }
        } else {
            throttle = 0;
            brake = 0;
        }
    } else if (Keys::GetKey(KeyCode::RightControl) || Keys::GetKey(KeyCode::LeftControl)) {
        throttle = -brake;
        brake = 0;
    }

    Throttle = throttle;
    Brake = brake;
    MoveCar(Steer, Throttle, Brake, HandBrake);
    // Taken after the pedals are settled, so reversing with the brake pedal does not set it.
    m_brakeOn = Brake != 0 || HandBrake != 0;
    if (m_doReset) {
        target->ResetVehicle();
        m_doReset = false;
    }
}

// Does not check target; FixedUpdate returns early when it is unset.
void VehicleStandardInput::MoveCar(float steerInput, float throttleInput, float brakeInput, float handbrakeInput) {
    target->steerInput = steerInput;
    target->throttleInput = throttleInput;
    target->brakeInput = brakeInput;
    target->handbrakeInput = handbrakeInput;
}

