/*
 * Builds online UI: the room chat, the friend mode and the random match panel. Each builder
 * creates the component that holds the behaviour, binds buttons to it and stores the widgets it
 * will need in its public fields, so a component must exist before the buttons that call it. The
 * friend mode splits its work between ChatManager for invitations, PlayerLayoutGroup for the
 * member list and CurrentRoomCanvas for the start button. Popup panels are filled first and hidden
 * afterwards, and those made later on the same canvas are drawn over earlier ones.
 */
#include "scenes/OnlineObjects.h"
#include "friends/ChatManager.h"
#include "missions/RandomMatchLauncher.h"
#include "platform/net/Network.h"
#include "platform/ui/LayoutGroup.h"
#include "rooms/CurrentRoomCanvas.h"
#include "rooms/PlayerLayoutGroup.h"
#include "rooms/RoomChat.h"

using namespace platform;

namespace scenes {

namespace online {

// Returns the button without an action; the caller binds it, or sets onClick itself as the random
// match panel does.
Button* Close(Engine& e, GameObject* panel, const std::string& name) {
    return MakeButton(e, panel, name, Rect::At({1, 1}, {-45, -45}, {64, 64}), "X", kRed);
}

// The caller has to keep the returned pointer, since the notice starts hidden and its owner needs
// it to show the text. The label's object name is "Text" followed by the panel's name.
GameObject* Notice(Engine& e, GameObject* parent, const std::string& name, Rect r, const std::string& text) {
    auto* p = MakePanel(e, parent, name, r, kNotice);
    MakeText(e, p, "Text" + name, Rect::Fill(), text, 26);
    p->SetActive(false);
    return p;
}

// Rows are 56 high, so the friend room's 220-high list holds three full rows (168) before any
// spacing; a fourth would need 224.
GameObject* List(Engine& e, GameObject* parent, const std::string& name, Rect r) {
    auto* g = MakePanel(e, parent, name, r, kList);
    g->AddComponent<VerticalLayoutGroup>()->childHeight = 56;
    return g;
}

}  // namespace online

using namespace online;

void AddRoomChat(Engine& e, GameObject* parent, Rect r, int viewId) {
    auto* root = MakeRect(e, parent, "RoomChat", r);
    auto* view = root->AddComponent<NetworkView>();
    view->viewID = viewId;
    auto* chat = root->AddComponent<RoomChat>();

    // The shown lines take 110 units from the top and the typing row 64 from the bottom. Those
    // heights are fixed and just the width follows r.
    auto* shown = MakePanel(e, root, "PanelChat", Rect::At({0.5f, 1}, {0, -55}, {r.size.x, 110}), {0, 0, 0, 0.55f});
    chat->textChat = MakeText(e, shown, "TextChat", Rect::Fill(), "", 22);
    chat->textChat->alignment = TextAnchor::LowerLeft;
    chat->panelChat = shown;

    auto* typing = MakeRect(e, root, "PanelChatTyping", Rect::At({0.5f, 0}, {0, 32}, {r.size.x, 64}));
    // The field leaves room for the send button. With a width of 440 it is 280 wide and centred at
    // 145, so it spans 5 to 285, and the button spans 298 to 438. The rect must be wider than 160
    // or the field has no width left.
    chat->inputChat = MakeInputField(e, typing, "InputChat", Rect::At({0, 0.5f}, {(r.size.x - 150) / 2, 0}, {r.size.x - 160, 58}), "Ketik pesan");
    PATROLI_BIND(MakeButton(e, typing, "ButtonKirim", Rect::At({1, 0.5f}, {-72, 0}, {140, 58}), "Kirim", kGreen), chat, RoomChat, SendText);
    chat->panelChatTyping = typing;
}

void AddFriendMode(Engine& e, GameObject* canvas, GameObject* mabar) {
    // Lives on its own object rather than on a panel, so hiding the friend panels doesn't
    // deactivate it and an invitation can still be handled.
    auto* cm = e.CreateObject("ChatManager")->AddComponent<ChatManager>();
    PATROLI_BIND(MakeButton(e, mabar, "ButtonTeman", Rect::At({0.5f, 0.5f}, {0, 0}, {160, 64}), "Teman"), cm, ChatManager,
                 OnClick_BukaMenuModeFriend);

    auto* panel1 = MakePanel(e, canvas, "PanelModeTeman", Rect::Center({0, 0}, {1220, 680}), {0.06f, 0.09f, 0.16f, 1});
    MakeText(e, panel1, "TitleModeTeman", Rect::At({0.5f, 1}, {0, -45}, {700, 60}), "Main dengan Teman", 40);
    MakeText(e, panel1, "TextMenghubungkan", Rect::Center({0, 0}, {700, 60}), "Menghubungkan...", 30);
    PATROLI_BIND(Close(e, panel1), cm, ChatManager, OnClick_TutupMenuModeFriend);
    PATROLI_BIND(MakeButton(e, panel1, "ButtonPanduan", Rect::At({0, 1}, {80, -45}, {100, 64}), "?"), cm, ChatManager, OnClick_Panduan);
    panel1->SetActive(false);
    cm->_Panel1 = panel1;

    // The friend room: its members, the invite row while alone, and the shared start.
    // Its own panel over the first one: the invited player sees it without opening the mode.
    auto* menu = MakePanel(e, canvas, "MenuModeFriends", Rect::Center({0, 0}, {1220, 680}), {0.04f, 0.07f, 0.13f, 1});
    MakeText(e, menu, "TitleRoomTeman", Rect::At({0.5f, 1}, {0, -45}, {600, 60}), "Room Teman", 40);
    PATROLI_BIND(Close(e, menu), cm, ChatManager, OnClick_TutupMenuModeFriend);
    PATROLI_BIND(MakeButton(e, menu, "ButtonPanduanRoom", Rect::At({0, 1}, {80, -45}, {100, 64}), "?"), cm, ChatManager, OnClick_Panduan);
    auto* members = List(e, menu, "PlayerLayoutGroupTeman", Rect::At({0, 1}, {240, -180}, {440, 220}));
    auto* plg = members->AddComponent<PlayerLayoutGroup>();
    // The row template is given by name, so the compiler can't catch a mismatch if the template is
    // renamed.
    plg->playerListingTemplate = "PlayerListing";
    auto* start = MakeButton(e, menu, "ButtonStartTeman", Rect::At({1, 0}, {-110, 50}, {190, 70}), "Mulai", kGreen);
    // The start button goes to this component, not to ChatManager. Leaving has two paths as well:
    // "Keluar" calls PlayerLayoutGroup, while the "X" calls ChatManager.
    auto* crc = menu->AddComponent<CurrentRoomCanvas>();
    PATROLI_BIND(start, crc, CurrentRoomCanvas, OnClickStart);
    crc->warningTombolMulai = Notice(e, menu, "WarningTombolMulaiTeman", Rect::At({0.5f, 0}, {0, 130}, {560, 56}), "Tunggu teman bergabung");
    PATROLI_BIND(MakeButton(e, menu, "ButtonKeluarRoomTeman", Rect::At({0, 0}, {110, 50}, {190, 70}), "Keluar", kRed), plg, PlayerLayoutGroup,
                 OnClickLeaveRoom);
    auto* invite = MakeRect(e, menu, "PanelInputField", Rect::At({1, 1}, {-240, -140}, {440, 150}));
    MakeText(e, invite, "LabelUndang", Rect::At({0.5f, 1}, {0, -20}, {420, 40}), "Undang teman (nama)", 26);
    cm->inputID = MakeInputField(e, invite, "InputIDTeman", Rect::At({0, 0}, {140, 35}, {270, 60}), "Nama teman");
    cm->inputID->characterLimit = 24;
    // The typed text is not passed on: the handler takes no arguments and has to read the field
    // through inputID, which is therefore set first.
    PATROLI_ON_TYPED(cm->inputID.get(), cm, ChatManager, OnCLick_InputID);
    PATROLI_BIND(MakeButton(e, invite, "ButtonUndang", Rect::At({1, 0}, {-80, 35}, {150, 60}), "Undang", kGreen), cm, ChatManager,
                 SndPrivateMessage);
    // Kept apart from the room panel so the invite row can be hidden while the rest of the room
    // stays visible.
    cm->_panelInputField = invite;
    AddRoomChat(e, menu, Rect::At({0.5f, 0}, {120, 200}, {440, 170}), kFriendRoomChatViewId);
    menu->SetActive(false);
    cm->menuModeFriends = menu;

    auto* guide = MakePanel(e, canvas, "PanelPanduan", Rect::Center({0, 0}, {820, 380}), {0.1f, 0.14f, 0.24f, 1});
    const char* steps[] = {"1. Buka mode teman: room dengan namamu dibuat.", "2. Ketik nama temanmu dan tekan Undang.",
                           "3. Temanmu menerima undangan dan masuk ke room.", "4. Tekan Mulai untuk patroli bersama."};
    // The bound must match the number of entries in steps. Lines are 60 high and 70 apart, at y =
    // -70, -140, -210 and -280, so the last ends at 310 inside the 380-high panel.
    for (int i = 0; i < 4; ++i) {
        auto* t = MakeText(e, guide, "TextPanduan" + std::to_string(i + 1), Rect::At({0.5f, 1}, {0, -70.f - 70.f * i}, {760, 60}), steps[i], 26);
        t->alignment = TextAnchor::MiddleLeft;
    }
    // The same handler serves both "?" buttons and this "X", so it has to cover opening as well as
    // closing.
    PATROLI_BIND(Close(e, guide), cm, ChatManager, OnClick_Panduan);
    guide->SetActive(false);
    cm->panelPanduan = guide;

    // Shown wherever the invited player is in the menu.
    auto* pop = MakePanel(e, canvas, "PanelInvite", Rect::Center({0, 120}, {700, 300}), kPanel);
    MakeText(e, pop, "TextUndangan", Rect::At({0.5f, 1}, {0, -50}, {640, 50}), "Undangan main bareng dari", 28);
    cm->textSender = MakeText(e, pop, "TextSender", Rect::Center({0, 20}, {640, 60}), "", 36, kGold);
    // The name comes from another player. With rich text off, markup tags in it appear as plain
    // characters instead of changing the label's look.
    cm->textSender->richText = false;
    PATROLI_BIND(MakeButton(e, pop, "ButtonTerima", Rect::Center({-150, -90}, {240, 80}), "Terima", kGreen), cm, ChatManager, OnClick_Terima);
    PATROLI_BIND(MakeButton(e, pop, "ButtonTolak", Rect::Center({150, -90}, {240, 80}), "Tolak", kRed), cm, ChatManager, OnCLick_Tolak);
    pop->SetActive(false);
    cm->PanelInvite = pop;
    cm->panelPopUp = Notice(e, canvas, "PanelPopUpKoneksi", Rect::At({0.5f, 1}, {0, -250}, {600, 60}), "Koneksi terputus");
}

void AddRandomMatch(Engine& e, GameObject* canvas, GameObject* mabar) {
    auto* panel = MakePanel(e, canvas, "PanelRandomMatch", Rect::Center({0, 0}, {1000, 560}), kPanel);
    MakeText(e, panel, "TitleRandomMatch", Rect::At({0.5f, 1}, {0, -45}, {700, 60}), "Pertandingan Acak", 40);
    auto* rml = panel->AddComponent<RandomMatchLauncher>();
    // The three mode buttons share one parent, so the launcher can hide them together through
    // controlPanel while the feedback text, a child of the panel itself, stays visible.
    auto* buttons = MakeRect(e, panel, "ControlPanel", Rect::Center({0, 60}, {900, 160}));
    PATROLI_BIND(MakeButton(e, buttons, "ButtonDivisi", Rect::Center({-300, 0}, {260, 120}), "Divisi"), rml, RandomMatchLauncher,
                 ConnectModeDivisi);
    PATROLI_BIND(MakeButton(e, buttons, "ButtonClassic", Rect::Center({0, 0}, {260, 120}), "Klasik"), rml, RandomMatchLauncher,
                 ConnectModeClassic);
    PATROLI_BIND(MakeButton(e, buttons, "ButtonDuel", Rect::Center({300, 0}, {260, 120}), "Duel"), rml, RandomMatchLauncher,
                 ConnectModeDuel);
    rml->controlPanel = buttons;
    rml->feedbackText = MakeText(e, panel, "FeedbackText", Rect::Center({0, -150}, {900, 180}), "", 24);

    // Opening and closing the panel: plain show/hide, nothing of the launcher's own.
    auto* open = MakeButton(e, mabar, "ButtonMatch", Rect::At({1, 0.5f}, {-88, 0}, {160, 64}), "Match", kGreen);
    // The click callbacks hold a handle instead of a raw pointer, so a click after the panel is
    // destroyed does nothing.
    Handle<GameObject> hp(panel);
    // These two buttons bypass the binding macro, so their handler names are written by hand and
    // must be kept in step if the panel is renamed.
    open->handler = "PanelRandomMatch.Open";
    open->onClick = [hp] {
        if (hp) hp->SetActive(true);
    };
    auto* close = Close(e, panel);
    close->handler = "PanelRandomMatch.Close";
    close->onClick = [hp] {
        if (hp) hp->SetActive(false);
    };
    // The launcher component sits on this panel, so it is inactive too until the "Match" button
    // shows the panel.
    panel->SetActive(false);
}

}  // namespace scenes
