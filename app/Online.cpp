/*
 * Settles which room and chat server the game talks to, wires the networking service to it, and
 * adds the console rows that drive online play from scripts. Setup layers the packed settings, the
 * stored ones and the argument into one struct; if the server is still empty, it tries to start
 * one inside this process, then points the transport at the resulting endpoint. The `net` row
 * works on that same networking service: it issues requests, and its waits run frames until a
 * condition holds. Marked car positions sit in a map shared by all calls of that row, so a mark
 * must come before a check of distance moved.
 */
#include "app/Online.h"
#include "app/Console.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Paths.h"
#include "platform/core/Format.h"
#include "platform/net/EnetLink.h"
#include "platform/net/EnetTransport.h"
#include "platform/net/Network.h"
#include "platform/physics/Physics.h"
#include "server/Server.h"
#include "vehicle/LampCarManager.h"
#include "vehicle/VehicleNetwork.h"
#include <nlohmann/json.hpp>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace platform;

namespace app {

namespace {

// Reads the keys a network settings file has over `out`.
bool ReadSettings(const std::string& text, const std::string& where, OnlineSettings& out, std::string& error) {
    // The last argument turns exceptions off: broken text gives a discarded value, which the check
    // below turns into an ordinary error.
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        error = where + " is not a JSON object";
        return false;
    }
    // An absent key counts as success and leaves the field as an earlier layer set it, so a file
    // overrides just the keys it names. A key that is present with an empty text does overwrite.
    // The limit counts bytes: 255 pass, 256 are refused.
    auto str = [&](const char* key, std::string& field) {
        if (!j.contains(key)) return true;
        if (!j[key].is_string() || j[key].get<std::string>().size() > 255) {
            error = where + ": \"" + key + "\" must be a text";
            return false;
        }
        field = j[key].get<std::string>();
        return true;
    };
    // The chain stops at the first bad key, after earlier ones may already be written. On false,
    // `out` can be half updated and must not be used.
    if (!str("server", out.server) || !str("appIdRealtime", out.appIdRealtime) || !str("appIdChat", out.appIdChat) ||
        !str("fixedRegion", out.fixedRegion))
        return false;
    if (j.contains("embeddedPort")) {
        // The type test has to come first, because `get<int>` throws on a text or an object. A
        // value written as 5055.0 is a float to the parser and is refused too.
        if (!j["embeddedPort"].is_number_integer() || j["embeddedPort"].get<int>() < 1 || j["embeddedPort"].get<int>() > 65535) {
            error = where + ": \"embeddedPort\" must be 1 to 65535";
            return false;
        }
        out.embeddedPort = j["embeddedPort"].get<int>();
    }
    // The source changes only when this file has the key, so an error about the address names the
    // layer that supplied it. An empty "server" in a later file also clears an earlier one, which
    // leads back to the embedded services.
    if (j.contains("server")) out.source = where;
    return true;
}

// The embedded room and chat services, pumped with the frame: incoming traffic before the
// game's Update, the frame's own sends right after the network flush.
class EmbeddedServer : public Service {
public:
    // Takes over the server. It must not be null, since the pump methods and the accessor
    // dereference it unchecked.
    explicit EmbeddedServer(std::unique_ptr<server::Server> s) : server_(std::move(s)) {}
    void OnFramePump() override { server_->Service(0); }
    void OnRender() override { server_->Service(0); }
    server::Server& server() { return *server_; }

private:
    std::unique_ptr<server::Server> server_;
};

}  // namespace

