#include "vehicle/VehicleNetwork.h"
#include "platform/core/Statics.h"
#include "platform/net/Network.h"

using namespace platform;

Handle<GameObject> VehicleNetwork::LocalPlayerInstance;

bool VehicleNetwork::IsMine() const {
    auto* v = GetComponent<NetworkView>();
    return v && v->IsMine();
}

void VehicleNetwork::Awake() {
    if (IsMine()) LocalPlayerInstance = &gameObject();
    rb = GetComponent<Rigidbody>();
    vehicleStandartInput = GetComponent<VehicleStandardInput>();
    DontDestroyOnLoad(&gameObject());
    // A replica waits where it was spawned until its owner's first pose arrives.
    m_targetPosition = transform().position();
    m_targetRotation = transform().rotation();
}

void VehicleNetwork::Start() {
    bool mine = IsMine();
    if (!mine && vehicleStandartInput) vehicleStandartInput->IsControlable = false;
    // A replica follows its owner's stream, not gravity: with nothing under the streamed pose
    // (its owner is elsewhere on the map) a dynamic body would fall and keep gaining speed.
    if (!mine && rb) rb->isKinematic = true;
    for (auto* g : {&carCameraObject, &cameraminimap, &panahLocal})
        if (*g) (*g)->SetActive(mine);
}

void VehicleNetwork::FixedUpdate() {
    if (IsMine()) {
        if (vehicleStandartInput) vehicleStandartInput->IsControlable = true;
        return;
    }
    float dt = Time::fixedDeltaTime();
    transform().SetPosition(Lerp(transform().position(), m_targetPosition, 25 * dt));
    Quat target = m_targetRotation;
    if (glm::length(glm::vec4(target.x, target.y, target.z, target.w)) < 1e-6f) target = transform().rotation();
    transform().SetRotation(RotateTowards(transform().rotation(), glm::normalize(target), 30 * dt));
}

void VehicleNetwork::OnSceneLoaded(const std::string& sceneName) {
    if (sceneName != "Waduk") return;
    Vec3 spot(85.1f, 2.5f, 12.1f);
    if (rb) {
        rb->TeleportAtRest(spot, Identity());
    } else {
        transform().SetPositionAndRotation(spot, Identity());
    }
}

void VehicleNetwork::OnSerializeNetworkView(NetStream& stream, bool isWriting) {
    if (isWriting) {
        stream.SendNext(transform().position());
        stream.SendNext(transform().rotation());
    } else {
        stream.ReceiveNext(m_targetPosition);
        stream.ReceiveNext(m_targetRotation);
    }
}

