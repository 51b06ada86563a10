#pragma once
#include "platform/core/Behaviour.h"
#include "platform/net/NetStream.h"
#include "platform/net/NetTypes.h"
#include <string>
#include <vector>

namespace platform {

// A networked object's replication handle: its view id, its owner, the components whose state
// it streams and the remote calls it carries.
//
// View ids: objects spawned through the network get ownerActorNr * 1000 + n, set before any
// component of the object wakes; a view built into a scene belongs to the scene (owner 0),
// is controlled by the room's master client and gets the lowest free id below 1000 when it
// wakes unless the scene set one.
class NetworkView : public Behaviour {
    PATROLI_BEHAVIOUR(NetworkView)
public:
    static constexpr int kMaxViewsPerActor = 1000;

    int viewID = 0;
    int ownerActorNr = 0;  // 0: a scene view
    int group = 0;
    // Components written on each serialisation tick by the owner, read by everyone else.
    // Each must implement NetObservable.
    std::vector<Handle<Behaviour>> observed;
    std::vector<NetValue> instantiationData;
    std::string templateName;  // empty for scene views

    PATROLI_FIELDS(viewID, ownerActorNr, group, observed, instantiationData, templateName)

    bool isSceneView() const { return ownerActorNr == 0; }
    // Spawned by this client; a scene view is the master's (and this client's outside a room).
    bool IsMine() const;
    int controllerActorNr() const;

    // Calls `method` by name on the components of this object that list it (RemoteCallable)
    // on the clients `target` names. The sender's own copy of All runs before RPC returns.
    template <class... Args>
    void RPC(const std::string& method, RpcTarget target, Args&&... args) {
        SendRpc(method, target, std::vector<NetValue>{ToNetValue(std::forward<Args>(args))...});
    }
    void SendRpc(const std::string& method, RpcTarget target, std::vector<NetValue> args);

    // What this view wrote on its last serialisation tick, and how many ticks it wrote.
    const std::vector<NetValue>& lastWritten() const { return lastWritten_; }
    long writeCount() const { return writeCount_; }
    long readCount() const { return readCount_; }

    void Awake() override;
    void OnDestroy() override;

private:
    std::vector<NetValue> lastWritten_;
    long writeCount_ = 0;
    long readCount_ = 0;
    bool registered_ = false;
    friend class NetReplication;
};

}  // namespace platform