// Every layer writes into the same `out`, so the last one to name a key wins. If the packed file
// gives a server and port 6000 and the stored file only another server, the result is the stored
// server with port 6000.
bool LoadOnlineSettings(const Engine& engine, const std::string& serverArg, OnlineSettings& out, std::string& error) {
    std::string packed;
    // A packed resource that does not load is skipped without an error; only one that loads and
    // then has bad content ends the function.
    if (LoadTextResource("network.json", packed) && !ReadSettings(packed, "assets/network.json", out, error)) return false;
    auto stored = std::filesystem::path(engine.dataDir()) / "network.json";
    std::error_code ec;
    if (std::filesystem::exists(stored, ec)) {
        std::ifstream in(stored);
        std::stringstream ss;
        ss << in.rdbuf();
        // Copying through `rdbuf` leaves the state of `in` alone, so this catches a file that
        // could not be opened. An empty file gets past it and is then refused by the parser as not
        // being a JSON object.
        if (!in && !in.eof()) {
            error = stored.string() + " cannot be read";
            return false;
        }
        if (!ReadSettings(ss.str(), stored.string(), out, error)) return false;
    }
    // An empty argument means that none was given, so it leaves the server from the files in
    // place.
    if (!serverArg.empty()) {
        out.server = serverArg;
        out.source = "--server";
    }
    std::string host;
    int port;
    // The check runs after all layers, so a bad address that a later layer replaced does no harm.
    // The colon is required first: a bare `localhost` is refused, `localhost:5055` goes on to the
    // parser. An empty server passes, as it selects the embedded services. `host` and `port` serve
    // this test alone; the text itself is what is kept.
    if (!out.server.empty() && (out.server.find(':') == std::string::npos || !EnetLink::ParseEndpoint(out.server, host, port))) {
        error = "bad server address '" + out.server + "' (from " + out.source + "): expected HOST:PORT";
        return false;
    }
    return true;
}

// Both failure returns come before the engine or its networking service is changed. A server that
// does not start is not a failure here.
bool SetUpOnline(Engine& engine, const std::string& serverArg, std::string& error) {
    OnlineSettings s;
    if (!LoadOnlineSettings(engine, serverArg, s, error)) return false;
    auto* netService = engine.GetService<NetworkService>();
    if (!netService) {
        error = "the engine has no networking service";
        return false;
    }
    auto& net = *netService;
    std::string endpoint = s.server;
    if (endpoint.empty()) {
        // The server binds to the same host and port that the client is given, so the two must be
        // built from the same values. With the default port the endpoint ends in `:5055`.
        endpoint = std::string(EnetLink::kDefaultHost) + ":" + std::to_string(s.embeddedPort);
        server::ServerConfig cfg;
        cfg.bind = EnetLink::kDefaultHost;
        cfg.port = s.embeddedPort;
        // Only the games on this machine reach it, two connections each; ENet lays out every
        // peer up front (about 450 bytes each, 1.8 MB for the stand-alone server's 4000).
        cfg.maxClients = 64;
        // The log callback can run long after this function has returned, so the engine it points
        // to must outlive the server.
        Engine* e = &engine;
        cfg.log = [e](const std::string& line) { e->Log(LogLevel::Info, "[embedded server] " + line); };
        auto srv = std::make_unique<server::Server>(cfg);
        std::string why;
        if (srv->Start(&why)) {
            // The wrapper hands the server to the engine, which keeps it alive after this function
            // and pumps it with the frame. If the start fails, `srv` is destroyed at the end of
            // the block, and the client still connects to the same endpoint.
            engine.SetService(std::make_unique<EmbeddedServer>(std::move(srv)));
            engine.Log(LogLevel::Info, "Online services hosted by this game on " + endpoint);
        } else {
            engine.Log(LogLevel::Info, "Online services: " + endpoint + " is taken; using the services already there");
        }
    } else {
        engine.Log(LogLevel::Info, "Online services at " + endpoint + " (from " + s.source + ")");
    }
    // This takes `endpoint` and not `s.server`, which is empty in the embedded case. `net status`
    // later compares the transport's address with this value.
    net.settings().server = endpoint;
    net.settings().appIdRealtime = s.appIdRealtime;
    net.settings().appIdChat = s.appIdChat;
    net.settings().fixedRegion = s.fixedRegion;
    Engine* e = &engine;
    // Levels other than Error and Warning are logged as Info. The callback lives with the
    // transport, so the engine must outlive that as well.
    net.SetTransport(std::make_unique<EnetTransport>([e](EnetTransport::Level l, const std::string& text) {
        LogLevel level = l == EnetTransport::Level::Error ? LogLevel::Error
                         : l == EnetTransport::Level::Warning ? LogLevel::Warning
                                                              : LogLevel::Info;
        e->Log(level, text);
    }));
    return true;
}

