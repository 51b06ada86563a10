#pragma once
#include "platform/core/Object.h"
#include "platform/net/NetTransport.h"
#include "platform/net/NetworkView.h"
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace platform {

class Engine;
class GameObject;
class NetworkService;

// The networked objects of one client: the network views by id, the objects spawned in the
// room, remote calls and state streams, both ways. NetworkService owns it and hands it the
// wire's Rpc, Stream, Instantiate and Destroy messages; the room and the wire stay the service's.
class NetReplication {
public:
    explicit NetReplication(NetworkService& net);

    // --- views ---
    void RegisterView(NetworkView& view);
    void UnregisterView(NetworkView& view);
    NetworkView* GetView(int viewID) const;
    std::vector<NetworkView*> views() const;
    void OnObjectDestroyed(GameObject& obj);

    // --- spawning ---
    GameObject* Instantiate(const std::string& templateName, Vec3 position, Quat rotation, int group,
                            const std::vector<NetValue>& data);
    bool Destroy(GameObject* obj);
    // Roots spawned in the current room, with the actor that spawned each, oldest first.
    const std::vector<std::pair<int, Handle<GameObject>>>& spawned() const { return spawned_; }
    void DestroyObjectsOf(int actor);
    void DestroyAllSpawned();  // the room goes

    // --- remote calls and streams ---
    void SendRpc(NetworkView& view, const std::string& method, RpcTarget target, std::vector<NetValue> args);
    void Serialize();
    long serializationTicks() const { return serializationTicks_; }

    // --- messages from the wire ---
    void ReceiveRpc(const NetEvent& ev);
    void ReceiveStream(NetEvent& ev);
    void ReceiveInstantiate(const NetEvent& ev);
    void ReceiveDestroy(const NetEvent& ev);

    // --- what the game sent, for tests and the console ---
    struct SentRpc {
        int viewID;
        std::string method;
        RpcTarget target;
        std::vector<NetValue> args;
        long frame;
    };
    const std::deque<SentRpc>& sentRpcs() const { return sentRpcs_; }
    long sentRpcCount() const { return sentRpcCount_; }
    void ClearSentRpcs() { sentRpcs_.clear(); }
    static constexpr size_t kMaxSentRpcRecord = 4096;
    static constexpr size_t kMaxRpcArgs = 32;
    static constexpr size_t kMaxNameLength = 128;

private:
    void LogWarning(const std::string& s) const;
    void LogError(const std::string& s) const;
    GameObject* Spawn(const InstantiateMessage& msg);
    int AllocateViewId(int actor) const;
    bool ViewIdFree(int id) const;
    void RunRpc(NetworkView& view, const std::string& method, const std::vector<NetValue>& args);
    void ReadStream(NetworkView& view, std::vector<NetValue> values);
    // The wire that carries to the room's other clients, null when there is none.
    NetTransport* wireToOthers() const;

    NetworkService* net_;
    Engine* engine_;
    std::map<int, Handle<NetworkView>> views_;
    std::vector<std::pair<int, Handle<GameObject>>> spawned_;  // owner actor, root
    long serializationTicks_ = 0;
    std::deque<SentRpc> sentRpcs_;
    long sentRpcCount_ = 0;
};

}  // namespace platform
