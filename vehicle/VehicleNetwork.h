/*
 * Splits cars into the one this client owns and replicas that follow a stream. Awake seeds the
 * target pose from the spawn pose, Start makes replicas kinematic and hides their camera objects,
 * and FixedUpdate then moves them towards the last pose received.
 */
#pragma once
#include "platform/core/Engine.h"
#include "platform/net/NetStream.h"
#include "platform/physics/Physics.h"
#include "vehicle/VehicleStandardInput.h"

// Which car this client drives, the owner's pose streamed to the replicas, survival across
// scene loads and the arrival spot in "Waduk".
class VehicleNetwork : public platform::Behaviour, public platform::NetObservable {
    PATROLI_BEHAVIOUR(VehicleNetwork)
public:
    static platform::Handle<platform::GameObject> LocalPlayerInstance;

    platform::Handle<platform::GameObject> carCameraObject;
    platform::Handle<platform::GameObject> cameraminimap;
    platform::Handle<platform::GameObject> panahLocal;
    platform::Handle<VehicleStandardInput> vehicleStandartInput;
    platform::Handle<platform::Rigidbody> rb;
    platform::Vec3 m_targetPosition{0, 0, 0};
    // All zeros is no rotation; FixedUpdate keeps the current one when the length is near zero, as
    // it could not be normalized.
    platform::Quat m_targetRotation{0, 0, 0, 0};

    void Awake() override;
    void Start() override;
    void FixedUpdate() override;
    void OnSceneLoaded(const std::string& sceneName) override;
    // Position goes first, then rotation; both directions must keep this order.
    void OnSerializeNetworkView(platform::NetStream& stream, bool isWriting) override;
    PATROLI_FIELDS(carCameraObject, cameraminimap, panahLocal, vehicleStandartInput, rb, m_targetPosition,
                   m_targetRotation)

    bool IsMine() const;
};
