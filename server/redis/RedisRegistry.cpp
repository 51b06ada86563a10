/*
 * Shares this node's rooms, names and users with other nodes through Redis, and keeps a copy of
 * their rooms. The caller's methods touch only memory: they change the mirrored maps or queue a
 * job under mu_, then wake a worker thread. That thread does the Redis traffic over two
 * connections, one for commands and one for subscriptions. Results, messages and log lines go back
 * through done_, so the caller must keep calling Poll to receive them. Entries carry a
 * time-to-live that the thread renews, and after an outage it writes everything again from the
 * maps.
 */
#include "server/redis/RedisRegistry.h"
#include <hiredis/hiredis.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <unordered_map>

namespace server {

namespace wire = platform::wire;

// Splits at the last colon, so "::1:6379" gives host "::1" and port 6379. `host` is written before
// the port is checked: the outputs mean nothing when this returns false.
bool ParseHostPort(const std::string& text, std::string& host, int& port) {
    auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size() || text.size() > 255) return false;
    host = text.substr(0, colon);
    std::string p = text.substr(colon + 1);
    // Five digits at most keep atoi from overflowing; "99999" gets through here and is refused by
    // the range below, as is "0".
    if (p.find_first_not_of("0123456789") != std::string::npos || p.size() > 5) return false;
    port = std::atoi(p.c_str());
    return port > 0 && port <= 65535;
}

namespace {

using Clock = std::chrono::steady_clock;
// Seconds on a clock that does not jump when the system time is set. Only differences between two
// values mean something.
double Now() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

// The constants below are built from this one, so it must stay above them: objects at this level
// are initialised in the order they are written.
const std::string kPrefix = "patroli:";
const std::string kNodes = kPrefix + "nodes";
const std::string kPmPrefix = kPrefix + "pm:";
// Each node says here that its rooms changed, so the others read them at once rather than at
// their next poll.
const std::string kRoomsChannel = kPrefix + "rooms";

// Bounds of what is read back.
constexpr size_t kMaxNodes = 256;
constexpr size_t kMaxRoomsPerNode = 20000;
constexpr size_t kMaxAddress = 255;
constexpr size_t kMaxKey = 1024;
constexpr size_t kMaxNoticeKeys = 256;  // more changed rooms in one write: "read it whole"
// Notices of one node add up between two polls; past this many keys the node is read whole
// instead.
constexpr size_t kMaxDeltaKeys = 4096;

// Claims (or keeps) each name for this node unless another node holds it; returns the names
// another node holds.
const char* kClaimScript =
    "local lost = {}\n"
    "for _, k in ipairs(KEYS) do\n"
    "  local v = redis.call('GET', k)\n"
    "  if v == false or v == ARGV[1] then redis.call('SET', k, ARGV[1], 'PX', ARGV[2]) else lost[#lost + 1] = k end\n"
    "end\n"
    "return lost\n";
// The comparison and the deletion run as one step in Redis. A plain DEL could remove a name that
// ran out here and was taken by another node in the meantime.
const char* kReleaseScript =
    "if redis.call('GET', KEYS[1]) == ARGV[1] then return redis.call('DEL', KEYS[1]) end\n"
    "return 0\n";

// Owns one hiredis reply and frees it. It can be moved but not copied, so a reply is never freed
// twice. Null stands for no reply, which error() counts as an error too.
struct Reply {
    redisReply* r = nullptr;
    Reply() = default;
    explicit Reply(void* p) : r(static_cast<redisReply*>(p)) {}
    Reply(Reply&& o) noexcept : r(o.r) { o.r = nullptr; }
    // The swap leaves the old reply with `o`, whose destructor frees it.
    Reply& operator=(Reply&& o) noexcept {
        std::swap(r, o.r);
        return *this;
    }
    ~Reply() {
        if (r) freeReplyObject(r);
    }
    explicit operator bool() const { return r != nullptr; }
    bool error() const { return !r || r->type == REDIS_REPLY_ERROR; }
    bool isString() const { return r && r->type == REDIS_REPLY_STRING; }
    std::string str() const { return isString() ? std::string(r->str, r->len) : std::string(); }
    long long integer() const { return r && r->type == REDIS_REPLY_INTEGER ? r->integer : 0; }
};

// For an element inside a reply, which the reply still owns. A nil or another type comes out as
// "", just like a stored empty string; where the difference matters, callers look at the type.
std::string Str(const redisReply* e) {
    return e && e->type == REDIS_REPLY_STRING ? std::string(e->str, e->len) : std::string();
}

// Space to '~' pass. The unsigned char matters: as a signed char, a byte above 0x7f would be
// negative.
bool Printable(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}

using Args = std::vector<std::string>;

// mu_ is held for short copies and swaps, never across Redis traffic, so the caller's methods do
// not wait for the network. Done and Log take mu_ themselves and must not be called with it held.
class RedisRegistry final : public Registry {
public:
    explicit RedisRegistry(RedisOptions o) : opt_(std::move(o)) {
        opt_.ttlMs = std::clamp(opt_.ttlMs, 300, 600000);
        std::random_device rd;
        // A random 64-bit number written as sixteen hex digits. Each process gets a new id, so a
        // restarted node does not take over its old entries; those run out by themselves.
        std::mt19937_64 rng(((uint64_t)rd() << 32) ^ rd() ^ (uint64_t)Clock::now().time_since_epoch().count());
        char buf[24];
        std::snprintf(buf, sizeof buf, "%016llx", (unsigned long long)rng());
        id_ = buf;
        // Never null from here on: Forget looks into the list without a check.
        rooms_ = std::make_shared<const RemoteRooms>();
    }
    ~RedisRegistry() override { Stop(); }

