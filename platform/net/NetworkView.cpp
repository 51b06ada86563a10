/*
 * Decides who controls a view from its stored owner number and the room state in the engine's
 * NetworkService, and passes registration and remote calls on to that service.
 */
#include "platform/net/NetworkView.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/net/NetworkService.h"

namespace platform {

bool NetworkView::IsMine() const {
    auto* net = gameObject().engine().GetService<NetworkService>();
    // Outside a room there is no master client to compare with, so scene views and owner -1 count
    // as local.
    if (!net || !net->inRoom()) return isSceneView() || ownerActorNr == -1;
    if (isSceneView()) return net->isMasterClient();
    return ownerActorNr == net->localActorNumber();
}

int NetworkView::controllerActorNr() const {
    if (!isSceneView()) return ownerActorNr;
    auto* net = gameObject().engine().GetService<NetworkService>();
    // A scene view yields 0 while no room is joined.
    auto* room = net ? net->currentRoom() : nullptr;
    return room ? room->masterClientId() : 0;
}

void NetworkView::SendRpc(const std::string& method, RpcTarget target, std::vector<NetValue> args) {
    NetworkService::Of(gameObject().engine()).SendRpc(*this, method, target, std::move(args));
}

void NetworkView::Awake() { NetworkService::Of(gameObject().engine()).RegisterView(*this); }

void NetworkView::OnDestroy() {
    if (auto* net = gameObject().engine().GetService<NetworkService>()) net->UnregisterView(*this);
}

}  // namespace platform
