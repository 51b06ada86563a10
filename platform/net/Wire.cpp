/*
 * Turns messages into MessagePack bytes and back. A message is one array: the type number, then
 * the fields in the order its visit function names them. Fields carry no names, so Packer and
 * Reader must agree on order and count. Packet::Parse must succeed before a Decode, because the
 * packet owns the unpacked tree that Reader walks by pointer. The first error in a Reader turns
 * later reads into no-ops, so the visit code needs no checks of its own and Finish gives the
 * verdict.
 */
#include "platform/net/Wire.h"
#define MSGPACK_NO_BOOST
#include <msgpack.hpp>
#include <cmath>
#include <cstring>

namespace platform::wire {

namespace {

// These tags are part of the wire format: the writer stamps them and GetFloats compares them, so
// both ends must use the same numbers.
constexpr int8_t kExtVec3 = 1;
constexpr int8_t kExtQuat = 2;

using Pk = msgpack::packer<msgpack::sbuffer>;
// What a Packer writes through: the packer and the buffer it appends to.
struct Out {
    // The buffer has to be declared before the packer, which is constructed from it and keeps
    // writing to it.
    msgpack::sbuffer buf{256};
    Pk pk{buf};
};
// Packer holds an untyped pointer, which must point to an Out, as EncodeWith arranges.
Pk& P(void* p) { return static_cast<Out*>(p)->pk; }

// Always a 32-bit float on the wire: the library's pack_float writes a float that holds a
// whole number as an integer, which would turn a value's type into another.
void PutFloat32(void* p, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    // 0xca is MessagePack's marker for a 32-bit float, followed by the bits with the highest byte
    // first. 1.0f has the bits 0x3f800000 and becomes ca 3f 80 00 00.
    char b[5] = {(char)0xca, (char)(u >> 24), (char)(u >> 16), (char)(u >> 8), (char)u};
    static_cast<Out*>(p)->buf.write(b, 5);
}
const msgpack::object& O(const void* o) { return *static_cast<const msgpack::object*>(o); }

// Accepts two separate number ranges and refuses the gap between them. A new message type outside
// these end points is rejected by Parse until the bounds are moved.
bool KnownType(uint64_t t) {
    return (t >= (uint64_t)Msg::Hello && t <= (uint64_t)Msg::ChatPrivate) ||
           (t >= (uint64_t)Msg::Welcome && t <= (uint64_t)Msg::Redirect);
}

void PutFloats(Pk& pk, int8_t type, const float* f, int n) {
    // Room for four floats, so n must not exceed 4.
    char buf[16];
    for (int i = 0; i < n; ++i) {
        uint32_t u;
        std::memcpy(&u, &f[i], 4);
        // Lowest byte first, the reverse of PutFloat32: 1.0f becomes 00 00 80 3f. GetFloats undoes
        // exactly this order, whatever the byte order of the machine.
        for (int b = 0; b < 4; ++b) buf[i * 4 + b] = (char)((u >> (8 * b)) & 0xff);
    }
    pk.pack_ext(n * 4, type);
    pk.pack_ext_body(buf, n * 4);
}

bool GetFloats(const msgpack::object& o, int8_t type, float* f, int n) {
    // Tag and length must both match, 12 bytes for three floats and 16 for four, which also keeps
    // the loop inside the body.
    if (o.type != msgpack::type::EXT || o.via.ext.type() != type || o.via.ext.size != (uint32_t)(n * 4)) return false;
    const unsigned char* d = reinterpret_cast<const unsigned char*>(o.via.ext.data());
    for (int i = 0; i < n; ++i) {
        uint32_t u = 0;
        for (int b = 0; b < 4; ++b) u |= (uint32_t)d[i * 4 + b] << (8 * b);
        std::memcpy(&f[i], &u, 4);
        // NaN and infinity are refused. The array may be half filled by then, so callers must
        // ignore it when this returns false.
        if (!std::isfinite(f[i])) return false;
    }
    return true;
}

}  // namespace

const char* ToString(Msg m) {
    switch (m) {
        case Msg::Hello: return "Hello";
        case Msg::JoinLobby: return "JoinLobby";
        case Msg::LeaveLobby: return "LeaveLobby";
        case Msg::CreateRoom: return "CreateRoom";
        case Msg::JoinRoom: return "JoinRoom";
        case Msg::JoinRandom: return "JoinRandom";
        case Msg::JoinOrCreate: return "JoinOrCreate";
        case Msg::LeaveRoom: return "LeaveRoom";
        case Msg::SetRoomProps: return "SetRoomProps";
        case Msg::SetRoomFlags: return "SetRoomFlags";
        case Msg::SetPlayerProps: return "SetPlayerProps";
        case Msg::SetNick: return "SetNick";
        case Msg::SetMaster: return "SetMaster";
        case Msg::FindFriends: return "FindFriends";
        case Msg::Rpc: return "Rpc";
        case Msg::Streams: return "Streams";
        case Msg::Instantiate: return "Instantiate";
        case Msg::Destroy: return "Destroy";
        case Msg::LoadLevel: return "LoadLevel";
        case Msg::ChatStatus: return "ChatStatus";
        case Msg::ChatPrivate: return "ChatPrivate";
        case Msg::Welcome: return "Welcome";
        case Msg::Refused: return "Refused";
        case Msg::Notice: return "Notice";
        case Msg::JoinedLobby: return "JoinedLobby";
        case Msg::LeftLobby: return "LeftLobby";
        case Msg::RoomList: return "RoomList";
        case Msg::CreatedRoom: return "CreatedRoom";
        case Msg::CreateFailed: return "CreateFailed";
        case Msg::JoinFailed: return "JoinFailed";
        case Msg::JoinRandomFailed: return "JoinRandomFailed";
        case Msg::RoomJoined: return "RoomJoined";
        case Msg::RoomMember: return "RoomMember";
        case Msg::RoomJoinedEnd: return "RoomJoinedEnd";
        case Msg::LeftRoom: return "LeftRoom";
        case Msg::PlayerEntered: return "PlayerEntered";
        case Msg::PlayerLeft: return "PlayerLeft";
        case Msg::MasterSwitched: return "MasterSwitched";
        case Msg::RoomProps: return "RoomProps";
        case Msg::RoomFlags: return "RoomFlags";
        case Msg::PlayerProps: return "PlayerProps";
        case Msg::FriendList: return "FriendList";
        case Msg::RpcEvent: return "RpcEvent";
        case Msg::StreamsEvent: return "StreamsEvent";
        case Msg::InstantiateEvent: return "InstantiateEvent";
        case Msg::DestroyEvent: return "DestroyEvent";
        case Msg::LoadLevelEvent: return "LoadLevelEvent";
        case Msg::ChatConnected: return "ChatConnected";
        case Msg::ChatPrivateEvent: return "ChatPrivateEvent";
        case Msg::Redirect: return "Redirect";
    }
    // Reached when the value matches no case. Leaving out a default lets compilers that check enum
    // switches point out a message without a name.
    return "?";
}

NetEvent::Type FailedEventType(Msg m) {
    switch (m) {
        case Msg::CreateFailed: return NetEvent::Type::CreateRoomFailed;
        case Msg::JoinRandomFailed: return NetEvent::Type::JoinRandomFailed;
        // JoinFailed lands here, and so does every other type, so callers should pass a failure
        // message.
        default: return NetEvent::Type::JoinRoomFailed;
    }
}

// ---------------------------------------------------------------- packing

Bytes EncodeWith(Msg type, size_t fieldCount, void (*visit)(Packer&, const void*), const void* msg) {
    Out out;
    // The extra element is the type number: a message with two fields is an array of three.
    // fieldCount must equal the number of top-level values that visit writes, or the reader
    // reports missing or extra fields.
    out.pk.pack_array((uint32_t)(fieldCount + 1));
    out.pk.pack_uint8((uint8_t)type);
    Packer p(&out);
    visit(p, msg);
    return Bytes(out.buf.data(), out.buf.size());
}

Bytes Encode(const Failed& msg) {
    msgpack::sbuffer buf(128);
    Pk pk(buf);
    pk.pack_array(3);
    // Three failure messages share this layout, so the type comes from the message itself. The
    // code and the text after it are what Failed's Visit reads back.
    pk.pack_uint8((uint8_t)msg.type);
    pk.pack_int(msg.code);
    pk.pack_str((uint32_t)msg.message.size());
    pk.pack_str_body(msg.message.data(), (uint32_t)msg.message.size());
    return Bytes(buf.data(), buf.size());
}

// Writes just the count; the caller must follow it with exactly n values or the rest of the
// message shifts.
void Packer::ArrayHeader(size_t n) { P(pk_).pack_array((uint32_t)n); }
void Packer::operator()(const bool& v) { P(pk_).pack(v); }
// pack_int picks the shortest form, so 5 takes one byte and 300 takes three. IntOf accepts all the
// widths.
void Packer::operator()(const int32_t& v) { P(pk_).pack_int(v); }
void Packer::operator()(const float& v) { PutFloat32(pk_, v); }
void Packer::operator()(const std::string& v) {
    P(pk_).pack_str((uint32_t)v.size());
    P(pk_).pack_str_body(v.data(), (uint32_t)v.size());
}
void Packer::operator()(const Vec3& v) {
    float f[3] = {v.x, v.y, v.z};
    PutFloats(P(pk_), kExtVec3, f, 3);
}
void Packer::operator()(const Quat& v) {
    // The order on the wire is x, y, z, w, while the Quat constructor used in reading takes w
    // first.
    float f[4] = {v.x, v.y, v.z, v.w};
    PutFloats(P(pk_), kExtQuat, f, 4);
}
void Packer::operator()(const NetValue& v) {
    // One overload per alternative, so the held type chooses the MessagePack type and ValueOf can
    // restore the same alternative on the other side.
    struct V {
        Packer& p;
        void operator()(std::monostate) { P(p.pk_).pack_nil(); }
        void operator()(bool b) { p(b); }
        void operator()(int32_t i) { p(i); }
        void operator()(float f) { p(f); }
        void operator()(const std::string& s) { p(s); }
        void operator()(const Vec3& x) { p(x); }
        void operator()(const Quat& q) { p(q); }
    };
    std::visit(V{*this}, v);
}
void Packer::operator()(const PropertyTable& v) {
    P(pk_).pack_map((uint32_t)v.size());
    for (auto& [k, val] : v) {
        (*this)(k);
        (*this)(val);
    }
}
void Packer::operator()(const std::vector<std::string>& v) {
    ArrayHeader(v.size());
    for (auto& s : v) (*this)(s);
}
void Packer::operator()(const std::vector<NetValue>& v) {
    ArrayHeader(v.size());
    for (auto& s : v) (*this)(s);
}
void Packer::operator()(const std::vector<int>& v) {
    ArrayHeader(v.size());
    for (int s : v) (*this)((int32_t)s);
}
void Packer::operator()(const TypedLobby& v) {
    // A nested record is an array of its own, which lets Reader check its field count apart from
    // the enclosing message.
    ArrayHeader(2);
    (*this)(v.name);
    (*this)((int32_t)v.type);
}
void Packer::operator()(const RoomOptions& v) {
    // The count, the order of the calls below and the matching Reader overload must change
    // together; a peer with a different layout fails to decode the message.
    ArrayHeader(9);
    (*this)((int32_t)v.maxPlayers);
    (*this)(v.isVisible);
    (*this)(v.isOpen);
    (*this)(v.customRoomProperties);
    (*this)(v.customRoomPropertiesForLobby);
    (*this)((int32_t)v.playerTtl);
    (*this)((int32_t)v.emptyRoomTtl);
    (*this)(v.cleanupCacheOnLeave);
    (*this)(v.publishUserId);
}
void Packer::operator()(const RoomInfo& v) {
    ArrayHeader(7);
    (*this)(v.name);
    (*this)(v.isVisible);
    (*this)(v.isOpen);
    (*this)((int32_t)v.playerCount);
    (*this)((int32_t)v.maxPlayers);
    (*this)(v.customProperties);
    (*this)(v.removedFromList);
}
void Packer::operator()(const RoomSnapshot::Member& v) {
    ArrayHeader(5);
    (*this)((int32_t)v.actorNumber);
    (*this)(v.nickName);
    (*this)(v.userId);
    (*this)(v.isInactive);
    (*this)(v.customProperties);
}
void Packer::operator()(const FriendInfo& v) {
    ArrayHeader(4);
    (*this)(v.userId);
    (*this)(v.isOnline);
    (*this)(v.isInRoom);
    (*this)(v.room);
}
void Packer::operator()(const InstantiateMessage& v) {
    ArrayHeader(7);
    (*this)(v.templateName);
    (*this)(v.position);
    (*this)(v.rotation);
    (*this)((int32_t)v.group);
    (*this)(v.data);
    (*this)((int32_t)v.ownerActorNr);
    (*this)(v.viewIDs);
}
void Packer::operator()(const StreamEntry& v) {
    ArrayHeader(2);
    (*this)(v.viewID);
    (*this)(v.values);
}

// ---------------------------------------------------------------- reading

struct Packet::Impl {
    // Owns the memory of the unpacked tree. Pointers held by a Reader are good until the next
    // Parse or the end of the packet.
    msgpack::object_handle handle;
};

Packet::Packet() : impl_(new Impl) {}
Packet::~Packet() { delete impl_; }
// The source is left with a null impl_, which its destructor may delete harmlessly and Parse
// replaces with a new one.
Packet::Packet(Packet&& o) noexcept : impl_(o.impl_), type_(o.type_), error_(std::move(o.error_)) { o.impl_ = nullptr; }
Packet& Packet::operator=(Packet&& o) noexcept {
    // Swapping hands the old tree to the source, whose destructor frees it.
    std::swap(impl_, o.impl_);
    type_ = o.type_;
    error_ = std::move(o.error_);
    return *this;
}

bool Packet::Parse(const void* data, size_t size) {
    error_.clear();
    if (!impl_) impl_ = new Impl;
    // Checked before unpacking, so an oversized message costs no parsing work.
    if (size > kMaxMessageBytes) {
        error_ = "oversized message (" + std::to_string(size) + " bytes)";
        return false;
    }
    if (size == 0) {
        error_ = "empty message";
        return false;
    }
    // No single array, table or text can be larger than the message itself allows.
    msgpack::unpack_limit limit(/*array*/ 512, /*map*/ kMaxProperties, /*str*/ kMaxMessageBytes, /*bin*/ 0,
                                /*ext*/ 32, /*depth*/ 6);
    // The library reports malformed or cut-off input and exceeded limits by throwing; here that
    // becomes an error text and false.
    try {
        size_t off = 0;
        impl_->handle = msgpack::unpack(static_cast<const char*>(data), size, off, nullptr, nullptr, limit);
        // off is where the unpacked object ended. If a 10-byte message holds an array that ends
        // after 8 bytes, the two left over make it invalid.
        if (off != size) {
            error_ = "trailing bytes after the message";
            return false;
        }
    } catch (const std::exception& e) {
        error_ = std::string("malformed message: ") + e.what();
        return false;
    }
    const msgpack::object& root = impl_->handle.get();
    if (root.type != msgpack::type::ARRAY || root.via.array.size < 1) {
        error_ = "malformed message: not an array";
        return false;
    }
    const msgpack::object& t = root.via.array.ptr[0];
    if (t.type != msgpack::type::POSITIVE_INTEGER || !KnownType(t.via.u64)) {
        error_ = "unknown message type";
        return false;
    }
    // Set on success alone; after a failed Parse the previous type remains, so the result must be
    // checked before the type is used.
    type_ = (Msg)t.via.u64;
    return true;
}

bool Packet::DecodeWith(void (*visit)(Reader&, void*), void* msg) {
    Reader r(&impl_->handle.get());
    visit(r, msg);
    // The reader's message gets the type name in front, as in "Rpc: missing field". On failure msg
    // may be partly filled and should be dropped.
    if (!r.Finish()) {
        error_ = std::string(ToString(type_)) + ": " + r.error();
        return false;
    }
    return true;
}

bool Packet::Decode(Failed& msg) {
    if (type_ != Msg::CreateFailed && type_ != Msg::JoinFailed && type_ != Msg::JoinRandomFailed) {
        error_ = std::string("expected a failure report, got ") + ToString(type_);
        return false;
    }
    // The type sits in the packet's first element and is not among the visited fields, so it is
    // copied separately.
    msg.type = type_;
    return DecodeWith([](Reader& r, void* m) { static_cast<Failed*>(m)->Visit(r); }, &msg);
}

const void* Reader::Next() {
    if (!ok()) return nullptr;
    // Reads from the innermost open array, or from the message itself when none is open. next is a
    // reference, so the increment below advances that array's own cursor.
    const msgpack::object& arr = stack_.empty() ? O(array_) : O(stack_.back().array);
    size_t& next = stack_.empty() ? next_ : stack_.back().next;
    if (next >= arr.via.array.size) {
        Fail("missing field");
        return nullptr;
    }
    return &arr.via.array.ptr[next++];
}

bool Reader::EnterArray(size_t& n, size_t max) {
    const void* p = Next();
    if (!p) return false;
    const msgpack::object& o = O(p);
    if (o.type != msgpack::type::ARRAY) {
        Fail("expected a list");
        return false;
    }
    // Checked before callers size their containers by n, so a sender cannot force a large
    // allocation. max is an upper bound; a record with too few fields fails later in Next as
    // "missing field".
    if (o.via.array.size > max) {
        Fail("list of " + std::to_string(o.via.array.size) + " entries, at most " + std::to_string(max));
        return false;
    }
    n = o.via.array.size;
    stack_.push_back({p, 0});
    return true;
}

void Reader::LeaveArray() {
    if (stack_.empty()) return;
    // The count is checked only while there is no error, so the first error stays the reported
    // one. The entry is popped either way to keep the stack balanced.
    if (ok() && stack_.back().next != O(stack_.back().array).via.array.size) Fail("extra fields in a record");
    stack_.pop_back();
}

bool Reader::Finish() {
    // Catches top-level fields that visit did not consume, the counterpart of "missing field" in
    // Next.
    if (ok() && next_ != O(array_).via.array.size) Fail("extra fields");
    return ok();
}

void Reader::operator()(bool& v) {
    if (auto p = Next()) {
        if (O(p).type != msgpack::type::BOOLEAN) return Fail("expected a flag");
        v = O(p).via.boolean;
    }
}

namespace {
bool IntOf(const msgpack::object& o, int32_t& v) {
    if (o.type == msgpack::type::POSITIVE_INTEGER) {
        // Non-negative and negative numbers arrive in different union members, so each has its own
        // range check. 3000000000 is refused here, not wrapped to a negative value.
        if (o.via.u64 > (uint64_t)INT32_MAX) return false;
        v = (int32_t)o.via.u64;
        return true;
    }
    if (o.type == msgpack::type::NEGATIVE_INTEGER) {
        if (o.via.i64 < (int64_t)INT32_MIN) return false;
        v = (int32_t)o.via.i64;
        return true;
    }
    return false;
}
bool FloatOf(const msgpack::object& o, float& v) {
    // Integers are refused, which is why PutFloat32 must keep whole numbers as floats. The library
    // stores both float widths in f64.
    if (o.type != msgpack::type::FLOAT32 && o.type != msgpack::type::FLOAT64) return false;
    if (!std::isfinite(o.via.f64)) return false;
    // The limit lies below the largest float, about 3.4e38, so narrowing a 64-bit number cannot
    // overflow.
    if (std::fabs(o.via.f64) > 3.0e38) return false;
    v = (float)o.via.f64;
    return true;
}
bool StrOf(const msgpack::object& o, std::string& v) {
    if (o.type != msgpack::type::STR || o.via.str.size > kMaxText) return false;
    v.assign(o.via.str.ptr, o.via.str.size);
    return true;
}
bool ValueOf(const msgpack::object& o, NetValue& v) {
    switch (o.type) {
        case msgpack::type::NIL: v = std::monostate{}; return true;
        case msgpack::type::BOOLEAN: v = o.via.boolean; return true;
        case msgpack::type::POSITIVE_INTEGER:
        case msgpack::type::NEGATIVE_INTEGER: {
            int32_t i;
            if (!IntOf(o, i)) return false;
            v = i;
            return true;
        }
        case msgpack::type::FLOAT32:
        case msgpack::type::FLOAT64: {
            float f;
            if (!FloatOf(o, f)) return false;
            v = f;
            return true;
        }
        case msgpack::type::STR: {
            std::string s;
            if (!StrOf(o, s)) return false;
            v = std::move(s);
            return true;
        }
        case msgpack::type::EXT: {
            float f[4];
            // GetFloats checks tag and length, so an extension that is no vector falls through to
            // the quaternion test, and one that is neither is refused.
            if (GetFloats(o, kExtVec3, f, 3)) {
                v = Vec3(f[0], f[1], f[2]);
                return true;
            }
            if (GetFloats(o, kExtQuat, f, 4)) {
                v = Quat(f[3], f[0], f[1], f[2]);
                return true;
            }
            return false;
        }
        // Arrays and maps end up here, so a value can never contain other values.
        default: return false;
    }
}
}  // namespace

void Reader::operator()(int32_t& v) {
    if (auto p = Next())
        if (!IntOf(O(p), v)) Fail("expected a 32-bit integer");
}
void Reader::operator()(float& v) {
    if (auto p = Next())
        if (!FloatOf(O(p), v)) Fail("expected a finite number");
}
void Reader::operator()(std::string& v) {
    if (auto p = Next())
        if (!StrOf(O(p), v)) Fail("expected a text of at most " + std::to_string(kMaxText) + " bytes");
}
void Reader::operator()(NetValue& v) {
    if (auto p = Next())
        if (!ValueOf(O(p), v)) Fail("bad value");
}
void Reader::operator()(Vec3& v) {
    if (auto p = Next()) {
        float f[3];
        if (!GetFloats(O(p), kExtVec3, f, 3)) return Fail("expected a vector");
        v = Vec3(f[0], f[1], f[2]);
    }
}
void Reader::operator()(Quat& v) {
    if (auto p = Next()) {
        float f[4];
        if (!GetFloats(O(p), kExtQuat, f, 4)) return Fail("expected a quaternion");
        v = Quat(f[3], f[0], f[1], f[2]);
    }
}
void Reader::operator()(PropertyTable& v) {
    auto p = Next();
    if (!p) return;
    const msgpack::object& o = O(p);
    if (o.type != msgpack::type::MAP) return Fail("expected a property table");
    if (o.via.map.size > kMaxProperties) return Fail("more than " + std::to_string(kMaxProperties) + " properties");
    // Entries from an earlier use of the table must not survive among the decoded ones.
    v.clear();
    for (uint32_t i = 0; i < o.via.map.size; ++i) {
        std::string key;
        NetValue val;
        // Keys have a stricter rule than other texts: they may not be empty or longer than
        // kMaxName.
        if (!StrOf(o.via.map.ptr[i].key, key) || key.empty() || key.size() > kMaxName) return Fail("bad property key");
        if (!ValueOf(o.via.map.ptr[i].val, val)) return Fail("bad value of property " + key);
        // emplace does not overwrite, so a second entry with the same key is an error and neither
        // value wins silently.
        if (!v.emplace(std::move(key), std::move(val)).second) return Fail("repeated property key");
    }
}
void Reader::operator()(std::vector<std::string>& v) {
    size_t n;
    if (!EnterArray(n, kMaxUsers)) return;
    v.assign(n, {});
    // After a bad element the remaining reads do nothing and leave empty strings behind; the error
    // still fails the whole decode.
    for (auto& s : v) (*this)(s);
    LeaveArray();
}
void Reader::operator()(std::vector<NetValue>& v) {
    size_t n;
    if (!EnterArray(n, kMaxValues)) return;
    v.assign(n, {});
    for (auto& s : v) (*this)(s);
    LeaveArray();
}
void Reader::operator()(std::vector<int>& v) {
    size_t n;
    if (!EnterArray(n, kMaxViewIds)) return;
    v.assign(n, 0);
    for (auto& s : v) {
        // Stays 0 when the read fails, so no uninitialised number reaches the list.
        int32_t i = 0;
        (*this)(i);
        s = i;
    }
    LeaveArray();
}
void Reader::operator()(TypedLobby& v) {
    size_t n;
    if (!EnterArray(n, 2)) return;
    // Read through a 32-bit local because the wire carries the type as an integer; the assignment
    // below also runs after a failed read, hence the initial 0.
    int32_t type = 0;
    (*this)(v.name);
    (*this)(type);
    v.type = type;
    LeaveArray();
}
void Reader::operator()(RoomOptions& v) {
    size_t n;
    if (!EnterArray(n, 9)) return;
    int32_t maxPlayers = 0, playerTtl = 0, emptyTtl = 0;
    (*this)(maxPlayers);
    (*this)(v.isVisible);
    (*this)(v.isOpen);
    (*this)(v.customRoomProperties);
    size_t keys;
    // Read by hand because the general overload for text lists applies the limit kMaxUsers, while
    // this list is bounded by kMaxListedKeys.
    if (EnterArray(keys, kMaxListedKeys)) {
        v.customRoomPropertiesForLobby.assign(keys, {});
        for (auto& s : v.customRoomPropertiesForLobby) (*this)(s);
        LeaveArray();
    }
    (*this)(playerTtl);
    (*this)(emptyTtl);
    (*this)(v.cleanupCacheOnLeave);
    (*this)(v.publishUserId);
    v.maxPlayers = maxPlayers;
    v.playerTtl = playerTtl;
    v.emptyRoomTtl = emptyTtl;
    // If the inner list could not be entered, nothing was pushed for it, so this still closes the
    // record itself.
    LeaveArray();
}
void Reader::operator()(RoomInfo& v) {
    size_t n;
    if (!EnterArray(n, 7)) return;
    int32_t count = 0, max = 0;
    (*this)(v.name);
    (*this)(v.isVisible);
    (*this)(v.isOpen);
    (*this)(count);
    (*this)(max);
    (*this)(v.customProperties);
    (*this)(v.removedFromList);
    v.playerCount = count;
    v.maxPlayers = max;
    LeaveArray();
}
void Reader::operator()(RoomSnapshot::Member& v) {
    size_t n;
    if (!EnterArray(n, 5)) return;
    int32_t actor = 0;
    (*this)(actor);
    (*this)(v.nickName);
    (*this)(v.userId);
    (*this)(v.isInactive);
    (*this)(v.customProperties);
    v.actorNumber = actor;
    LeaveArray();
}
void Reader::operator()(FriendInfo& v) {
    size_t n;
    if (!EnterArray(n, 4)) return;
    (*this)(v.userId);
    (*this)(v.isOnline);
    (*this)(v.isInRoom);
    (*this)(v.room);
    LeaveArray();
}
void Reader::operator()(InstantiateMessage& v) {
    size_t n;
    // Seven fields in the order Packer writes them; data and viewIDs are nested lists with limits
    // of their own.
    if (!EnterArray(n, 7)) return;
    int32_t group = 0, owner = 0;
    (*this)(v.templateName);
    (*this)(v.position);
    (*this)(v.rotation);
    (*this)(group);
    (*this)(v.data);
    (*this)(owner);
    (*this)(v.viewIDs);
    v.group = group;
    v.ownerActorNr = owner;
    LeaveArray();
}
void Reader::operator()(StreamEntry& v) {
    size_t n;
    if (!EnterArray(n, 2)) return;
    (*this)(v.viewID);
    (*this)(v.values);
    // For [7, [1, 2]] the values list is opened, read to its end and closed first, leaving this
    // record's cursor at 2 of 2, so the check passes.
    LeaveArray();
}

}  // namespace platform::wire
