#pragma once
// Decodes a packet as the message its type names, among `Ms`, with the round trip as the
// oracle: a message that decodes must encode to bytes that decode to the same message, so
// encoding it again gives the same bytes.
#include "platform/net/Wire.h"
#include <cstdlib>

namespace fuzz {

template <class M>
void RoundTrip(M& m) {
    using namespace platform::wire;
    const Bytes once = Encode(m);
    Packet again;
    M back{};
    if constexpr (std::is_same_v<M, Failed>) back.type = m.type;
    if (!again.Parse(once.data(), once.size()) || !again.Decode(back)) std::abort();
    if (Encode(back) != once) std::abort();
}

template <class... Ms>
void DecodeAny(const uint8_t* data, size_t size) {
    using namespace platform::wire;
    Packet pk;
    if (!pk.Parse(data, size)) return;
    auto one = [&](auto tag) {
        using M = typename decltype(tag)::type;
        if constexpr (std::is_same_v<M, Failed>) {
            if (pk.type() != Msg::CreateFailed && pk.type() != Msg::JoinFailed && pk.type() != Msg::JoinRandomFailed) return;
            M m;
            m.type = pk.type();
            if (pk.Decode(m)) RoundTrip(m);
        } else {
            if (pk.type() != M::kType) return;
            M m;
            if (pk.Decode(m)) RoundTrip(m);
        }
    };
    (one(std::type_identity<Ms>{}), ...);
}

}  // namespace fuzz