// A live chat link is enough, even while the room client is disconnected. Offline mode gives false
// whatever the client state is.
bool IsOnline(Engine& engine) {
    auto* net = engine.GetService<NetworkService>();
    return net && !net->offlineMode() && (net->clientState() != ClientState::Disconnected || net->chatLinked());
}

// Call it once at the end of each frame. The first online frame only sets a deadline one step
// ahead; later ones sleep until the deadline and move it on. With a 20 ms step, a first frame
// ending at 0 sets 20; a second ending at 5 sleeps until 20 and sets 40.
void RealTimePacer::AfterFrame(bool online) {
    auto now = std::chrono::steady_clock::now();
    // The frame time is in fractional seconds and has to be cast to the clock's own ticks before
    // it can be added to a time point; the remainder is cut off.
    auto step = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(dt_));
    if (!online) {
        // Dropping the flag makes the next connection start from a fresh deadline instead of one
        // left over from the previous session.
        pacing_ = false;
        return;
    }
    if (!pacing_) {
        pacing_ = true;
        next_ = now + step;
        return;
    }
    // Deadlines follow each other, not the end of the frame, so small delays are made up. With a
    // 20 ms step and a deadline of 20, a frame ending at 25 sets 40, only 15 ms away. One ending
    // at 120 is clamped: the later of 20 and 100, plus 20, gives 120, so at most one step of lag
    // is carried over.
    if (next_ > now) std::this_thread::sleep_until(next_);
    // A frame that ran late does not make the next ones hurry.
    next_ = std::max(next_, now - step) + step;
}

namespace {

// Returns the first vehicle whose view, on the same object, is owned by the actor, or null when
// there is none. Waits call it again on every poll instead of keeping the pointer, because cars
// can come and go while frames run.
GameObject* CarOf(Engine& engine, int actor) {
    for (auto* v : engine.FindObjectsOfType<VehicleNetwork>()) {
        auto* view = v->GetComponent<NetworkView>();
        if (view && view->ownerActorNr == actor) return &v->gameObject();
    }
    return nullptr;
}

}  // namespace

