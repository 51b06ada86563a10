#pragma once
// Other clients of the room this client is in, speaking to it as the server would: each call
// hands the service the message a real transport would deliver (a member entering or leaving,
// a spawn, a state stream, a remote call).
#include "platform/core/GameObject.h"
#include "platform/net/NetworkService.h"
#include <algorithm>
#include <string>
#include <vector>

namespace testsupport {

class FakePeer {
public:
    explicit FakePeer(platform::NetworkService& net) : net_(&net) {}

    // A member that is not this client (OnPlayerEnteredRoom). Null when not in a room or full.
    platform::PlayerRef AddPlayer(const std::string& nickName, const std::string& userId = "") {
        platform::NetRoom* room = net_->currentRoom();
        if (!room || (room->maxPlayers() > 0 && room->playerCount() >= room->maxPlayers())) return nullptr;
        if (room != room_) {
            room_ = room;
            nextActor_ = 2;
        }
        // A server never hands an actor number out twice in one room.
        int actor = nextActor_;
        for (auto& p : room->players()) actor = std::max(actor, p->actorNumber() + 1);
        nextActor_ = actor + 1;
        platform::NetEvent ev;
        ev.type = platform::NetEvent::Type::PlayerEntered;
        ev.member.actorNumber = actor;
        ev.member.nickName = nickName;
        ev.member.userId = userId;
        net_->HandleIncoming(std::move(ev));
        return room->GetPlayer(actor);
    }

    // The member leaves (OnPlayerLeftRoom, its objects destroyed); when it was the master, the
    // member with the lowest actor number takes over.
    bool RemovePlayer(int actorNumber) {
        platform::NetRoom* room = net_->currentRoom();
        platform::PlayerRef p = room ? room->GetPlayer(actorNumber) : nullptr;
        if (!p || p->isLocal()) return false;
        bool wasMaster = room->masterClientId() == actorNumber;
        platform::NetEvent ev;
        ev.type = platform::NetEvent::Type::PlayerLeft;
        ev.actorNumber = actorNumber;
        net_->HandleIncoming(std::move(ev));
        room = net_->currentRoom();
        if (wasMaster && room && !room->players().empty()) {
            int next = room->players().front()->actorNumber();
            for (auto& q : room->players()) next = std::min(next, q->actorNumber());
            platform::NetEvent sw;
            sw.type = platform::NetEvent::Type::MasterClientSwitched;
            sw.actorNumber = next;
            net_->HandleIncoming(std::move(sw));
        }
        return true;
    }

    // The template as member `actorNumber` spawned it; null when the service refused it.
    platform::GameObject* Spawn(const std::string& templateName, platform::Vec3 position, platform::Quat rotation,
                                int actorNumber) {
        platform::NetEvent ev;
        ev.type = platform::NetEvent::Type::Instantiate;
        ev.actorNumber = actorNumber;
        ev.instantiate = {templateName, position, rotation, 0, {}, actorNumber, {}};
        auto& spawned = net_->replication().spawned();
        size_t before = spawned.size();
        net_->HandleIncoming(std::move(ev));
        return spawned.size() > before ? spawned.back().second.get() : nullptr;
    }

    // A state stream as sent by `senderActor` (-1: the view's controller).
    void Stream(int viewID, std::vector<platform::NetValue> values, int senderActor = -1) {
        if (senderActor == -1) {
            auto* v = net_->GetView(viewID);
            senderActor = v ? v->controllerActorNr() : -1;
        }
        platform::NetEvent ev;
        ev.type = platform::NetEvent::Type::Stream;
        ev.viewID = viewID;
        ev.actorNumber = senderActor;
        ev.values = std::move(values);
        net_->HandleIncoming(std::move(ev));
    }

    // A remote call as sent by `senderActor`.
    void Rpc(int viewID, const std::string& method, std::vector<platform::NetValue> args, int senderActor) {
        platform::NetEvent ev;
        ev.type = platform::NetEvent::Type::Rpc;
        ev.viewID = viewID;
        ev.actorNumber = senderActor;
        ev.method = method;
        ev.values = std::move(args);
        net_->HandleIncoming(std::move(ev));
    }

private:
    platform::NetworkService* net_;
    const platform::NetRoom* room_ = nullptr;
    int nextActor_ = 2;
};

}  // namespace testsupport
