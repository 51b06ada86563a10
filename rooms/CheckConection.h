#pragma once
#include "platform/core/Engine.h"
#include "platform/net/NetCallbacks.h"

// Shows the refresh notice when the connection is lost or cannot be made; the refresh
// reloads the menu.
class CheckConection : public platform::Behaviour, public platform::NetCallbacks {
    PATROLI_BEHAVIOUR(CheckConection)
public:
    platform::Handle<platform::GameObject> noticeRefresh;

    PATROLI_FIELDS(noticeRefresh)
    void OnClickRfresh();
    void OnDisconnected(platform::DisconnectCause cause) override;
    void OnConnectFailed(platform::DisconnectCause cause) override;
};
