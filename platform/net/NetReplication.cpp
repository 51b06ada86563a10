/*
 * Keeps the table from view id to network view and carries spawns, destroys, remote calls and
 * state between the local scene and the transport. Local actions run through the engine and are
 * also sent when wireToOthers gives a transport; incoming events are checked against the room, the
 * sender and the view table, then take the same local paths (Spawn, RunRpc, ReadStream, engine
 * destroy). The table holds handles, so an entry may outlive its view and then counts as free.
 * Game code runs in the middle of many of these methods, so they work on copies or check handles
 * again after each call.
 */
#include "platform/net/NetReplication.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/net/NetworkService.h"
#include "platform/net/RemoteCalls.h"
#include <algorithm>

namespace platform {

NetReplication::NetReplication(NetworkService& net) : net_(&net), engine_(&net.engine()) {}

void NetReplication::LogWarning(const std::string& s) const {
    engine_->Log(LogLevel::Warning, s);
}
void NetReplication::LogError(const std::string& s) const { engine_->Log(LogLevel::Error, s); }

// Null when there is no transport, when it answers synchronously, or outside a room. Callers take
// null to mean that nobody else needs telling and do the local part only.
NetTransport* NetReplication::wireToOthers() const {
    NetTransport* w = net_->wire();
    return w && !w->answersAtOnce() && net_->inRoom() ? w : nullptr;
}

// ---------------------------------------------------------------- views

bool NetReplication::ViewIdFree(int id) const {
    // An entry whose handle has gone dead is free too, so an id can be used again even if its view
    // was never unregistered.
    auto it = views_.find(id);
    return it == views_.end() || !it->second;
}

int NetReplication::AllocateViewId(int actor) const {
    // Each actor has its own block of ids, so clients can allocate without asking each other. If a
    // block held 1000 ids, actor 2 would get 2001 to 2999. Counting starts at 1, which for actor 0
    // (scene views) keeps id 0 as the mark for "no id". A full block also returns 0.
    int base = actor * NetworkView::kMaxViewsPerActor;
    for (int n = 1; n < NetworkView::kMaxViewsPerActor; ++n)
        if (ViewIdFree(base + n)) return base + n;
    return 0;
}

void NetReplication::RegisterView(NetworkView& view) {
    auto it = view.viewID ? views_.find(view.viewID) : views_.end();
    // Spawn has already entered its views under their ids, so for them only the flag is left to
    // set. Without this test such a view would clash with itself below.
    if (it != views_.end() && it->second.get() == &view) {
        view.registered_ = true;
        return;
    }
    // The id belongs to another live view, which keeps it. This one falls through to a fresh scene
    // id and loses its owner.
    if (view.viewID && !ViewIdFree(view.viewID)) {
        LogError("View id " + std::to_string(view.viewID) + " of " + view.gameObject().name() + " is already in use");
        view.viewID = 0;
    }
    if (!view.viewID) {
        view.ownerActorNr = 0;
        view.viewID = AllocateViewId(0);
        if (!view.viewID) {
            LogError("No free scene view id for " + view.gameObject().name());
            return;
        }
    }
    views_[view.viewID] = Handle<NetworkView>(&view);
    view.registered_ = true;
}

void NetReplication::UnregisterView(NetworkView& view) {
    auto it = views_.find(view.viewID);
    // The entry may belong to another live view that holds the same id; erasing it would cut that
    // view off from its messages. Only this view's own entry or a dead one goes.
    if (it != views_.end() && (it->second.get() == &view || !it->second)) views_.erase(it);
    view.registered_ = false;
}

void NetReplication::OnObjectDestroyed(GameObject& obj) {
    for (auto* v : obj.GetComponents<NetworkView>()) UnregisterView(*v);
}

NetworkView* NetReplication::GetView(int viewID) const {
    auto it = views_.find(viewID);
    return it == views_.end() ? nullptr : it->second.get();
}

std::vector<NetworkView*> NetReplication::views() const {
    // A copy of the live entries, so that game code run by Serialize can add or remove views
    // without upsetting a walk over the map.
    std::vector<NetworkView*> out;
    for (auto& [id, h] : views_)
        if (auto* v = h.get()) out.push_back(v);
    return out;
}

// ---------------------------------------------------------------- spawning

GameObject* NetReplication::Spawn(const InstantiateMessage& msg) {
    const int owner = msg.ownerActorNr;
    // Runs inside engine_->Instantiate on the new tree, so ids and owner are set before that call
    // returns.
    auto setup = [&](GameObject& root) {
        auto tree = root.GetComponentsInChildren<NetworkView>(true);
        if (!msg.viewIDs.empty() && msg.viewIDs.size() != tree.size())
            LogWarning("Spawn of " + msg.templateName + ": " + std::to_string(msg.viewIDs.size()) + " view ids for " +
                       std::to_string(tree.size()) + " views");
        for (size_t i = 0; i < tree.size(); ++i) {
            NetworkView* v = tree[i];
            int id = i < msg.viewIDs.size() ? msg.viewIDs[i] : 0;
            // A missing, zero or taken id is replaced from the owner's block. With two ids for
            // three views, the third has i = 2, gets 0 and is allocated here.
            if (!id || !ViewIdFree(id)) id = AllocateViewId(owner);
            v->viewID = id;
            v->ownerActorNr = owner;
            v->group = msg.group;
            v->instantiationData = msg.data;
            v->templateName = msg.templateName;
            // Entered at once, since the next pass of this loop looks for free ids in the same
            // table and would otherwise pick this one again.
            if (id) views_[id] = Handle<NetworkView>(v);
        }
    };
    GameObject* root = engine_->Instantiate(msg.templateName, msg.position, msg.rotation, setup);
    if (root) spawned_.push_back({owner, Handle<GameObject>(root)});
    return root;
}

GameObject* NetReplication::Instantiate(const std::string& templateName, Vec3 position, Quat rotation, int group,
                                        const std::vector<NetValue>& data) {
    if (!net_->inRoom()) {
        LogError("Instantiate of " + templateName + " failed: the client is not in a room");
        return nullptr;
    }
    if (!engine_->HasTemplate(templateName)) {
        LogError("Instantiate of " + templateName + " failed: no template of that name");
        return nullptr;
    }
    // The id list starts empty, so Spawn allocates every id from the local actor's block.
    InstantiateMessage msg{templateName, position, rotation, group, data, net_->localActorNumber(), {}};
    GameObject* root = Spawn(msg);
    if (root)
        if (auto* wire = wireToOthers()) {
            // Ids are read back in the traversal order Spawn uses. The receiver matches them by
            // index, so both sides must walk the tree alike.
            for (auto* v : root->GetComponentsInChildren<NetworkView>(true)) msg.viewIDs.push_back(v->viewID);
            wire->SendInstantiate(msg);
        }
    return root;
}

bool NetReplication::Destroy(GameObject* obj) {
    if (!obj || !obj->Alive()) return false;
    auto* view = obj->GetComponent<NetworkView>();
    if (!view) {
        LogWarning("Net destroy of " + obj->name() + " ignored: it has no network view");
        return false;
    }
    // Outside a room there is no control to respect, and anything with a view may be destroyed.
    if (net_->inRoom() && !view->IsMine()) {
        LogWarning("Net destroy of " + obj->name() + " ignored: another client controls it");
        return false;
    }
    if (auto* wire = wireToOthers()) wire->SendDestroy(view->viewID);
    engine_->Destroy(obj);
    return true;
}

void NetReplication::DestroyObjectsOf(int actor) {
    for (auto& [owner, h] : spawned_)
        if (owner == actor && h) engine_->Destroy(h.get());
    // Also prunes entries of other owners whose objects are already gone.
    spawned_.erase(std::remove_if(spawned_.begin(), spawned_.end(), [&](auto& e) { return e.first == actor || !e.second; }),
                   spawned_.end());
}

// Objects spawned in the room go with it; scene objects stay.
void NetReplication::DestroyAllSpawned() {
    // The list is taken out first, so a change to spawned_ during a destroy cannot disturb this
    // loop.
    auto spawned = std::move(spawned_);
    spawned_.clear();
    for (auto& [actor, h] : spawned)
        if (h) engine_->Destroy(h.get());
}

// ---------------------------------------------------------------- remote calls

void NetReplication::SendRpc(NetworkView& view, const std::string& method, RpcTarget target, std::vector<NetValue> args) {
    if (method.empty() || method.size() > kMaxNameLength || args.size() > kMaxRpcArgs) {
        LogError("RPC '" + method + "' not sent: bad name or too many arguments");
        return;
    }
    ++sentRpcCount_;
    // The record keeps the latest calls up to its limit, while the counter goes on counting.
    sentRpcs_.push_back({view.viewID, method, target, args, engine_->frameCount()});
    if (sentRpcs_.size() > kMaxSentRpcRecord) sentRpcs_.pop_front();

    // While leaving, calls are treated as if there were no transport: nothing is sent, and the
    // via-server targets run here.
    NetTransport* wire = net_->leaving_ ? nullptr : wireToOthers();
    bool runHere = false;
    switch (target) {
        case RpcTarget::All:
        case RpcTarget::AllBuffered: runHere = true; break;
        // Through a server these come back in its order.
        case RpcTarget::AllViaServer:
        // With a transport the call comes back through ReceiveRpc, so running it here as well
        // would run it twice. Without one nothing comes back, so it must run now.
        case RpcTarget::AllBufferedViaServer: runHere = !wire; break;
        case RpcTarget::MasterClient: runHere = !net_->inRoom() || net_->isMasterClient(); break;
        case RpcTarget::Others:
        case RpcTarget::OthersBuffered: runHere = false; break;
    }
    // Sent before it runs here, so calls made by the method itself go out after this one. A master
    // calling the master has nobody to send to.
    if (wire && !(target == RpcTarget::MasterClient && runHere)) wire->SendRpc(view.viewID, method, target, args);
    if (runHere) RunRpc(view, method, args);
}

void NetReplication::RunRpc(NetworkView& view, const std::string& method, const std::vector<NetValue>& args) {
    // Handles are gathered before any call, because a called method may add or destroy components.
    // Each one is checked again just before its turn.
    std::vector<Handle<Behaviour>> comps;
    for (auto& c : view.gameObject().components())
        if (c->Alive() && dynamic_cast<RemoteCallable*>(c.get())) comps.emplace_back(c.get());
    bool found = false;
    for (auto& h : comps) {
        Behaviour* b = h.get();
        if (!b) continue;
        auto* rc = dynamic_cast<RemoteCallable*>(b);
        RpcTable table(method, args);
        if (!engine_->Deliver(Delivery::RemoteCall, b, [&] { rc->RemoteCalls(table); })) continue;
        // found means the component knows the name, called that the method ran. A known name that
        // was not called is logged with the table's error, and the search goes on, so several
        // components can take one call.
        if (!table.found()) continue;
        found = true;
        if (!table.called())
            LogError("RPC '" + method + "' on " + b->ClassName() + " of view " + std::to_string(view.viewID) +
                     " dropped: " + table.error());
    }
    if (!found)
        LogError("RPC '" + method + "' dropped: no component of " + view.gameObject().name() + " (view " +
                 std::to_string(view.viewID) + ") takes it");
}

void NetReplication::ReceiveRpc(const NetEvent& ev) {
    NetworkView* v = GetView(ev.viewID);
    NetRoom* room = net_->currentRoom();
    if (!room || !room->GetPlayer(ev.actorNumber)) {
        LogWarning("RPC '" + ev.method + "' dropped: the sender is not in the room");
        return;
    }
    if (!v) {
        LogWarning("RPC '" + ev.method + "' dropped: no view " + std::to_string(ev.viewID));
        return;
    }
    if (ev.method.empty() || ev.method.size() > kMaxNameLength || ev.values.size() > kMaxRpcArgs) {
        LogWarning("RPC dropped: bad name or too many arguments");
        return;
    }
    RunRpc(*v, ev.method, ev.values);
}

// ---------------------------------------------------------------- state streams

void NetReplication::ReadStream(NetworkView& view, std::vector<NetValue> values) {
    NetStream stream(false, std::move(values));
    // All observed components read from one stream, each starting where the last stopped. Their
    // order must therefore match the order in which Serialize wrote them.
    for (auto& h : view.observed) {
        Behaviour* b = h.get();
        if (auto* o = dynamic_cast<NetObservable*>(b))
            engine_->Deliver(Delivery::StateStream, b, [&] { o->OnSerializeNetworkView(stream, false); });
    }
    ++view.readCount_;
    // Values left over count as a mismatch as well as a failed read: 5 values with 3 read gives a
    // warning. What was read has already been applied by then.
    if (stream.failed() || stream.readPosition() != stream.count())
        LogWarning("State of view " + std::to_string(view.viewID) + " did not match its readers (" +
                   std::to_string(stream.count()) + " values, " + std::to_string(stream.readPosition()) + " read)");
}

void NetReplication::ReceiveStream(NetEvent& ev) {
    NetworkView* v = GetView(ev.viewID);
    if (!v) {
        LogWarning("State for unknown view " + std::to_string(ev.viewID) + " dropped");
        return;
    }
    // Only the controller's state is accepted, which mirrors Serialize writing only views that are
    // ours.
    if (!net_->inRoom() || v->IsMine() || ev.actorNumber != v->controllerActorNr()) {
        LogWarning("State for view " + std::to_string(ev.viewID) + " from actor " + std::to_string(ev.actorNumber) +
                   " dropped: that client does not control it");
        return;
    }
    if (ev.values.size() > NetStream::kMaxValues) {
        LogWarning("State for view " + std::to_string(ev.viewID) + " dropped: too many values");
        return;
    }
    ReadStream(*v, std::move(ev.values));
}

void NetReplication::Serialize() {
    ++serializationTicks_;
    for (auto* view : views()) {
        if (view->observed.empty() || !view->gameObject().activeInHierarchy() || !view->IsMine()) continue;
        NetStream stream(true);
        for (auto& h : view->observed) {
            Behaviour* b = h.get();
            if (auto* o = dynamic_cast<NetObservable*>(b))
                engine_->Deliver(Delivery::StateStream, b, [&] { o->OnSerializeNetworkView(stream, true); });
        }
        // A writer may have destroyed the view during its callback; its values are then dropped.
        if (!view->Alive()) continue;
        // Kept even when nothing is sent, so the last written state can be read without a
        // transport too.
        view->lastWritten_ = stream.TakeValues();
        ++view->writeCount_;
        if (auto* wire = wireToOthers()) wire->SendStream(view->viewID, view->lastWritten_);
    }
}

// ---------------------------------------------------------------- spawns and destroys from others

void NetReplication::ReceiveInstantiate(const NetEvent& ev) {
    auto& msg = ev.instantiate;
    NetRoom* room = net_->currentRoom();
    // Our own spawns are refused because Instantiate has already built them here, and nobody may
    // spawn in another actor's name.
    if (!room || !room->GetPlayer(ev.actorNumber) || ev.actorNumber == net_->localActorNumber() ||
        msg.ownerActorNr != ev.actorNumber) {
        LogWarning("Spawn of " + msg.templateName + " dropped: bad sender");
        return;
    }
    int base = msg.ownerActorNr * NetworkView::kMaxViewsPerActor;
    // Ids must lie strictly inside the sender's block, the range AllocateViewId hands out, and be
    // free here. An empty list passes, and Spawn then allocates the ids itself.
    bool idsOk = std::all_of(msg.viewIDs.begin(), msg.viewIDs.end(), [&](int id) {
        return id > base && id < base + NetworkView::kMaxViewsPerActor && ViewIdFree(id);
    });
    if (!idsOk || !engine_->HasTemplate(msg.templateName)) {
        LogWarning("Spawn of " + msg.templateName + " dropped: unknown template or bad view ids");
        return;
    }
    Spawn(msg);
}

void NetReplication::ReceiveDestroy(const NetEvent& ev) {
    NetworkView* v = GetView(ev.viewID);
    if (!v || !net_->inRoom() || ev.actorNumber != v->controllerActorNr()) {
        LogWarning("Destroy of view " + std::to_string(ev.viewID) + " dropped");
        return;
    }
    // Goes straight to the engine, not through Destroy, which would refuse a view we do not
    // control and send the message out again.
    engine_->Destroy(&v->gameObject());
}

}  // namespace platform
