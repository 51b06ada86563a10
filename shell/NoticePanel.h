#pragma once
// Tells the player, one notice at a time over the menu, what the engine could not do quietly:
// the settings store was reset or is kept in memory, a map would not load, a start could not
// be stored. Each notice is shown once; the button closes it and brings the next.
#include "platform/core/Engine.h"
#include "platform/ui/UI.h"

class NoticePanel : public platform::Behaviour {
    PATROLI_BEHAVIOUR(NoticePanel)
public:
    platform::Handle<platform::GameObject> panel;  // hidden while nothing is to be said
    platform::Handle<platform::Text> text;

    void Start() override;
    void Update() override;
    PATROLI_FIELDS(panel, text)

    void OnClick_TutupNotice();

    // The player's words for a notice.
    static std::string TextFor(const platform::Notice& n);
};
