// The wire format: values keep their types, records come back whole, and no input, however
// damaged, gets past the strict decoding or crashes it.
#include "platform/net/Wire.h"
#include <gtest/gtest.h>
#include <cmath>
#include <random>

using namespace platform;
namespace wire = platform::wire;

namespace {

// Failures are recorded with EXPECT, so a message that does not parse or decode still returns
// `out`, and the caller's own checks then fail as well.
template <class T>
T RoundTrip(const T& msg) {
    std::string bytes = wire::Encode(msg);
    wire::Packet pk;
    EXPECT_TRUE(pk.Parse(bytes.data(), bytes.size())) << pk.error();
    T out;
    EXPECT_TRUE(pk.Decode(out)) << pk.error();
    return out;
}

// Every message the client and the server send, as a test corpus.
std::vector<std::string> Corpus() {
    // Each message built here needs a case in DecodeAny, or the check of the undamaged corpus in
    // the damage test fails.
    RoomOptions o;
    o.maxPlayers = 2;
    o.customRoomProperties = {{"sandi", (int32_t)1}, {"map", std::string("desa")}};
    o.customRoomPropertiesForLobby = {"map"};
    InstantiateMessage in{"MobilPolisi", Vec3(1, 2, 3), Quat(1, 0, 0, 0), 0, {(int32_t)5, std::string("x")}, 1, {1001, 1002}};
    RoomInfo info{"R", true, false, 1, 2, {{"map", std::string("desa")}}, false};
    RoomSnapshot::Member m{2, "Budi", "budi", false, {{"Ping", (int32_t)85}}};
    return {wire::Encode(wire::Hello{1, 0, "patroli", "1.0.1", 255, "u", "n"}),
            wire::Encode(wire::CreateRoom{"R", o, {"lobby", 1}, {"z"}}),
            wire::Encode(wire::JoinRandom{{{"sandi", (int32_t)1}}, 2, {}}),
            wire::Encode(wire::Rpc{1001, "sendchat", 0, {std::string("halo"), 1.5f, true, NetValue{}}}),
            wire::Encode(wire::Streams{{{1001, {Vec3(1, 2, 3), Quat(1, 0, 0, 0)}}, {1002, {(int32_t)7}}}}),
            wire::Encode(wire::Instantiate{in}),
            wire::Encode(wire::RoomList{true, {info, info}}),
            wire::Encode(wire::RoomJoined{"R", 2, true, true, {{"a", (int32_t)1}}, {"a"}, 1, 2, "Kota 1"}),
            wire::Encode(wire::RoomMember{m}),
            wire::Encode(wire::FriendList{{{"a", true, true, "R"}, {"b", false, false, ""}}}),
            wire::Encode(wire::InstantiateEvent{1, in}),
            wire::Encode(wire::ChatPrivateEvent{"Ani", std::string("true"), "Ani:Budi"}),
            wire::Encode(wire::Redirect{"127.0.0.1:5056", (int32_t)wire::Msg::JoinOrCreate, "R"}),
            wire::Encode(wire::Failed{wire::Msg::JoinFailed, NetError::GameFull, "Game full"})};
}

// Decodes a packet as whatever its type says; true when it decoded.
bool DecodeAny(const std::string& bytes) {
    // The type is read from the bytes themselves, so damage to it sends the remaining fields to
    // another record's decoder, which must refuse them or accept them without crashing.
    wire::Packet pk;
    if (!pk.Parse(bytes.data(), bytes.size())) return false;
    using M = wire::Msg;
    // The argument only carries the type to decode into; the decoded copy is dropped, and just the
    // success is returned.
    auto d = [&](auto msg) { return pk.Decode(msg); };
    switch (pk.type()) {
        case M::Hello: return d(wire::Hello{});
        case M::CreateRoom: return d(wire::CreateRoom{});
        case M::JoinRandom: return d(wire::JoinRandom{});
        case M::Rpc: return d(wire::Rpc{});
        case M::Streams: return d(wire::Streams{});
        case M::Instantiate: return d(wire::Instantiate{});
        case M::RoomList: return d(wire::RoomList{});
        case M::RoomJoined: return d(wire::RoomJoined{});
        case M::RoomMember: return d(wire::RoomMember{});
        case M::FriendList: return d(wire::FriendList{});
        case M::InstantiateEvent: return d(wire::InstantiateEvent{});
        case M::ChatPrivateEvent: return d(wire::ChatPrivateEvent{});
        case M::Redirect: return d(wire::Redirect{});
        // Failed has no case of its own name: it is found under the type it was sent with, here
        // JoinFailed.
        case M::JoinFailed: return d(wire::Failed{});
        // A type not listed above counts as not decoded, even if its bytes are well formed.
        default: return false;
    }
}

}  // namespace

