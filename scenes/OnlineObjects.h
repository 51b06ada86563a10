#pragma once
// Online pieces that more than one scene builder places.
#include "platform/core/Engine.h"
#include "scenes/UiBuilder.h"

namespace scenes {

// The look the online panels share.
namespace online {
inline const platform::Color kPanel{0.06f, 0.09f, 0.16f, 0.94f};
inline const platform::Color kList{0.02f, 0.04f, 0.08f, 0.6f};
inline const platform::Color kRed{0.8f, 0.16f, 0.16f, 1};
inline const platform::Color kGreen{0.12f, 0.62f, 0.3f, 1};
inline const platform::Color kGold{1, 0.84f, 0.1f, 1};
inline const platform::Color kNotice{0.55f, 0.1f, 0.1f, 0.95f};
// The red "X" in a panel's top-right corner.
platform::Button* Close(platform::Engine& e, platform::GameObject* panel, const std::string& name = "ButtonClose");
// A small opaque panel with one line of text, hidden until something shows it.
platform::GameObject* Notice(platform::Engine& e, platform::GameObject* parent, const std::string& name, Rect r, const std::string& text);
// A list container that stacks the entries made at run time.
platform::GameObject* List(platform::Engine& e, platform::GameObject* parent, const std::string& name, Rect r);
// Binds an input field's text changes to a handler of a behaviour under its "Class.Method" name.
template <class C>
void OnTyped(platform::InputField* f, C* target, void (C::*m)(), const std::string& name) {
    platform::Handle<C> h(target);
    f->onValueChangedHandler = name;
    f->onValueChanged = [h, m](const std::string&) {
        if (h) (h.get()->*m)();
    };
}
}  // namespace online

#define PATROLI_ON_TYPED(field, target, Class, Method) ::scenes::online::OnTyped(field, target, &Class::Method, #Class "." #Method)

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
