/*
 * Both callbacks show one notice whatever the cause; nothing here hides it, as the refresh loads
 * level 0.
 */
#include "rooms/CheckConection.h"
#include "platform/net/Network.h"
#include "rooms/RoomUi.h"

using namespace platform;

void CheckConection::OnDisconnected(DisconnectCause) { platform::Show(noticeRefresh, true); }

void CheckConection::OnConnectFailed(DisconnectCause) { platform::Show(noticeRefresh, true); }

void CheckConection::OnClickRfresh() { Net::LoadLevel(0); }

