#pragma once
// Remote-call targets: a component lists the methods others may call by name, next to them,
// the way it lists its fields.
//
//   class LampCarManager : public Behaviour, public RemoteCallable {
//       void RemoteCalls(RpcTable& t) override {
//           PATROLI_RPC(t, RPC_SeinKiriAktif);
//           t("sendchat", this, &LampCarManager::sendchat);
//       }
//   };
#include "platform/net/NetTypes.h"
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace platform {

// Walks a component's targets looking for one name; calls it with the decoded arguments.
class RpcTable {
public:
    RpcTable(const std::string& method, const std::vector<NetValue>& args) : method_(method), args_(args) {}

    template <class T, class... A>
    void operator()(const char* name, T* self, void (T::*m)(A...)) {
        if (called_ || method_ != name) return;
        found_ = true;
        if (sizeof...(A) != args_.size()) {
            error_ = "expects " + std::to_string(sizeof...(A)) + " arguments, got " + std::to_string(args_.size());
            return;
        }
        Call(self, m, std::index_sequence_for<A...>{});
    }

    bool found() const { return found_; }
    bool called() const { return called_; }
    const std::string& error() const { return error_; }

private:
    template <class T, class... A, size_t... I>
    void Call(T* self, void (T::*m)(A...), std::index_sequence<I...>) {
        std::tuple<std::decay_t<A>...> vals;
        if (!(FromNetValue(args_[I], std::get<I>(vals)) && ...)) {
            error_ = "argument types do not match";
            return;
        }
        called_ = true;
        (self->*m)(std::get<I>(vals)...);
    }

    const std::string& method_;
    const std::vector<NetValue>& args_;
    bool found_ = false;
    bool called_ = false;
    std::string error_;
};

// Mixed into a Behaviour that receives remote calls through its object's network view.
class RemoteCallable {
public:
    virtual ~RemoteCallable() = default;
    virtual void RemoteCalls(RpcTable& table) = 0;
};

}  // namespace platform

// Registers a method under its own name.
#define PATROLI_RPC(table, Method) table(#Method, this, &std::remove_pointer_t<decltype(this)>::Method)