TEST(Wire, ValuesKeepTheirTypesAndRecordsComeBackWhole) {
    // The first four values are the integer 1, the text "1", the float 1.0 and true, which a loose
    // encoding could mix up. After them come a vector, a quaternion, the empty value and both ends
    // of the int32 range.
    auto rpc = RoundTrip(wire::Rpc{1001, "RPC_X", 3,
                                   {(int32_t)1, std::string("1"), 1.0f, true, Vec3(1, -2, 3.5f), Quat(0.5f, 0.5f, 0.5f, 0.5f), NetValue{},
                                    (int32_t)INT32_MIN, (int32_t)INT32_MAX}});
    // ASSERT rather than EXPECT, because the lines below index up to args[8] and must not run on a
    // shorter list.
    ASSERT_EQ(rpc.args.size(), 9u);
    EXPECT_TRUE(std::holds_alternative<int32_t>(rpc.args[0]));
    EXPECT_TRUE(std::holds_alternative<std::string>(rpc.args[1]));
    EXPECT_TRUE(std::holds_alternative<float>(rpc.args[2]));
    EXPECT_TRUE(std::holds_alternative<bool>(rpc.args[3]));
    EXPECT_EQ(std::get<Vec3>(rpc.args[4]), Vec3(1, -2, 3.5f));
    EXPECT_EQ(std::get<Quat>(rpc.args[5]), Quat(0.5f, 0.5f, 0.5f, 0.5f));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(rpc.args[6]));
    EXPECT_EQ(std::get<int32_t>(rpc.args[7]), INT32_MIN);
    EXPECT_EQ(std::get<int32_t>(rpc.args[8]), INT32_MAX);
    // Comparing variants looks at the held type before the value, so these two differ by type
    // alone.
    EXPECT_NE(rpc.args[0], rpc.args[1]) << "the integer 1 is not the text \"1\"";

    RoomOptions o;
    o.maxPlayers = 4;
    o.isVisible = false;
    o.customRoomProperties = {{"k", std::string("v")}};
    o.customRoomPropertiesForLobby = {"k"};
    // A negative number shows that the sign survives the trip.
    o.playerTtl = -1;
    auto c = RoundTrip(wire::CreateRoom{"Room", o, {"L", 2}, {"z"}});
    EXPECT_EQ(c.options.maxPlayers, 4);
    EXPECT_FALSE(c.options.isVisible);
    EXPECT_EQ(c.options.customRoomProperties, o.customRoomProperties);
    EXPECT_EQ(c.options.customRoomPropertiesForLobby, o.customRoomPropertiesForLobby);
    EXPECT_EQ(c.options.playerTtl, -1);
    EXPECT_EQ(c.lobby.name, "L");
    EXPECT_EQ(c.lobby.type, 2);
    EXPECT_EQ(c.expectedUsers, std::vector<std::string>{"z"});
}

TEST(Wire, BoundsAndTypesAreCheckedWhereTheyAreDecoded) {
    // True when either stage turns the bytes away, so the checks below do not depend on whether
    // Parse or Decode finds the fault. Everything that parses is decoded as an Rpc.
    auto refused = [](const std::string& bytes) {
        wire::Packet pk;
        if (!pk.Parse(bytes.data(), bytes.size())) return true;
        wire::Rpc r;
        return !pk.Decode(r);
    };
    EXPECT_TRUE(refused(wire::Encode(wire::Rpc{1, "m", 0, {std::nanf("")}}))) << "not a number";
    // One infinite component is enough to refuse the whole vector, and with it the message.
    EXPECT_TRUE(refused(wire::Encode(wire::Rpc{1, "m", 0, {Vec3(INFINITY, 0, 0)}})));
    // The size checks go exactly one past their limit, so a limit that is off by one in the
    // lenient direction is caught.
    EXPECT_TRUE(refused(wire::Encode(wire::Rpc{1, "m", 0, {std::string(wire::kMaxText + 1, 'x')}})));
    EXPECT_TRUE(refused(wire::Encode(wire::Rpc{1, "m", 0, std::vector<NetValue>(wire::kMaxValues + 1, (int32_t)0)})));
    // SetNick is valid under its own type; it must fail only because it is read as an Rpc.
    EXPECT_TRUE(refused(wire::Encode(wire::SetNick{"x"}))) << "another message's fields";
    EXPECT_TRUE(refused(std::string(wire::kMaxMessageBytes + 1, '\x90')));
    PropertyTable many;
    // The `<=` makes one entry too many: with a limit of 3 the keys would be k0 to k3, four in
    // all. The keys differ, so the table cannot merge them back under the limit.
    for (size_t i = 0; i <= wire::kMaxProperties; ++i) many["k" + std::to_string(i)] = (int32_t)i;
    wire::Packet pk;
    std::string b = wire::Encode(wire::SetRoomProps{many});
    wire::SetRoomProps p;
    // Checked apart from `refused`, which decodes only an Rpc and would reject this message for
    // its type, whatever the number of properties.
    EXPECT_FALSE(pk.Parse(b.data(), b.size()) && pk.Decode(p));
}

TEST(Wire, DamagedMessagesAreRefusedNeverTrusted) {
    // The fixed seed lets a failure be repeated with the same build.
    std::mt19937 rng(42);
    auto corpus = Corpus();
    // Without this, a decoder that refused everything would pass the final count.
    for (auto& good : corpus) ASSERT_TRUE(DecodeAny(good));
    int decoded = 0, total = 0;
    for (int round = 0; round < 20000; ++round) {
        // A fresh copy each round, so damage does not pile up in the corpus.
        std::string b = corpus[rng() % corpus.size()];
        switch (rng() % 4) {
            // The new length is at most size - 1, so at least one byte is lost: 40 bytes become 0
            // to 39.
            case 0: b.resize(rng() % b.size()); break;  // truncated
            case 1:
                // One to four positions are overwritten. A byte may be given the value it already
                // had, so a round can leave the message intact and decodable.
                for (int i = 0, n = 1 + rng() % 4; i < n; ++i) b[rng() % b.size()] = (char)(rng() & 0xff);  // flipped bytes
                break;
            // The position is always before an existing byte; growth at the end is left to the
            // next case, which adds one to eight copies of one byte.
            case 2: b.insert(b.begin() + rng() % b.size(), (char)(rng() & 0xff)); break;  // inserted byte
            case 3: b += std::string(1 + rng() % 8, (char)(rng() & 0xff)); break;         // trailing bytes
        }
        ++total;
        decoded += DecodeAny(b);  // must return, whatever it is given
    }
    // Some mutations still make a valid message (a flipped byte in a text); most do not.
    EXPECT_LT(decoded, total / 2);
}