// The handlers keep references to the engine, so it must outlive the console; `frame` is copied
// into the row. They also count on `Fail` not returning: the lines after it use pointers and
// values that the failed check was guarding.
void AddOnlineCommands(Console& console, Engine& engine, std::function<void()> frame) {
    // The status bar's other half: a battery level in place of the device's.
    console.AddCommand({"battery", "battery LEVEL|device         the battery level the game reads (0 to 1, negative: unknown)",
                        [&engine](CommandLine& l) {
                            // The command's own name is `args[0]`, so `Has(2)` asks for one word
                            // after it. The same counting holds for all of the `net` forms.
                            if (!l.Has(2)) l.Fail("battery: LEVEL or device");
                            if (l.args[1] == "device") {
                                // Only the flag is cleared; the level set earlier stays stored but
                                // is no longer marked as an override.
                                engine.debug().batteryOverridden = false;
                                return;
                            }
                            double v;
                            // The parse comes first in the chain because `v` has no value until it
                            // succeeds.
                            if (!ParseFloat(l.args[1], v) || v < -1 || v > 2) l.Fail("battery: a level from -1 to 2");
                            engine.debug().batteryOverridden = true;
                            engine.debug().batteryLevel = (float)v;
                        }});
    // The map is shared because a `std::function` may be copied, and each copy must see the same
    // marks. It also lets a mark made by one script line be read by a later one.
    auto marks = std::make_shared<std::map<int, Vec3>>();
    console.AddCommand({"net",
                        "net connect [VERSION] | net create ROOM [MAX] | net join ROOM | net leave | net disconnect\n"
                        "    net sync on|off | net load SCENE\n"
                        "    net wait STATE|players N|room NAME|car ACTOR|moved ACTOR METRES|near ACTOR X Y Z METRES|\n"
                        "             siren ACTOR|scene NAME|alone [SECONDS]\n"
                        "    net mark ACTOR | net expect moved ACTOR METRES | net expect near ACTOR X Y Z METRES\n"
                        "    net place-mine X Y Z | net status\n"
                        "                                     online play from scripts (STATE: Joined, JoinedLobby, ...)",
                        [&engine, frame, marks](CommandLine& l) {
                            auto* netService = engine.GetService<NetworkService>();
                            if (!netService) l.Fail("net: the engine has no networking service");
                            auto& net = *netService;
                            if (!l.Has(2)) l.Fail("net: what? (see help)");
                            const std::string& op = l.args[1];
                            // A missing word gives the default, while a word that is there but is
                            // not a number fails the command. Callers that cast to int drop the
                            // fraction, so 2.7 players become 2.
                            auto number = [&](size_t i, double def) {
                                double v = def;
                                if (l.Has(i + 1) && !ParseFloat(l.args[i], v)) l.Fail("not a number: " + l.args[i]);
                                return v;
                            };
                            // For connect, create, join and leave, success means only that the
                            // request was sent. A script has to follow with `net wait` to learn
                            // whether it took effect.
                            if (op == "connect") {
                                if (!net.ConnectUsingSettings(l.Has(3) ? l.args[2] : "1.0.1")) l.Fail("net connect: not sent");
                            } else if (op == "create" && l.Has(3)) {
                                RoomOptions o;
                                // The room name is a single argument here because MAX may follow
                                // it, while join takes the whole rest of the line. Without MAX,
                                // `maxPlayers` is 0.
                                o.maxPlayers = (int)number(3, 0);
                                if (!net.CreateRoom(l.args[2], o)) l.Fail("net create: not sent");
                            } else if (op == "join" && l.Has(3)) {
                                if (!net.JoinRoom(l.Rest(2))) l.Fail("net join: not sent");
                            } else if (op == "leave") {
                                if (!net.LeaveRoom(true)) l.Fail("net leave: not sent");
                            } else if (op == "disconnect") {
                                net.Disconnect();
                            } else if (op == "sync" && l.Has(3)) {
                                // Any word other than `on` turns syncing off.
                                net.automaticallySyncScene = l.args[2] == "on";
                            } else if (op == "load" && l.Has(3)) {
                                net.LoadLevel(l.Rest(2));
                            } else if (op == "wait" && l.Has(3)) {
                                // Each branch below sets the condition to poll and the index of
                                // the optional time limit. In `net wait players 2 10` the count is
                                // `args[3]` and `secondsAt` is 4, giving 10 seconds; in `net wait
                                // Joined 5` it stays at 3.
                                std::function<bool()> done;
                                size_t secondsAt = 3;
                                std::string what = l.args[2];
                                if (what == "players" && l.Has(4)) {
                                    int n = (int)number(3, 0);
                                    // `inRoom` has to be tested first, since the room pointer is
                                    // dereferenced right after it.
                                    done = [&net, n] { return net.inRoom() && net.currentRoom()->playerCount() >= n; };
                                    secondsAt = 4;
                                } else if (what == "room" && l.Has(4)) {
                                    std::string name = l.args[3];
                                    done = [&net, name] {
                                        for (auto& r : net.roomList())
                                            if (r.name == name) return true;
                                        return false;
                                    };
                                    secondsAt = 4;
                                } else if (what == "car" && l.Has(4)) {
                                    int actor = (int)number(3, 0);
                                    done = [&engine, actor] { return CarOf(engine, actor) != nullptr; };
                                    secondsAt = 4;
                                } else if (what == "moved" && l.Has(5)) {
                                    int actor = (int)number(3, 0);
                                    double metres = number(4, 0);
                                    // Checked before the loop, so a forgotten mark fails at once
                                    // instead of after the full wait.
                                    if (!marks->count(actor)) l.Fail("net wait moved: mark the car of actor " + l.args[3] + " first");
                                    Vec3 from = (*marks)[actor];
                                    // The distance is a straight line from the mark, so a car that
                                    // drives a loop back to it has not moved. A car that does not
                                    // exist counts as not there yet, not as an error.
                                    done = [&engine, actor, metres, from] {
                                        GameObject* car = CarOf(engine, actor);
                                        return car && glm::length(car->transform().position() - from) >= metres;
                                    };
                                    secondsAt = 5;
                                } else if (what == "near" && l.Has(8)) {
                                    int actor = (int)number(3, 0);
                                    Vec3 p((float)number(4, 0), (float)number(5, 0), (float)number(6, 0));
                                    double metres = number(7, 0);
                                    done = [&engine, actor, p, metres] {
                                        GameObject* car = CarOf(engine, actor);
                                        return car && glm::length(car->transform().position() - p) <= metres;
                                    };
                                    secondsAt = 8;
                                } else if (what == "scene" && l.Has(4)) {
                                    // Scene names hold spaces: a last word that is a number is the time.
                                    double t;
                                    // In `net wait scene Main Menu 20` the last index is 5 and its
                                    // word is a number, so the name is "Main Menu" and the limit
                                    // 20. Without the number, `secondsAt` is one past the end and
                                    // the default applies. The `last > 3` test keeps a one-word
                                    // name such as `7` from being taken for the time.
                                    size_t last = l.args.size() - 1;
                                    bool timed = last > 3 && ParseFloat(l.args[last], t);
                                    std::string scene;
                                    for (size_t i = 3; i < (timed ? last : last + 1); ++i) scene += (scene.empty() ? "" : " ") + l.args[i];
                                    done = [&engine, scene] { return engine.activeSceneName() == scene; };
                                    secondsAt = timed ? last : last + 1;
                                } else if (what == "siren" && l.Has(4)) {
                                    // A siren lamp of that car lit: the owner's remote calls got here.
                                    int actor = (int)number(3, 0);
                                    // Either lamp is enough. A missing car, lamp manager or lamp
                                    // reads as not lit, so the wait goes on.
                                    done = [&engine, actor] {
                                        GameObject* car = CarOf(engine, actor);
                                        auto* lamps = car ? car->GetComponent<LampCarManager>() : nullptr;
                                        if (!lamps) return false;
                                        for (auto* lamp : {lamps->m_lampsirinekiri.get(), lamps->m_lampsirinekanan.get()})
                                            if (lamp && lamp->activeSelf()) return true;
                                        return false;
                                    };
                                    secondsAt = 4;
                                } else if (what == "alone") {
                                    // Being in no room counts as alone, so this can hold before
                                    // any join.
                                    done = [&net] { return !net.inRoom() || net.currentRoom()->playerCount() <= 1; };
                                } else {
                                    // Any other word is compared with the name of the client's
                                    // state. One that matches no state, or a form above with too
                                    // few words, ends in the time-out failure.
                                    done = [&net, what] { return what == ToString(net.clientState()); };
                                }
                                double limit = number(secondsAt, 30);
                                auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
                                // The condition is tested before the first frame, so one that
                                // already holds runs no frame. The limit is real time, not game
                                // time, and is looked at only between frames, so a long frame can
                                // overrun it.
                                while (!done()) {
                                    if (std::chrono::steady_clock::now() > until)
                                        l.Fail("net wait " + l.Rest(2) + ": not so after " + FormatNumber(limit) +
                                               " s (the client is " + ToString(net.clientState()) + ")");
                                    frame();
                                    // Offline frames are not paced: give the wire a moment.
                                    if (!IsOnline(engine)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                                }
                            } else if (op == "mark" && l.Has(3)) {
                                // Marking the same actor again replaces the earlier position.
                                int actor = (int)number(2, 0);
                                GameObject* car = CarOf(engine, actor);
                                if (!car) l.Fail("net mark: no car of actor " + l.args[2]);
                                (*marks)[actor] = car->transform().position();
                            } else if (op == "expect" && l.Has(5) && l.args[2] == "moved") {
                                int actor = (int)number(3, 0);
                                double metres = number(4, 0);
                                GameObject* car = CarOf(engine, actor);
                                // The count test must precede the lookup below, because `[]` on a
                                // map would insert an entry for an unmarked actor.
                                if (!car || !marks->count(actor)) l.Fail("net expect moved: no marked car of actor " + l.args[3]);
                                double d = glm::length(car->transform().position() - (*marks)[actor]);
                                // The distance is printed before it is judged, so the script's
                                // output shows it on success as well. Exactly the asked distance
                                // passes.
                                l.out << "car of actor " << actor << " moved " << d << " m\n";
                                if (d < metres) l.Fail("the car of actor " + l.args[3] + " moved " + std::to_string(d) + " m, not " + l.args[4]);
                            } else if (op == "expect" && l.Has(8) && l.args[2] == "near") {
                                int actor = (int)number(3, 0);
                                Vec3 p((float)number(4, 0), (float)number(5, 0), (float)number(6, 0));
                                double metres = number(7, 0);
                                GameObject* car = CarOf(engine, actor);
                                if (!car) l.Fail("net expect near: no car of actor " + l.args[3]);
                                double d = glm::length(car->transform().position() - p);
                                l.out << "car of actor " << actor << " at " << ToString(car->transform().position()) << ", " << d
                                      << " m from the point\n";
                                // The limit is inclusive: a car exactly that many metres away
                                // passes.
                                if (d > metres) l.Fail("the car of actor " + l.args[3] + " is " + std::to_string(d) + " m away");
                            } else if (op == "place-mine" && l.Has(5)) {
                                GameObject* car = VehicleNetwork::LocalPlayerInstance.get();
                                if (!car) l.Fail("net place-mine: this client has no car");
                                Vec3 p((float)number(2, 0), (float)number(3, 0), (float)number(4, 0));
                                // A car with a rigid body is moved through the body and keeps its
                                // rotation; the transform is set directly only when there is none.
                                if (auto* rb = car->GetComponent<Rigidbody>())
                                    rb->TeleportAtRest(p, car->transform().rotation());
                                else
                                    car->transform().SetPosition(p);
                            } else if (op == "status") {
                                l.out << "client " << ToString(net.clientState()) << ", server " << net.settings().server;
                                // A join may have moved the client to the room's node of a cluster.
                                auto* enet = dynamic_cast<EnetTransport*>(net.transport());
                                // The cast gives null for a missing transport or one of another
                                // kind, and the node is then left out.
                                if (enet && net.connected() && !net.offlineMode() && enet->endpoint() != net.settings().server)
                                    l.out << " (now on its node at " << enet->endpoint() << ")";
                                l.out << ", ping " << net.GetPing() << " ms";
                                if (net.inRoom())
                                    l.out << ", room " << net.currentRoom()->name() << " with " << net.currentRoom()->playerCount()
                                          << " (actor " << net.localActorNumber() << (net.isMasterClient() ? ", master" : "") << ")";
                                l.out << "\n";
                            } else {
                                // The branches test the number of words along with the name, so a
                                // known form with too few words, such as `net create` without a
                                // room, ends up here too.
                                l.Fail("net: unknown or incomplete: " + l.Rest(1));
                            }
                        }});
}

}  // namespace app
