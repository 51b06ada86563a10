// What the game's client decodes: every message the online service sends it.
#include "fuzz/NetDecode.h"

using namespace platform::wire;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::DecodeAny<Welcome, Refused, Notice, JoinedLobby, LeftLobby, RoomList, CreatedRoom, Failed, RoomJoined, RoomMember,
                    RoomJoinedEnd, LeftRoom, PlayerEntered, PlayerLeft, MasterSwitched, RoomProps, RoomFlags, PlayerProps,
                    FriendList, RpcEvent, StreamsEvent, InstantiateEvent, DestroyEvent, LoadLevelEvent, ChatConnected,
                    ChatPrivateEvent, Redirect>(data, size);
    return 0;
}