    void Start(const std::string& publicAddress, Hooks hooks) override {
        // Does nothing while the thread runs. address_ and hooks_ are set before the thread exists
        // and not changed while it runs, which is why it reads them without the lock.
        if (thread_.joinable()) return;
        address_ = publicAddress;
        hooks_ = std::move(hooks);
        // Non-blocking, because the thread reads the pipe until it is empty. Without a pipe both
        // ends stay -1: Wake then does nothing and the thread finds its work when its poll of at
        // most 50 ms ends.
        if (pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
        stop_ = false;
        thread_ = std::thread([this] { Run(); });
    }
    void Stop() override {
        // The flag is set before the wake-up so that the woken thread sees it, and the pipe is
        // closed after the join because the thread polls it until then. A second call, such as the
        // destructor's, returns here.
        if (!thread_.joinable()) return;
        stop_ = true;
        Wake();
        thread_.join();
        for (int& fd : wake_)
            if (fd >= 0) close(fd), fd = -1;
    }
    const std::string& nodeId() const override { return id_; }

    void Poll() override {
        // The queue is swapped out and run without the lock, so a callback may call ClaimName or
        // any other method that takes mu_. What is queued meanwhile waits for the next Poll.
        std::deque<std::function<void()>> done;
        {
            std::lock_guard<std::mutex> l(mu_);
            done.swap(done_);
        }
        for (auto& f : done) f();
    }

    // Goes up whenever the list of remote rooms is replaced. A caller that reads this first and
    // remoteRooms second gets a list at least as new as the number.
    uint64_t roomsVersion() const override {
        std::lock_guard<std::mutex> l(mu_);
        return roomsVersion_;
    }
    std::shared_ptr<const RemoteRooms> remoteRooms() const override {
        std::lock_guard<std::mutex> l(mu_);
        // The list is never changed once published, only replaced, so a caller may keep using it
        // without the lock.
        return rooms_;
    }

    void PutRoom(const std::string& key, const std::string& record) override { Mirror(myRooms_, dirtyRooms_, key, &record); }
    void RemoveRoom(const std::string& key) override { Mirror(myRooms_, dirtyRooms_, key, nullptr); }
    // `done` is called from a later Poll, with a default Claim when Redis cannot be asked.
    void ClaimName(const std::string& key, std::function<void(const Claim&)> done) override {
        Post({Job::Claim, key, {}, {}, std::move(done), {}, {}});
    }
    void ReleaseName(const std::string& key) override { Post({Job::Release, key, {}, {}, {}, {}, {}}); }
    // No value means that no other live node holds the name, or that Redis could not be asked.
    void Locate(const std::string& key, std::function<void(const std::optional<std::string>&)> done) override {
        Post({Job::Locate, key, {}, {}, {}, std::move(done), {}});
    }
    void PutUser(const std::string& userKey, const std::string& room) override { Mirror(myUsers_, dirtyUsers_, userKey, &room); }
    void RemoveUser(const std::string& userKey) override { Mirror(myUsers_, dirtyUsers_, userKey, nullptr); }
    // The answer has one entry per key, in the order of `keys`, also when nothing could be read.
    void FindUsers(const std::vector<std::string>& keys,
                   std::function<void(const std::vector<std::optional<std::string>>&)> done) override {
        Job j{Job::Find, {}, {}, keys, {}, {}, std::move(done)};
        Post(std::move(j));
    }
    // Notes what is wanted; SyncSubscriptions brings Redis in line with it. It is a set and not a
    // count, so one Unsubscribe undoes any number of Subscribe calls for the same user.
    void Subscribe(const std::string& userKey) override {
        {
            std::lock_guard<std::mutex> l(mu_);
            wantSubs_.insert(kPmPrefix + userKey);
        }
        Wake();
    }
    void Unsubscribe(const std::string& userKey) override {
        {
            std::lock_guard<std::mutex> l(mu_);
            wantSubs_.erase(kPmPrefix + userKey);
        }
        Wake();
    }
    void Publish(const std::string& userKey, const std::string& event) override {
        // The sender's id goes in front of the event, up to the first newline, so that
        // ReadSubscriptions can skip what this node sent itself.
        Post({Job::Publish, kPmPrefix + userKey, id_ + "\n" + event, {}, {}, {}, {}});
    }

private:
    // At most one of the three callbacks is set, the one that fits `kind`; Answer goes by which is
    // set. Jobs are built by position, so the order of the fields matters.
    struct Job {
        enum Kind { Claim, Release, Locate, Find, Publish } kind;
        std::string key, value;
        std::vector<std::string> keys;
        std::function<void(const Registry::Claim&)> claimed;
        std::function<void(const std::optional<std::string>&)> located;
        std::function<void(const std::vector<std::optional<std::string>>&)> found;
    };
    // What was last read of one other node. The room objects are shared with the published list,
    // so a room that did not change costs no copy.
    struct NodeSeen {
        std::string address;
        uint64_t version = 0;
        std::map<std::string, std::shared_ptr<const RemoteRoom>> rooms;
        double behindSince = 0;  // when its version was first seen ahead of what was read
    };
    // The rooms another node says it changed since the version this node read of it.
    struct Delta {
        // The keys cover every change from version `from` to `to`: the notices 4 to 5 and 5 to 6
        // together give 4 and 6.
        uint64_t from = 0, to = 0;
        std::set<std::string> keys;
        bool broken = false;  // a notice missed or too large: read the node whole
    };

    // ------------------------------------------------ the server's side

    void Post(Job j) {
        bool queued = false;
        {
            std::lock_guard<std::mutex> l(mu_);
            // A registry that stopped answering must not make the queue grow without end.
            if (jobs_.size() < 20000) {
                // The job is moved only when it is queued; on a full queue `j` is still whole for
                // Answer below.
                jobs_.push_back(std::move(j));
                queued = true;
            }
        }
        if (!queued) return Answer(j);
        Wake();
    }
    // What this node holds, as the thread is to write it (null: gone).
    void Mirror(std::map<std::string, std::string>& held, std::set<std::string>& dirty, const std::string& key,
                const std::string* value) {
        {
            std::lock_guard<std::mutex> l(mu_);
            if (value) held[key] = *value;
            else held.erase(key);
            // A key changed several times before the thread gets to it is written once, with its
            // last value.
            dirty.insert(key);
        }
        Wake();
    }
    // One byte in the pipe until the thread wakes, however many calls want it awake.
    void Wake() {
        if (wake_[1] >= 0 && !wakePending_.exchange(true)) {
            char c = 1;
            (void)!write(wake_[1], &c, 1);
        }
    }
    void Done(std::function<void()> f) {
        std::lock_guard<std::mutex> l(mu_);
        done_.push_back(std::move(f));
    }
    void Log(const std::string& line) {
        // Sent through Done, so the log hook runs in Poll on the caller's thread and not on the
        // registry's.
        if (hooks_.log) Done([f = hooks_.log, line] { f(line); });
    }
    // The answer of a job the registry could not carry out.
    void Answer(Job& j) {
        // A caller waiting for an answer gets one even in an outage: a default Claim, no address,
        // or one empty entry per key. Release and Publish carry no callback and are dropped.
        if (j.claimed) Done([f = std::move(j.claimed)] { f(Registry::Claim{}); });
        if (j.located) Done([f = std::move(j.located)] { f(std::nullopt); });
        if (j.found) Done([f = std::move(j.found), n = j.keys.size()] { f(std::vector<std::optional<std::string>>(n)); });
    }

    // ------------------------------------------------ the registry's thread

    std::string Key(const std::string& kind, const std::string& rest) const { return kPrefix + kind + ":" + rest; }
    std::string NodeKey(const std::string& id) const { return Key("node", id); }
    std::string RoomsKey(const std::string& id) const { return Key("rooms", id); }
    std::string UsersKey(const std::string& id) const { return Key("users", id); }
    std::string NameKey(const std::string& roomKey) const { return Key("name", roomKey); }
    std::string Ttl() const { return std::to_string(opt_.ttlMs); }

    // Arguments go with their lengths, so room records may hold zero bytes and keys may hold
    // spaces. hiredis formats the command into its own buffer, so `a` need not outlive the call.
    bool Append(redisContext* c, const Args& a) {
        std::vector<const char*> argv;
        std::vector<size_t> lens;
        for (auto& s : a) {
            argv.push_back(s.data());
            lens.push_back(s.size());
        }
        return redisAppendCommandArgv(c, (int)a.size(), argv.data(), lens.data()) == REDIS_OK;
    }
    // Sends what was appended and reads `n` replies; false (the connection dropped) on an I/O
    // error. A command's own error comes back as an error reply.
    bool Replies(size_t n, std::vector<Reply>& out) {
        out.clear();
        for (size_t i = 0; i < n; ++i) {
            void* r = nullptr;
            if (redisGetReply(cmd_, &r) != REDIS_OK) return Broken("read");
            out.emplace_back(r);
        }
        return true;
    }
    // Sends the commands as one batch; the reply to cmds[i] is out[i]. True means that the
    // exchange worked, not that each command did, so callers still check the replies they use. On
    // false the connection is gone and `out` may be incomplete.
    bool Run(const std::vector<Args>& cmds, std::vector<Reply>& out) {
        if (!cmd_) return false;
        for (auto& a : cmds)
            if (!Append(cmd_, a)) return Broken("write");
        return Replies(cmds.size(), out);
    }
    // Null when there is no connection or it was just lost.
    Reply One(const Args& a) {
        std::vector<Reply> out;
        if (!Run({a}, out) || out.empty()) return Reply();
        return std::move(out[0]);
    }
    // `c`: the connection that failed (the command one unless said).
    bool Broken(const char* what, redisContext* c = nullptr) {
        if (!c) c = cmd_;
        // Copied before the contexts are freed, since errstr is part of them.
        std::string why = c && c->errstr[0] ? c->errstr : "connection lost";
        if (cmd_) redisFree(cmd_);
        cmd_ = nullptr;
        if (sub_) redisFree(sub_);
        sub_ = nullptr;
        // A new connection has no subscriptions; with this empty, SyncSubscriptions asks for them
        // all again.
        subscribed_.clear();
        Forget();
        retryAt_ = Now() + 1.0;
        // Logged at the start of an outage only; outage_ stays set until TryConnect has registered
        // again, so the retries each second are silent.
        if (!outage_) Log("redis " + Where() + ": " + what + " failed (" + why + "); serving this node's clients alone, retrying every second");
        outage_ = true;
        return false;
    }
    std::string Where() const { return opt_.host + ":" + std::to_string(opt_.port); }

    // Without the registry nothing is known of the other nodes' rooms.
    void Forget() {
        seen_.clear();
        deltas_.clear();
        std::lock_guard<std::mutex> l(mu_);
        // The version moves only if there was something to lose, so repeated failures do not make
        // callers read an empty list again.
        if (!rooms_->empty()) {
            rooms_ = std::make_shared<const RemoteRooms>();
            ++roomsVersion_;
        }
    }

    redisContext* Connect() {
        // One second is the limit for connecting and, through redisSetTimeout, for each read and
        // write after it, so a Redis that hangs holds up the thread for a bounded time.
        timeval tv{1, 0};
        redisContext* c = redisConnectWithTimeout(opt_.host.c_str(), opt_.port, tv);
        if (!c) return nullptr;
        if (c->err) {
            std::string why = c->errstr;
            redisFree(c);
            if (!outage_) Log("redis " + Where() + ": cannot connect (" + why + "); serving this node's clients alone, retrying every second");
            outage_ = true;
            return nullptr;
        }
        redisSetTimeout(c, tv);
        return c;
    }

    void TryConnect() {
        // Set first, so every way this can fail waits a second before the next try.
        retryAt_ = Now() + 1.0;
        cmd_ = Connect();
        if (!cmd_) return;
        sub_ = Connect();
        if (!sub_) {
            // Both connections or none: the rest of the thread takes cmd_ alone as the sign that
            // Redis is there.
            redisFree(cmd_);
            cmd_ = nullptr;
            return;
        }
        // When Register fails, Broken has already closed both connections.
        if (!Register()) return;
        Log("registered with redis " + Where() + " as node " + id_ + " (public address " + address_ + ", entries live " +
            std::to_string(opt_.ttlMs) + " ms)");
        outage_ = false;
        // Makes the other nodes be read in this same turn of the loop.
        nextPoll_ = 0;
    }

    // Writes this node, its rooms and its users anew (at start, and when Redis lost them).
    bool Register() {
        // The maps are copied and the dirty sets cleared under one lock. A change made after it
        // marks its key again, and Flush writes it later.
        std::map<std::string, std::string> rooms, users;
        {
            std::lock_guard<std::mutex> l(mu_);
            rooms = myRooms_;
            users = myUsers_;
            dirtyRooms_.clear();
            dirtyUsers_.clear();
        }
        std::vector<Args> cmds;
        // One transaction, so other nodes see the old entries or the new ones and never the gap
        // after DEL.
        cmds.push_back({"MULTI"});
        cmds.push_back({"DEL", NodeKey(id_), RoomsKey(id_), UsersKey(id_)});
        // The version moves without a notice. A node that still knows this one waits 0.2 s for a
        // notice in PollNodes and then reads it whole.
        cmds.push_back({"HSET", NodeKey(id_), "addr", address_, "ver", std::to_string(++version_)});
        Args hr{"HSET", RoomsKey(id_)}, hu{"HSET", UsersKey(id_)};
        for (auto& [k, v] : rooms) hr.insert(hr.end(), {k, v});
        for (auto& [k, v] : users) hu.insert(hu.end(), {k, v});
        // HSET needs at least one field and value; two arguments are just the command and the key.
        if (hr.size() > 2) cmds.push_back(hr);
        if (hu.size() > 2) cmds.push_back(hu);
        for (auto& k : {NodeKey(id_), RoomsKey(id_), UsersKey(id_)}) cmds.push_back({"PEXPIRE", k, Ttl()});
        cmds.push_back({"SADD", kNodes, id_});
        cmds.push_back({"EXEC"});
        std::vector<Reply> out;
        if (!Run(cmds, out)) return false;
        // The last reply is EXEC's; an error there means that nothing was written, which is
        // treated like a lost connection.
        if (out.back().error()) return Broken("registration");
        std::vector<std::string> keys;
        for (auto& [k, v] : rooms) keys.push_back(k);
        ClaimNames(keys, true);
        // A fifth of the time-to-live, in seconds: 5000 ms gives 1.0. Some refreshes can come late
        // before the entries run out.
        nextRefresh_ = Now() + opt_.ttlMs / 5000.0;
        return cmd_ != nullptr;
    }

    // Claims or keeps `roomKeys`; the ones another node holds. `report`: log those.
    std::set<std::string> ClaimNames(const std::vector<std::string>& roomKeys, bool report) {
        std::set<std::string> lost;
        // Claimed 500 at a time to keep each script run short: 1200 names go as 500, 500 and 200.
        for (size_t at = 0; at < roomKeys.size(); at += 500) {
            size_t n = std::min<size_t>(500, roomKeys.size() - at);
            Args a{"EVAL", kClaimScript, std::to_string(n)};
            for (size_t i = 0; i < n; ++i) a.push_back(NameKey(roomKeys[at + i]));
            a.push_back(id_);
            a.push_back(Ttl());
            Reply r = One(a);
            // Stops with what was found so far. After a lost connection the result may be empty
            // without the names being held, so a caller must check cmd_ before it trusts an empty
            // set.
            if (!r || r.r->type != REDIS_REPLY_ARRAY) {
                if (r) Log("redis " + Where() + ": name claim refused: " + r.str());
                break;
            }
            for (size_t i = 0; i < r.r->elements; ++i) {
                std::string k = Str(r.r->element[i]);
                // Cuts off "patroli:" and the five characters of "name:", so that "patroli:name:X"
                // becomes X again.
                if (k.size() > kPrefix.size() + 5) lost.insert(k.substr(kPrefix.size() + 5));
            }
        }
        // Compared with the names lost last time, so a conflict that lasts is logged once and not
        // at every refresh.
        if (report) {
            for (auto& k : lost)
                if (!lostNames_.count(k))
                    Log("room name '" + k.substr(k.rfind('\x1f') + 1) + "' is held by another node too (taken while Redis was away)");
            lostNames_ = lost;
        }
        return lost;
    }

    // Keeps this node's entries alive. Names are renewed for the rooms in myRooms_; a name that
    // was claimed but has no room put under it runs out after the time-to-live.
    void Refresh() {
        nextRefresh_ = Now() + opt_.ttlMs / 5000.0;
        std::vector<std::string> keys;
        {
            std::lock_guard<std::mutex> l(mu_);
            for (auto& [k, v] : myRooms_) keys.push_back(k);
        }
        std::vector<Reply> out;
        // The address is read before anything is renewed, and the other commands cannot create it:
        // PEXPIRE does nothing for a missing key. So a missing address shows that the entry was
        // lost.
        if (!Run({{"HGET", NodeKey(id_), "addr"},
                  {"PEXPIRE", NodeKey(id_), Ttl()},
                  {"PEXPIRE", RoomsKey(id_), Ttl()},
                  {"PEXPIRE", UsersKey(id_), Ttl()},
                  {"SADD", kNodes, id_}},
                 out))
            return;
        if (!out[0].isString()) {
            // Redis forgot this node (restarted, or it was away past the time-to-live).
            Log("redis " + Where() + " lost this node's entries; registering again");
            Register();
            return;
        }
        ClaimNames(keys, true);
    }

    // Writes what changed in this node's rooms and users.
    void Flush() {
        std::vector<std::pair<std::string, std::optional<std::string>>> rooms, users;
        {
            std::lock_guard<std::mutex> l(mu_);
            // Only the keys were noted; the value is looked up now. A key no longer in the map was
            // removed and becomes a deletion.
            for (auto& k : dirtyRooms_) {
                auto it = myRooms_.find(k);
                rooms.push_back({k, it == myRooms_.end() ? std::nullopt : std::optional<std::string>(it->second)});
            }
            for (auto& k : dirtyUsers_) {
                auto it = myUsers_.find(k);
                users.push_back({k, it == myUsers_.end() ? std::nullopt : std::optional<std::string>(it->second)});
            }
            dirtyRooms_.clear();
            dirtyUsers_.clear();
        }
        if (rooms.empty() && users.empty()) return;
        std::vector<Args> cmds{{"MULTI"}};
        // Adds at most one HSET and one HDEL for a hash, leaving out an empty one, which Redis
        // would refuse. PEXPIRE follows because HSET may just have created the hash, without a
        // time-to-live.
        auto write = [&](const std::string& hash, auto& changes) {
            Args set{"HSET", hash}, del{"HDEL", hash};
            for (auto& [k, v] : changes) {
                if (v) set.insert(set.end(), {k, *v});
                else del.push_back(k);
            }
            if (set.size() > 2) cmds.push_back(set);
            if (del.size() > 2) cmds.push_back(del);
            cmds.push_back({"PEXPIRE", hash, Ttl()});
        };
        // The version before this write. It moves only for rooms; users are looked up when asked
        // for, so no node needs to hear that they changed.
        uint64_t from = version_;
        if (!rooms.empty()) {
            write(RoomsKey(id_), rooms);
            cmds.push_back({"HSET", NodeKey(id_), "ver", std::to_string(++version_)});
            cmds.push_back({"PEXPIRE", NodeKey(id_), Ttl()});  // never an entry without its time-to-live
        }
        if (!users.empty()) write(UsersKey(id_), users);
        cmds.push_back({"EXEC"});
        // Published after EXEC, so a node that gets the notice finds the rooms already written.
        if (!rooms.empty()) {
            std::vector<std::string> keys;
            for (auto& [k, v] : rooms) keys.push_back(k);
            cmds.push_back({"PUBLISH", kRoomsChannel, Notice(id_, from, version_, keys)});
        }
        std::vector<Reply> out;
        // The dirty sets are already empty, but a lost connection loses nothing: the next one
        // starts with Register, which writes the maps in full.
        Run(cmds, out);
    }

    void DoJob(Job& j) {
        switch (j.kind) {
            case Job::Claim: {
                auto lost = ClaimNames({j.key}, false);
                // Tested before `lost` is used: when the connection breaks, `lost` is empty as
                // well and would look like a successful claim.
                if (!cmd_) return Answer(j);
                Registry::Claim c;
                c.state = lost.empty() ? Registry::Claim::Claimed : Registry::Claim::Taken;
                // The holder may have run out or let go since the claim; the address is then empty
                // though the state is Taken.
                if (!lost.empty()) c.address = AddressOfHolder(j.key).value_or("");
                Done([f = std::move(j.claimed), c] { f(c); });
                return;
            }
            case Job::Release: One({"EVAL", kReleaseScript, "1", NameKey(j.key), id_}); return;
            case Job::Locate: {
                auto a = AddressOfHolder(j.key);
                Done([f = std::move(j.located), a] { f(a); });
                return;
            }
            case Job::Find: return FindJob(j);
            case Job::Publish: One({"PUBLISH", j.key, j.value}); return;
        }
    }

    // The address of the other live node that holds the name.
    std::optional<std::string> AddressOfHolder(const std::string& roomKey) {
        Reply owner = One({"GET", NameKey(roomKey)});
        std::string node = owner.str();
        if (node.empty() || node == id_ || node.size() > 64) return std::nullopt;
        Reply addr = One({"HGET", NodeKey(node), "addr"});
        std::string a = addr.str();
        std::string h;
        int p;
        if (!ParseHostPort(a, h, p) || !Printable(a)) return std::nullopt;
        return a;
    }

    void FindJob(Job& j) {
        // Starts with no value for each key, which is also the answer if the reads below fail.
        std::vector<std::optional<std::string>> found(j.keys.size());
        std::vector<std::string> nodes;
        {
            std::lock_guard<std::mutex> l(mu_);
            for (auto& [id, n] : seen_) nodes.push_back(id);
        }
        std::vector<Args> cmds;
        // One HMGET per node asks for all the keys at once. The nodes are those of the last
        // PollNodes, so one that has just joined is not asked yet.
        for (auto& n : nodes) {
            Args a{"HMGET", UsersKey(n)};
            a.insert(a.end(), j.keys.begin(), j.keys.end());
            cmds.push_back(a);
        }
        std::vector<Reply> out;
        if (!j.keys.empty() && !nodes.empty() && Run(cmds, out))
            for (auto& r : out) {
                if (!r || r.r->type != REDIS_REPLY_ARRAY || r.r->elements != j.keys.size()) continue;
                for (size_t i = 0; i < j.keys.size(); ++i) {
                    const redisReply* e = r.r->element[i];
                    if (e->type != REDIS_REPLY_STRING || e->len > wire::kMaxName) continue;
                    std::string room(e->str, e->len);
                    // A room name from one node replaces an empty string from another, whichever
                    // came first: "" and then "r1" gives "r1".
                    if (!found[i] || found[i]->empty()) found[i] = room;
                }
            }
        Done([f = std::move(j.found), found] { f(found); });
    }

    // Reads the other nodes: which are alive, and the rooms of those whose version moved.
    void PollNodes() {
        lastPoll_ = Now();
        // Polling goes on ten times a second without notices, so a missed one delays a change but
        // does not hide it.
        nextPoll_ = lastPoll_ + 0.1;
        // Cleared before the reads: a notice handled after this poll asks for another one.
        roomsChanged_ = false;
        Reply members = One({"SMEMBERS", kNodes});
        if (!members || members.r->type != REDIS_REPLY_ARRAY) return;
        std::vector<std::string> ids;
        for (size_t i = 0; i < members.r->elements && ids.size() < kMaxNodes; ++i) {
            std::string id = Str(members.r->element[i]);
            if (!id.empty() && id.size() <= 64 && id != id_) ids.push_back(id);
        }
        std::vector<Args> cmds;
        for (auto& id : ids) cmds.push_back({"HMGET", NodeKey(id), "addr", "ver"});
        std::vector<Reply> out;
        if (!Run(cmds, out)) return;
        // Built from nothing, so a node that is dead, has left the set or has an unusable entry is
        // dropped simply by not being added.
        std::map<std::string, NodeSeen> next;
        // Nodes read whole (new, or a change notice missed), and the changed rooms of others.
        std::vector<std::string> whole, gone;
        std::vector<std::pair<std::string, std::vector<std::string>>> part;
        bool changed = false;
        for (size_t i = 0; i < ids.size(); ++i) {
            auto& r = out[i];
            if (!r || r.r->type != REDIS_REPLY_ARRAY || r.r->elements != 2) continue;
            const std::string& id = ids[i];
            if (r.r->element[0]->type == REDIS_REPLY_NIL) {
                gone.push_back(id);  // its entry ran out: the node is dead
                continue;
            }
            std::string addr = Str(r.r->element[0]), h;
            int p;
            uint64_t ver = 0;
            if (!ParseHostPort(addr, h, p) || !Printable(addr) || addr.size() > kMaxAddress || !ParseVersion(Str(r.r->element[1]), ver))
                continue;
            auto old = seen_.find(id);
            // A changed address counts as a new node, because every room object carries the
            // address it was read with.
            if (old == seen_.end() || old->second.address != addr) {
                next[id] = NodeSeen{addr, ver, {}, 0};
                whole.push_back(id);
                deltas_.erase(id);
                changed = true;
                continue;
            }
            // A reference into a map stays valid while further nodes are added.
            NodeSeen& n = next[id] = std::move(old->second);
            if (ver == n.version) {
                n.behindSince = 0;
                continue;
            }
            auto d = deltas_.find(id);
            // The notices are enough only if they start exactly at the version read here. With
            // version 7 read and notices for 7 to 8 and 8 to 9, the gathered keys cover all that
            // changed.
            if (d != deltas_.end() && !d->second.broken && d->second.from == n.version) {
                // The rooms it said it changed, as they are now (perhaps newer still).
                part.push_back({id, {d->second.keys.begin(), d->second.keys.end()}});
                // The version the notices reach, not `ver`: if Redis already says 10 and the
                // notices end at 9, the next poll still sees a difference.
                n.version = d->second.to;
            } else if (d == deltas_.end() && (n.behindSince == 0 || Now() - n.behindSince < 0.2)) {
                // Its notice is on the way (written after the version).
                if (n.behindSince == 0) n.behindSince = Now();
                // The old rooms and version stay in use until the notice comes or 0.2 s have
                // passed.
                continue;
            } else {
                // The notices have a gap, were too large or did not come in time, so the rooms are
                // dropped here and filled again from HGETALL below.
                n.version = ver;
                n.rooms.clear();
                whole.push_back(id);
            }
            n.behindSince = 0;
            deltas_.erase(id);
            changed = true;
        }
        for (auto it = deltas_.begin(); it != deltas_.end();) it = next.count(it->first) ? std::next(it) : deltas_.erase(it);
        // Added nodes have set `changed` already; a smaller count shows that one left.
        changed |= next.size() != seen_.size();
        // The set is tidied by whoever sees a node gone; a live node adds itself back each refresh.
        cmds.clear();
        // The replies come back in this order: removals, whole nodes, then parts. `at` below skips
        // the removals and walks the other two the same way, so the loops must stay in step.
        for (auto& id : gone) cmds.push_back({"SREM", kNodes, id});
        for (auto& id : whole) cmds.push_back({"HGETALL", RoomsKey(id)});
        for (auto& [id, keys] : part) {
            Args a{"HMGET", RoomsKey(id)};
            a.insert(a.end(), keys.begin(), keys.end());
            cmds.push_back(a);
        }
        // The old entries were moved into `next` and are lost here, which does no harm: Broken has
        // already emptied seen_ and the published list.
        if (!Run(cmds, out)) return;
        size_t at = gone.size();
        for (auto& id : whole) {
            auto& r = out[at++];
            if (!r || r.r->type != REDIS_REPLY_ARRAY) {
                // Zero matches no registered node, since Register writes 1 the first time.
                next[id].version = 0;  // read it whole next time
                continue;
            }
            // HGETALL gives field and value in turn, hence the steps of two.
            for (size_t e = 0; e + 1 < r.r->elements; e += 2) Take(next[id], id, Str(r.r->element[e]), r.r->element[e + 1]);
        }
        for (auto& [id, keys] : part) {
            auto& r = out[at++];
            if (!r || r.r->type != REDIS_REPLY_ARRAY || r.r->elements != keys.size()) {
                next[id].version = 0;  // read it whole next time
                continue;
            }
            // HMGET answers in the order of the keys, with nil for a room that is gone; Take
            // removes those.
            for (size_t e = 0; e < keys.size(); ++e) Take(next[id], id, keys[e], r.r->element[e]);
        }
        std::lock_guard<std::mutex> l(mu_);
        seen_ = std::move(next);
        if (changed) {
            // A new list and not an edit of the old one, which callers of remoteRooms may still be
            // reading.
            auto all = std::make_shared<RemoteRooms>();
            for (auto& [id, n] : seen_)
                for (auto& [k, room] : n.rooms) all->push_back(room);
            rooms_ = std::move(all);
            ++roomsVersion_;
        }
    }

    // One room of node `id` as read (nil: gone).
    void Take(NodeSeen& n, const std::string& id, const std::string& key, const redisReply* value) {
        if (value->type != REDIS_REPLY_STRING) {
            n.rooms.erase(key);
            return;
        }
        auto it = n.rooms.find(key);
        // The same as read before: the same object, not decoded again.
        if (it != n.rooms.end() && it->second->bytes.size() == value->len &&
            std::memcmp(it->second->bytes.data(), value->str, value->len) == 0)
            return;
        RemoteRoom room;
        room.key = key;
        room.bytes.assign(value->str, value->len);
        room.node = id;
        room.address = n.address;
        // An entry that does not decode also removes the earlier copy, so an outdated room is not
        // offered in its place.
        if (!Decode(room)) {
            if (it != n.rooms.end()) n.rooms.erase(it);
            // One line in ten seconds at most, over all nodes, as a bad entry may come back at
            // each read.
            if (Now() - lastBadLog_ > 10) {
                lastBadLog_ = Now();
                Log("redis " + Where() + ": dropped a malformed room entry of node " + id);
            }
            return;
        }
        // The limit stops new rooms; one already known can still be updated when the node is full.
        if (n.rooms.size() < kMaxRoomsPerNode || it != n.rooms.end())
            n.rooms[key] = std::make_shared<const RemoteRoom>(std::move(room));
    }

    // Nineteen digits always fit 64 bits, so strtoull cannot overflow. `v` is left alone on
    // failure.
    static bool ParseVersion(const std::string& s, uint64_t& v) {
        if (s.empty() || s.size() > 19 || s.find_first_not_of("0123456789") != std::string::npos) return false;
        v = std::strtoull(s.c_str(), nullptr, 10);
        return true;
    }

    // "<node>\n<from>\n<to>\n" then "*" (read it whole) or each changed room key as
    // "<length>:<key>".
    static std::string Notice(const std::string& node, uint64_t from, uint64_t to, const std::vector<std::string>& keys) {
        std::string s = node + "\n" + std::to_string(from) + "\n" + std::to_string(to) + "\n";
        // The lengths let a key hold any byte. Node "ab" changing "abc" and "de" from version 7 to
        // 8 gives "ab\n7\n8\n3:abc2:de".
        if (keys.size() > kMaxNoticeKeys) return s + "*";
        for (auto& k : keys) s += std::to_string(k.size()) + ":" + k;
        return s;
    }
    void OnNotice(const std::string& payload) {
        // The three newlines that end the node, `from` and `to`. If one is missing, the later
        // positions are npos as well and the notice is ignored.
        size_t a = payload.find('\n'), b = a == std::string::npos ? a : payload.find('\n', a + 1),
               c = b == std::string::npos ? b : payload.find('\n', b + 1);
        if (c == std::string::npos) return;
        std::string node = payload.substr(0, a);
        uint64_t from = 0, to = 0;
        // This node hears its own notices too, as it subscribes to the same channel.
        if (node == id_ || !ParseVersion(payload.substr(a + 1, b - a - 1), from) || !ParseVersion(payload.substr(b + 1, c - b - 1), to))
            return;
        // Set for unknown nodes as well, so that a new node is found by the next poll, which this
        // brings forward.
        roomsChanged_ = true;
        auto seen = seen_.find(node);
        if (seen == seen_.end() || to <= seen->second.version) return;  // unknown yet (read whole), or read already
        std::vector<std::string> keys;
        bool whole = payload.compare(c + 1, std::string::npos, "*") == 0;
        // Reads "3:abc2:de" as "abc" and "de". The length is checked against kMaxKey before it is
        // added to a position, so the sum cannot wrap. Anything unreadable turns the notice into
        // "read it whole".
        for (size_t at = c + 1; !whole && at < payload.size();) {
            size_t colon = payload.find(':', at);
            uint64_t len = 0;
            if (colon == std::string::npos || !ParseVersion(payload.substr(at, colon - at), len) || len > kMaxKey ||
                colon + 1 + len > payload.size()) {
                whole = true;
                break;
            }
            keys.push_back(payload.substr(colon + 1, len));
            at = colon + 1 + len;
        }
        auto [it, fresh] = deltas_.try_emplace(node);
        Delta& d = it->second;
        if (fresh) {
            // The first notice must start at the version read, or an earlier change was missed.
            d.from = from;
            d.broken = from != seen->second.version;
        } else if (d.to != from) {
            // A gap: with the changes up to 8 gathered, a notice from 9 means that the one from 8
            // to 9 was missed.
            d.broken = true;
        }
        d.to = to;
        // Keys are no longer gathered once the node is to be read whole.
        if (!whole && !d.broken) d.keys.insert(keys.begin(), keys.end());
        d.broken |= whole || d.keys.size() > kMaxDeltaKeys;
    }

    // Checks a record against its key and fills in `record` and `ns`. The key must be a namespace,
    // the byte 0x1f and the very name in the record, neither part empty.
    static bool Decode(RemoteRoom& room) {
        if (room.key.empty() || room.key.size() > kMaxKey || room.bytes.size() > wire::kMaxMessageBytes) return false;
        wire::Packet pk;
        if (!pk.Parse(room.bytes.data(), room.bytes.size()) || !pk.Decode(room.record)) return false;
        const std::string& name = room.record.name;
        if (name.empty() || name.size() > wire::kMaxName || room.key.size() <= name.size() + 1) return false;
        // Measured from the end, so the namespace may itself contain 0x1f. A two-character
        // namespace and the name "den" make a key of 6: cut is 6 - 3 - 1 = 2, where the separator
        // must be.
        size_t cut = room.key.size() - name.size() - 1;
        if (room.key.compare(cut + 1, std::string::npos, name) != 0 || room.key[cut] != '\x1f') return false;
        room.ns = room.key.substr(0, cut);
        if (room.record.lobby.name.size() > wire::kMaxName) return false;
        return room.record.options.maxPlayers >= 0 && room.record.players >= 0 && room.record.active >= 0;
    }

    // ------------------------------------------------ subscriptions

    bool SubWrite() {
        int done = 0;
        while (!done)
            if (redisBufferWrite(sub_, &done) != REDIS_OK) return Broken("subscribe", sub_);
        return true;
    }
    void SyncSubscriptions() {
        if (!sub_) return;
        std::set<std::string> want;
        {
            std::lock_guard<std::mutex> l(mu_);
            want = wantSubs_;
        }
        // Wanted at all times, whoever is subscribed, because PollNodes relies on the notices.
        want.insert(kRoomsChannel);
        Args sub{"SUBSCRIBE"}, unsub{"UNSUBSCRIBE"};
        for (auto& c : want)
            if (!subscribed_.count(c)) sub.push_back(c);
        for (auto& c : subscribed_)
            if (!want.count(c)) unsub.push_back(c);
        // Size 1 is the bare command. It must not be sent: UNSUBSCRIBE without a channel leaves
        // them all, the rooms channel included.
        if (sub.size() == 1 && unsub.size() == 1) return;
        if (sub.size() > 1 && !Append(sub_, sub)) return (void)Broken("subscribe", sub_);
        if (unsub.size() > 1 && !Append(sub_, unsub)) return (void)Broken("unsubscribe", sub_);
        if (!SubWrite()) return;
        // Recorded only once the commands are sent; after a failure Broken has emptied the set
        // instead.
        subscribed_ = std::move(want);
    }
    // Called when poll reports the socket, so the single read does not wait. One read may bring
    // several messages, or part of one, which stays in hiredis until the rest comes.
    void ReadSubscriptions() {
        if (redisBufferRead(sub_) != REDIS_OK) return (void)Broken("read of messages", sub_);
        for (;;) {
            void* p = nullptr;
            if (redisGetReplyFromReader(sub_, &p) != REDIS_OK) return (void)Broken("read of messages", sub_);
            if (!p) return;
            Reply r(p);
            // Confirmations are arrays of three as well; the first element tells them from
            // messages.
            if (r.r->type != REDIS_REPLY_ARRAY || r.r->elements != 3 || Str(r.r->element[0]) != "message") continue;
            std::string channel = Str(r.r->element[1]), payload = Str(r.r->element[2]);
            if (channel == kRoomsChannel) {
                OnNotice(payload);
                continue;
            }
            // The 80 bytes above the message limit are room for the sender's id and the newline.
            if (channel.compare(0, kPmPrefix.size(), kPmPrefix) != 0 || payload.size() > wire::kMaxMessageBytes + 80) continue;
            auto nl = payload.find('\n');
            if (nl == std::string::npos || payload.compare(0, nl, id_) == 0) continue;  // this node delivered its own
            std::string event = payload.substr(nl + 1), user = channel.substr(kPmPrefix.size());
            wire::Packet pk;
            wire::ChatPrivateEvent check;
            // Decoded only as a check: the event is passed on as the bytes that came, and one that
            // does not decode is dropped.
            if (!pk.Parse(event.data(), event.size()) || !pk.Decode(check)) continue;
            if (hooks_.privateMessage) Done([f = hooks_.privateMessage, user, event] { f(user, event); });
        }
    }

    void Run() {
        while (!stop_) {
            double now = Now();
            if (!cmd_ && now >= retryAt_) TryConnect();
            // The next thing due: a poll or refresh while connected, otherwise the next attempt to
            // connect.
            double next = cmd_ ? std::min(nextPoll_, nextRefresh_) : retryAt_;
            // From 0 when something is overdue up to 50 ms, so stop_ and the queues are looked at
            // regularly even without a wake-up.
            int timeout = (int)std::clamp((next - Now()) * 1000.0, 0.0, 50.0);
            // poll ignores a negative descriptor, so neither the pipe nor the subscription
            // connection has to exist.
            pollfd fds[2] = {{wake_[0], POLLIN, 0}, {sub_ ? sub_->fd : -1, POLLIN, 0}};
            poll(fds, 2, timeout);
            if (fds[0].revents & POLLIN) {
                char buf[256];
                while (read(wake_[0], buf, sizeof buf) > 0) {
                }
                // After the pipe is empty and before the queues are read: a call that found
                // the flag still set has its work in the queues read below.
                wakePending_ = false;
            }
            // A hang-up or an error is read too: the failing read is what leads to Broken.
            if (sub_ && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) ReadSubscriptions();
            std::deque<Job> jobs;
            {
                std::lock_guard<std::mutex> l(mu_);
                jobs.swap(jobs_);
            }
            // Alone, the requests are answered at once. Changes to rooms and users need nothing
            // here, since they are in the maps that Register writes.
            if (!cmd_) {
                for (auto& j : jobs) Answer(j);
                continue;
            }
            SyncSubscriptions();
            // This node's own changes first, then the requests.
            Flush();
            for (auto& j : jobs) {
                // A job may lose the connection; the ones after it still get their answer.
                if (cmd_) DoJob(j);
                else Answer(j);
            }
            if (cmd_ && Now() >= nextRefresh_) Refresh();
            // Told of a change: read again soon, but not more than fifty times a second.
            if (roomsChanged_) nextPoll_ = std::min(nextPoll_, lastPoll_ + 0.02);
            if (cmd_ && Now() >= nextPoll_) PollNodes();
        }
        // Reached once, after the loop. The names are released through the script, so a name that
        // another node holds by now stays with it.
        if (cmd_) {
            // A clean stop takes this node out at once rather than after the time-to-live.
            std::vector<std::string> keys;
            {
                std::lock_guard<std::mutex> l(mu_);
                for (auto& [k, v] : myRooms_) keys.push_back(k);
            }
            std::vector<Args> cmds{{"DEL", NodeKey(id_), RoomsKey(id_), UsersKey(id_)}, {"SREM", kNodes, id_}};
            for (auto& k : keys) cmds.push_back({"EVAL", kReleaseScript, "1", NameKey(k), id_});
            std::vector<Reply> out;
            Run(cmds, out);
            redisFree(cmd_);
            cmd_ = nullptr;
        }
        if (sub_) redisFree(sub_);
        sub_ = nullptr;
    }

    RedisOptions opt_;
    std::string id_, address_;
    Hooks hooks_;
    std::thread thread_;
    std::atomic<bool> stop_{false}, wakePending_{false};
    int wake_[2] = {-1, -1};

    // Guards the fields from jobs_ to wantSubs_, and rooms_ and roomsVersion_.
    mutable std::mutex mu_;
    std::deque<Job> jobs_;
    std::deque<std::function<void()>> done_;
    // The full state of this node, kept through outages; Redis holds a copy that can be rebuilt
    // from it.
    std::map<std::string, std::string> myRooms_, myUsers_;
    // Keys changed since the last Flush or Register, removed ones included.
    std::set<std::string> dirtyRooms_, dirtyUsers_;
    std::set<std::string> wantSubs_;
    std::map<std::string, NodeSeen> seen_;  // written by the thread; read under the lock
    std::map<std::string, Delta> deltas_;   // the thread's own
    std::shared_ptr<const RemoteRooms> rooms_;
    uint64_t roomsVersion_ = 0;

    // The thread's own.
    redisContext* cmd_ = nullptr;
    redisContext* sub_ = nullptr;
    std::set<std::string> subscribed_;
    // The version last given to this node's rooms. Notices chain on it, so it must grow with every
    // write of rooms.
    uint64_t version_ = 0;
    // Times as Now() gives them. lastBadLog_ starts far in the past so that the first malformed
    // entry is logged.
    double retryAt_ = 0, nextPoll_ = 0, lastPoll_ = 0, nextRefresh_ = 0, lastBadLog_ = -1e9;
    bool roomsChanged_ = false;
    bool outage_ = false;
    std::set<std::string> lostNames_;
};

}  // namespace

// Nothing connects yet; the thread and its first attempt begin with Start.
std::unique_ptr<Registry> MakeRedisRegistry(const RedisOptions& options) { return std::make_unique<RedisRegistry>(options); }

}  // namespace server
