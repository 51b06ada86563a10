#pragma once
// Online pieces that more than one scene builder places.
#include "platform/core/Engine.h"
#include "scenes/UiBuilder.h"

namespace scenes {

// The room chat: the shown lines, the typing row and the network view they travel through.
// Its view is a scene view, so the room's master client owns it.
void AddRoomChat(platform::Engine& e, platform::GameObject* parent, Rect r, int viewId);
// Chat view ids: one per chat of a scene, the same on every client.
constexpr int kRoomChatViewId = 980;
constexpr int kFriendRoomChatViewId = 981;
// The friend mode (invitations through the chat service) opened from the multiplayer panel.
void AddFriendMode(platform::Engine& e, platform::GameObject* canvas, platform::GameObject* mabar);
// The random match launcher, opened from the multiplayer panel.
void AddRandomMatch(platform::Engine& e, platform::GameObject* canvas, platform::GameObject* mabar);
// The menu's online half (called by the menu builder).
void AddMenuOnline(platform::Engine& e, platform::GameObject* canvas);
void RegisterOnlineTemplates(platform::Engine& e);

}  // namespace scenes
