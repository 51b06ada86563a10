#pragma once
#include "platform/core/Engine.h"
#include "platform/net/NetworkView.h"
#include "platform/net/RemoteCalls.h"
#include "platform/ui/UI.h"
#include <vector>

// One patrol route: shows its checkpoints one at a time in driving order and, once the last
// has been passed, announces the finish to every client of the room, which pays 5 stars.
class PatroliManager : public platform::Behaviour, public platform::RemoteCallable {
    PATROLI_BEHAVIOUR(PatroliManager)
public:
    static constexpr int kBintangSelesai = 5;

    // The route manager that woke last: the checkpoints count their passages on it.
    static inline platform::Handle<PatroliManager> instance;

    std::vector<platform::Handle<platform::GameObject>> titikpatroli;  // in driving order
    int index = 0;         // checkpoints passed so far, and the one shown
    bool isReady = false;  // a passage was counted; switch the shown checkpoint next frame
    platform::Handle<platform::NetworkView> networkView;
    platform::Handle<platform::GameObject> panelpatroliselesai;  // without it the route never finishes
    platform::Handle<platform::GameObject> panelMenuAwal;
    platform::Handle<platform::Text> textselsesai;
    bool isOnce = true;  // until this client has sent the finish

    void Awake() override;
    void Start() override;
    void Update() override;
    PATROLI_FIELDS(titikpatroli, index, isReady, networkView, panelpatroliselesai, panelMenuAwal,
                   textselsesai, isOnce)
    void RemoteCalls(platform::RpcTable& t) override;

    // Shows the checkpoint at `index` and hides every other one (local only).
    void RPC_PatroliSystem();
    void RPC_patroliselsesai();

    // A "Player" collider entered the shown checkpoint. Returns false when the passage is
    // ignored because one is already pending for this frame or the route is done.
    bool CountPassage();
    bool Finished() const { return index >= (int)titikpatroli.size(); }
};
