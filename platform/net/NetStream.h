#pragma once
#include "platform/net/NetTypes.h"
#include <string>
#include <vector>

namespace platform {

// The ordered values of one serialisation tick of one network view: the owner writes them,
// every other client reads them back in the same order.
class NetStream {
public:
    // Bounds a received stream; more values than this is a bad message.
    static constexpr size_t kMaxValues = 256;

    explicit NetStream(bool writing, std::vector<NetValue> values = {}) : writing_(writing), values_(std::move(values)) {}

    bool isWriting() const { return writing_; }
    bool isReading() const { return !writing_; }

    void SendNext(float v) { Put(v); }
    void SendNext(double v) { Put((float)v); }
    void SendNext(int v) { Put((int32_t)v); }
    void SendNext(bool v) { Put(v); }
    void SendNext(const std::string& v) { Put(v); }
    void SendNext(const char* v) { Put(std::string(v)); }
    void SendNext(Vec3 v) { Put(v); }
    void SendNext(Quat v) { Put(v); }

    // Reads the next value into `out`; on a missing or differently typed value `out` keeps
    // what it held, the stream is marked failed and false comes back.
    template <class T>
    bool ReceiveNext(T& out) {
        if (writing_ || next_ >= values_.size()) {
            failed_ = true;
            return false;
        }
        if (!FromNetValue(values_[next_], out)) {
            failed_ = true;
            return false;
        }
        ++next_;
        return true;
    }
    // The next value, or T{} when it is missing or of another type.
    template <class T>
    T ReceiveNext() {
        T v{};
        ReceiveNext(v);
        return v;
    }
    // Writes `v` when writing, reads into it when reading.
    template <class T>
    void Serialize(T& v) {
        if (writing_)
            SendNext(v);
        else
            ReceiveNext(v);
    }

    size_t count() const { return values_.size(); }
    size_t readPosition() const { return next_; }
    bool failed() const { return failed_; }
    const std::vector<NetValue>& values() const { return values_; }
    std::vector<NetValue> TakeValues() { return std::move(values_); }

private:
    void Put(NetValue v) {
        if (!writing_ || values_.size() >= kMaxValues) {
            failed_ = true;
            return;
        }
        values_.push_back(std::move(v));
    }
    bool writing_;
    std::vector<NetValue> values_;
    size_t next_ = 0;
    bool failed_ = false;
};

// A component whose state a network view streams. The view must list it as observed.
class NetObservable {
public:
    virtual ~NetObservable() = default;
    virtual void OnSerializeNetworkView(NetStream& stream, bool isWriting) = 0;
};

}  // namespace platform
