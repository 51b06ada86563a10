// What patroli-server decodes: every message a client sends it, and the room records other
// nodes of a cluster leave in the registry.
#include "fuzz/NetDecode.h"
#include "server/Registry.h"

using namespace platform::wire;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::DecodeAny<Hello, JoinLobby, LeaveLobby, CreateRoom, JoinRoom, JoinRandom, JoinOrCreate, LeaveRoom, SetRoomProps,
                    SetRoomFlags, SetPlayerProps, SetNick, SetMaster, FindFriends, Rpc, Streams, Instantiate, Destroy, LoadLevel,
                    ChatStatus, ChatPrivate, server::RoomRecord>(data, size);
    return 0;
}
