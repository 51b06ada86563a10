// The menu's online half: the player's name and profile, the access code, the lobby with its
// room list and friend list, room creation and joining, the room panel with its members,
// start and chat, the friend mode and the random match launcher.
#include "friends/ChatManager.h"
#include "friends/FriendLayoutGroup.h"
#include "friends/FriendListing.h"
#include "missions/RandomMatchLauncher.h"
#include "platform/core/Statics.h"
#include "platform/net/Network.h"
#include "platform/ui/LayoutGroup.h"
#include "rooms/CheckConection.h"
#include "rooms/CreateRoom.h"
#include "rooms/CurrentRoomCanvas.h"
#include "rooms/LobbyCanvas.h"
#include "rooms/LobbyManager.h"
#include "rooms/MainCanvasManager.h"
#include "rooms/PlayerLayoutGroup.h"
#include "rooms/PlayerListing.h"
#include "rooms/PlayerNameRegistered.h"
#include "rooms/RoomChat.h"
#include "rooms/RoomLayputGroup.h"
#include "rooms/RoomListing.h"
#include "scenes/OnlineObjects.h"
#include "scenes/Scenes.h"
#include "scenes/UiBuilder.h"

using namespace platform;

namespace scenes {

namespace {

using namespace online;

// These names join the two public functions: RegisterOnlineTemplates registers a builder under
// each, and the lists made in AddMenuOnline refer to the builders by the same constants.
constexpr const char* kRoomEntry = "RoomListing";
constexpr const char* kPlayerEntry = "PlayerListing";
constexpr const char* kFriendEntry = "FriendListing";


// The two menu panels that the online parts are attached to. AddMenuOnline goes on only when it
// has found both, so AddIdentity uses them without a null check.
struct Home {
    GameObject* home;
    GameObject* modePanel;
};

// Builds the name line, the profile panel and the access-code strip round one
// PlayerNameRegistered. It is returned because AddMenuOnline needs its panelmabar as the parent of
// further buttons.
PlayerNameRegistered* AddIdentity(Engine& e, GameObject* canvas, Home h) {
    auto* pnr = e.CreateObject("PlayerNameRegistered")->AddComponent<PlayerNameRegistered>();
    pnr->panelmenuawal = h.home;

    pnr->textNameDepan = MakeText(e, h.home, "TextNamaDepan", Rect::At({0, 1}, {190, -268}, {300, 40}), "", 28, kGold);
    pnr->textNameDepan->alignment = TextAnchor::MiddleLeft;
    PATROLI_BIND(MakeButton(e, h.home, "ButtonProfil", Rect::At({0, 1}, {150, -315}, {220, 56}), "Profil"), pnr, PlayerNameRegistered,
                 OnClick_OpenPanelProfil);

    auto* profil = MakePanel(e, canvas, "PanelProfil", Rect::Center({0, 0}, {820, 480}), kPanel);
    MakeText(e, profil, "TitleProfil", Rect::At({0.5f, 1}, {0, -55}, {700, 70}), "Profil", 44);
    MakeText(e, profil, "LabelNama", Rect::Center({-240, 100}, {260, 50}), "Nama pemain", 28);
    pnr->textName = MakeText(e, profil, "TextNama", Rect::Center({120, 100}, {420, 50}), "", 32, kGold);
    pnr->userNameInput = MakeInputField(e, profil, "InputNama", Rect::Center({-60, -10}, {520, 70}), "Nama baru");
    // The friend field in the lobby has the same limit, so a name that fits here can also be typed
    // there.
    pnr->userNameInput->characterLimit = 24;
    PATROLI_ON_TYPED(pnr->userNameInput.get(), pnr, PlayerNameRegistered, UserNameInputChange);
    auto* create = MakeButton(e, profil, "ButtonSimpanNama", Rect::Center({300, -10}, {180, 70}), "Simpan", kGreen);
    PATROLI_BIND(create, pnr, PlayerNameRegistered, CreateUserName);
    // The save button starts hidden. The object that hears the typing also holds the button, as
    // createButton, and so can bring it out once the name will do.
    create->gameObject().SetActive(false);
    pnr->createButton = &create->gameObject();
    PATROLI_BIND(Close(e, profil), pnr, PlayerNameRegistered, OnClick_ClosePanelProfil);
    profil->SetActive(false);
    pnr->panelprofil = profil;

    // Multiplayer: locked behind the access code until it is typed.
    auto* locked = MakePanel(e, h.home, "PanelTerkunci", Rect::At({0.5f, 0}, {120, 70}, {520, 84}), kPanel);
    pnr->passwordinput = MakeInputField(e, locked, "InputKode", Rect::At({0, 0.5f}, {165, 0}, {300, 62}), "Kode main bareng");
    PATROLI_BIND(MakeButton(e, locked, "ButtonBuka", Rect::At({1, 0.5f}, {-95, 0}, {170, 62}), "Buka"), pnr, PlayerNameRegistered,
                 OnClick_PaasworInput);
    pnr->panellocked = locked;
    // Has the place and size of the locked strip, so only one of the two should be visible at a
    // time. It is empty at this point; AddMenuOnline puts the multiplayer buttons into it.
    auto* mabar = MakePanel(e, h.home, "PanelMabar", Rect::At({0.5f, 0}, {120, 70}, {520, 84}), kPanel);
    mabar->SetActive(false);
    pnr->panelmabar = mabar;
    return pnr;
}

}  // namespace

// Finds both menu panels by name, so they must be on the canvas already. The order inside matters:
// AddIdentity makes the strip that the friend mode and the match launcher are placed in, and the
// managers have to exist before the panels below can be bound to them.
void AddMenuOnline(Engine& e, GameObject* canvas) {
    Transform* homeT = canvas->transform().Find("PanelMenuAwal");
    Transform* modeT = canvas->transform().Find("PanelMode");
    Home h{homeT ? &homeT->gameObject() : nullptr, modeT ? &modeT->gameObject() : nullptr};
    // Checked before anything is created, so a menu without these panels gets no online objects at
    // all instead of a half-wired set.
    if (!h.home || !h.modePanel) {
        Debug::LogError("The menu has no home or mode panel: the online panels are left out");
        return;
    }
    auto* pnr = AddIdentity(e, canvas, h);
    GameObject* mabar = pnr->panelmabar.get();
    // Reports reach behaviours in the order they were made. The friend mode and the match
    // launcher come first, so at a connection their room request goes out before the lobby
    // managers ask for the lobby (which the service then declines while the join is on).
    AddFriendMode(e, canvas, mabar);
    AddRandomMatch(e, canvas, mabar);

    // Managers on their own objects, awake for the whole menu.
    auto* lm = e.CreateObject("LobbyManager")->AddComponent<LobbyManager>();
    auto* cr = e.CreateObject("CreateRoom")->AddComponent<CreateRoom>();
    auto* mcm = e.CreateObject("MainCanvasManager")->AddComponent<MainCanvasManager>();
    lm->panelMenuAwal = h.home;
    cr->panelMenuAwal = h.home;
    cr->panelMenuPilihMode = h.modePanel;

    // There are two ways in: this button goes through LobbyManager, while the one on the mode
    // panel goes through CreateRoom. Each manager therefore gets its own pointers to the panels it
    // switches.
    PATROLI_BIND(MakeButton(e, mabar, "ButtonLobby", Rect::At({0, 0.5f}, {88, 0}, {160, 64}), "Lobby", kGreen), lm, LobbyManager, Connect);
    PATROLI_BIND(MakeButton(e, h.modePanel, "ButtonMainBareng", Rect::Center({330, -150}, {280, 110}), "Buat Room"), cr, CreateRoom,
                 OnClick_Connect);

    // The lobby: room list on the left, friends on the right.
    auto* lobby = MakePanel(e, canvas, "PanelLobby", Rect::Center({0, 0}, {1180, 640}), kPanel);
    // Most of what follows hangs under this inactive panel, so parts that are never hidden
    // themselves, such as the room and friend lists, still stay out of sight until the lobby
    // opens.
    lobby->SetActive(false);
    // One panel with two holders: LobbyManager knows it as panelLobby, CreateRoom as
    // panelMenuRoom. Its two exits are split the same way, the close button going to LobbyManager
    // and "Kembali" to CreateRoom.
    lm->panelLobby = lobby;
    cr->panelMenuRoom = lobby;
    MakeText(e, lobby, "TitleLobby", Rect::At({0.5f, 1}, {0, -45}, {700, 60}), "Lobby", 44);
    auto* lc = lobby->AddComponent<LobbyCanvas>();
    mcm->_lobbyCanvas = lc;
    lc->PanelMenuAwal = h.home;
    PATROLI_BIND(Close(e, lobby), lm, LobbyManager, OnClick_CloseMenuLobby);
    PATROLI_BIND(MakeButton(e, lobby, "ButtonKembaliMode", Rect::At({0, 1}, {110, -45}, {190, 64}), "Kembali"), cr, CreateRoom,
                 OnCLick_CloseMenuRoom);

    auto* roomList = MakeRect(e, lobby, "PanelRoomList", Rect::At({0, 0}, {330, 300}, {620, 480}));
    MakeText(e, roomList, "TitleDaftarRoom", Rect::At({0.5f, 1}, {0, -20}, {600, 40}), "Daftar Room", 30);
    auto* rooms = List(e, roomList, "RoomLayoutGroup", Rect::At({0.5f, 0.5f}, {0, -5}, {600, 380}));
    auto* rlg = rooms->AddComponent<RoomLayputGroup>();
    // The group is given the name of a template, not an object, so that name must be registered by
    // the time a room has to be listed.
    rlg->roomListingTemplate = kRoomEntry;
    lc->_roomLayoutGroup = rlg;
    cr->panelRoomList = roomList;

    // The button sits in a holder of its own, which LobbyCanvas and CreateRoom both keep, so
    // either can switch it without touching the room list.
    auto* makeRoom = MakeRect(e, lobby, "PanelButtonMakeRoom", Rect::At({0, 0}, {330, 45}, {620, 80}));
    PATROLI_BIND(MakeButton(e, makeRoom, "ButtonBuatRoom", Rect::Fill(), "Buat Room", kGreen), cr, CreateRoom, OnClick_OpenPopUpMakeRoom);
    lc->PanelButtonMakeRoom = makeRoom;
    cr->panelTombolBuatRoom = makeRoom;

    auto* friends = MakeRect(e, lobby, "PanelTeman", Rect::At({1, 0}, {-290, 300}, {520, 480}));
    MakeText(e, friends, "TitleTeman", Rect::At({0.5f, 1}, {0, -20}, {500, 40}), "Teman", 30);
    lm->input = MakeInputField(e, friends, "InputTeman", Rect::At({0, 1}, {175, -80}, {330, 60}), "Nama teman");
    lm->input->characterLimit = 24;
    PATROLI_BIND(MakeButton(e, friends, "ButtonTambahTeman", Rect::At({1, 1}, {-85, -80}, {150, 60}), "Tambah"), lm, LobbyManager,
                 TamabahTeman);
    auto* friendList = List(e, friends, "FriendLayoutGroup", Rect::At({0.5f, 0}, {0, 160}, {500, 300}));
    friendList->AddComponent<FriendLayoutGroup>()->friendListingTemplate = kFriendEntry;

    // Placed on the lobby and not on the notice: the notice starts hidden, and the component must
    // not be switched off along with it.
    auto* check = lobby->AddComponent<CheckConection>();
    auto* refresh = MakePanel(e, lobby, "PanelRefresh", Rect::Center({0, 0}, {600, 260}), kNotice);
    MakeText(e, refresh, "TextRefresh", Rect::Center({0, 50}, {560, 80}), "Koneksi terputus", 32);
    PATROLI_BIND(MakeButton(e, refresh, "ButtonRefresh", Rect::Center({0, -60}, {260, 80}), "Muat Ulang"), check, CheckConection,
                 OnClickRfresh);
    refresh->SetActive(false);
    check->noticeRefresh = refresh;

    // Room creation pop-up.
    auto* popCreate = MakePanel(e, lobby, "PanelPopUpBuatRoom", Rect::Center({0, 0}, {760, 420}), kPanel);
    MakeText(e, popCreate, "TitleBuatRoom", Rect::At({0.5f, 1}, {0, -45}, {600, 60}), "Buat Room", 40);
    cr->RoomNameInput = MakeInputField(e, popCreate, "InputNamaRoom", Rect::Center({0, 70}, {560, 70}), "Nama room");
    cr->RoomNameInput->characterLimit = 32;
    cr->PasswordNameInput = MakeInputField(e, popCreate, "InputPasswordRoom", Rect::Center({0, -20}, {560, 70}), "Password (min. 2)");
    cr->PasswordNameInput->characterLimit = 32;
    // Only the password field is watched, not the room name. CreateRoom hears each change and
    // holds the hidden OK button, so it can decide when the button appears; the hint in the field
    // asks for at least 2 characters.
    PATROLI_ON_TYPED(cr->PasswordNameInput.get(), cr, CreateRoom, PasswordNameInputChange);
    auto* okCreate = MakeButton(e, popCreate, "ButtonOkBuat", Rect::Center({0, -130}, {260, 80}), "Buat", kGreen);
    PATROLI_BIND(okCreate, cr, CreateRoom, OnClick_CreateRoom);
    okCreate->gameObject().SetActive(false);
    cr->OkCreate = &okCreate->gameObject();
    PATROLI_BIND(Close(e, popCreate), cr, CreateRoom, OnClick_ClosePopUpMakeRoom);
    popCreate->SetActive(false);
    cr->popUpCreateRoom = popCreate;
    // LobbyCanvas keeps a pointer to this pop-up as well, although its OK and close buttons both
    // go to CreateRoom.
    lc->PanelPopUpBuatRoom = popCreate;

    // Join pop-up: rooms are found by their password.
    auto* popJoin = MakePanel(e, lobby, "PanelJoinRoom", Rect::Center({0, 0}, {760, 420}), kPanel);
    MakeText(e, popJoin, "TitleGabungRoom", Rect::At({0.5f, 1}, {0, -45}, {600, 60}), "Gabung Room", 40);
    // These fields belong to LobbyCanvas and are separate from the fields of the same names in
    // CreateRoom, so text typed into one pop-up does not turn up in the other.
    lc->RoomNameInput = MakeInputField(e, popJoin, "InputNamaRoomGabung", Rect::Center({0, 70}, {560, 70}), "Nama room");
    lc->RoomNameInput->characterLimit = 32;
    lc->PasswordNameInput = MakeInputField(e, popJoin, "InputPasswordGabung", Rect::Center({0, -20}, {560, 70}), "Password");
    // Name and password have the limit of 32 used in the creation pop-up. A smaller one here would
    // make some rooms impossible to join.
    lc->PasswordNameInput->characterLimit = 32;
    PATROLI_ON_TYPED(lc->PasswordNameInput.get(), lc, LobbyCanvas, PasswordNameInputChange);
    auto* okJoin = MakeButton(e, popJoin, "ButtonOkGabung", Rect::Center({0, -130}, {260, 80}), "Gabung", kGreen);
    PATROLI_BIND(okJoin, lc, LobbyCanvas, OnClickJoinRoom);
    // Works like the OK button for creation: hidden at first, and held by the object that hears
    // the password being typed, here LobbyCanvas.
    okJoin->gameObject().SetActive(false);
    lc->OkJoin = &okJoin->gameObject();
    PATROLI_BIND(Close(e, popJoin), lc, LobbyCanvas, OnClick_ClosePopUpJoinRoom);
    popJoin->SetActive(false);
    lc->PanelJoinRoom = popJoin;

    // The room panel: members, start, chat.
    auto* room = MakePanel(e, lobby, "PanelPlayerList", Rect::At({0, 0}, {330, 300}, {620, 520}), {0.04f, 0.07f, 0.13f, 1});
    MakeText(e, room, "TitleRoom", Rect::At({0.5f, 1}, {0, -30}, {600, 50}), "Room", 36);
    auto* members = List(e, room, "PlayerLayoutGroup", Rect::At({0.5f, 1}, {0, -175}, {580, 220}));
    members->AddComponent<PlayerLayoutGroup>()->playerListingTemplate = kPlayerEntry;
    auto* start = MakeButton(e, room, "ButtonStartRoom", Rect::At({1, 0}, {-110, 50}, {190, 70}), "Mulai", kGreen);
    // On the panel, not the button: the button is hidden for a joining player, the start's
    // reports are still wanted.
    auto* crc = room->AddComponent<CurrentRoomCanvas>();
    PATROLI_BIND(start, crc, CurrentRoomCanvas, OnClickStart);
    crc->warningTombolMulai = Notice(e, room, "WarningTombolMulai", Rect::At({0.5f, 0}, {0, 130}, {560, 56}), "Tunggu pemain kedua");
    mcm->_currentRoomCanvas = crc;
    // LobbyCanvas gets the button object itself, so it can hide the button alone and leave the
    // rest of the room panel in view.
    lc->ButtonStart = &start->gameObject();
    // Leaving is handled by the member list's PlayerLayoutGroup. It was added to this object a few
    // lines above, so the lookup finds it.
    PATROLI_BIND(MakeButton(e, room, "ButtonKeluarRoom", Rect::At({0, 0}, {110, 50}, {190, 70}), "Keluar", kRed),
                 members->GetComponent<PlayerLayoutGroup>(), PlayerLayoutGroup, OnClickLeaveRoom);
    // Shares its place and size with warningTombolMulai, so the two are not meant to show
    // together. That one says to wait for a second player, this one to wait for the room's owner
    // to start.
    lc->warningTunggu = Notice(e, room, "WarningTunggu", Rect::At({0.5f, 0}, {0, 130}, {560, 56}), "Menunggu pemilik room memulai");
    AddRoomChat(e, room, Rect::At({0.5f, 0}, {0, 250}, {580, 180}), kRoomChatViewId);
    room->SetActive(false);
    // The room panel has two holders, LobbyCanvas and CreateRoom, under differently spelt names; a
    // change to how it is shown has to consider both.
    lc->PanelPlayerList = room;
    cr->panelPlayerList = room;

    // Notices over whatever panel is shown.
    lc->textwrongpassowrd = Notice(e, canvas, "TextWrongPassword", Rect::At({0.5f, 1}, {0, -110}, {600, 60}), "Password salah");
    cr->panelWarningNoConnection =
        Notice(e, canvas, "PanelWarningNoConnection", Rect::At({0.5f, 1}, {0, -180}, {600, 60}), "Tidak ada koneksi");

}

// Registers one builder for each kind of list entry. A builder runs when an entry is wanted, not
// here, and works with the engine passed to it, so it captures nothing from this call.
void RegisterOnlineTemplates(Engine& e) {
    e.RegisterTemplate(kRoomEntry, [](Engine& en) {
        // The entry is made without a parent and with zero width; only its height of 56 is settled
        // here. Whoever creates it has to put it into a list.
        auto* g = MakeRect(en, nullptr, "RoomListing", Rect::At({0.5f, 1}, {0, 0}, {0, 56}));
        g->AddComponent<Image>()->color = {0.13f, 0.3f, 0.6f, 1};
        // The room entry is the only one of the three with a button. No click action is bound to
        // it here.
        g->AddComponent<Button>();
        auto* rl = g->AddComponent<RoomListing>();
        rl->_roomNameText = MakeText(en, g, "TextNamaRoom", Rect::At({0, 0.5f}, {190, 0}, {360, 50}), "", 26);
        rl->_roomNameText->alignment = TextAnchor::MiddleLeft;
        rl->_textPlayer = MakeText(en, g, "TextJumlahPemain", Rect::At({1, 0.5f}, {-70, 0}, {120, 50}), "", 26, kGold);
        return g;
    });
    e.RegisterTemplate(kPlayerEntry, [](Engine& en) {
        auto* g = MakePanel(en, nullptr, "PlayerListing", Rect::At({0.5f, 1}, {0, 0}, {0, 56}), {0.1f, 0.2f, 0.35f, 1});
        auto* pl = g->AddComponent<PlayerListing>();
        // The text starts empty and is handed to the listing component, which needs the pointer to
        // show a name. The friend entry below is wired the same way.
        pl->_playeName = MakeText(en, g, "TextNamaPemain", Rect::Fill(), "", 28);
        return g;
    });
    e.RegisterTemplate(kFriendEntry, [](Engine& en) {
        auto* g = MakePanel(en, nullptr, "FriendListing", Rect::At({0.5f, 1}, {0, 0}, {0, 56}), {0.1f, 0.25f, 0.2f, 1});
        auto* fl = g->AddComponent<FriendListing>();
        fl->_playeName = MakeText(en, g, "TextNamaTeman", Rect::Fill(), "", 28);
        return g;
    });
}

}  // namespace scenes
