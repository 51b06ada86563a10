/*
 * Builds the engine, the registered game and a console on top of it, and lets tests act through
 * them. Frames and the console's own frame callback tick by the same dt, so both ways of advancing
 * time are equivalent.
 */
#include "tests/support/game/GameFixture.h"
#include "platform/net/Network.h"
#include <cstdlib>

namespace testsupport {

void GameFixture::StartEngine(uint64_t seed) {
    // World scenes bake the same maps in every test: one cache for the whole suite.
    setenv("PATROLI_NAV_CACHE_DIR", PATROLI_TEST_NAVCACHE, 0);
    // The console refers to the engine, so on a restart it has to go first.
    console.reset();
    engine.reset();
    platform::EngineConfig cfg;
    cfg.dataDir = dir.str();
    cfg.seed = seed;
    engine = std::make_unique<platform::Engine>(cfg);
    engine->log().echo = false;
    app::RegisterGame(*engine);
    console = std::make_unique<app::Console>(*engine, [this] { engine->Tick(dt); }, dt);
}

void GameFixture::LoadScene(const std::string& name) { engine->LoadSceneNow(name); }

void GameFixture::EnterWorldOffline(const std::string& scene) {
    platform::Net::SetOfflineMode(true);
    platform::RoomOptions o;
    o.maxPlayers = 1;
    o.isOpen = false;
    o.isVisible = false;
    // On failure the assert returns from this function only: the scene is not loaded, but the
    // calling test runs on.
    ASSERT_TRUE(platform::Net::CreateRoom("Tester", o));
    LoadScene(scene);
}

void GameFixture::Frames(int n) {
    for (int i = 0; i < n; ++i) engine->Tick(dt);
}

std::string GameFixture::Run(const std::string& lines) {
    std::istringstream in(lines);
    std::ostringstream out;
    std::string line;
    // Stops at the first failed line, reporting all output so far, and also at a quit, which is no
    // failure. Lines after either are not run.
    while (std::getline(in, line)) {
        auto s = console->Execute(line, out);
        if (s == app::Console::Status::Failed) {
            ADD_FAILURE() << out.str();
            break;
        }
        if (s == app::Console::Status::Quit) break;
    }
    return out.str();
}

app::Console::Status GameFixture::Try(const std::string& line, std::string* outText) {
    std::ostringstream out;
    auto s = console->Execute(line, out);
    // A null outText means the caller wants only the status.
    if (outText) *outText = out.str();
    return s;
}

platform::GameObject* GameFixture::Find(const std::string& path) {
    std::string why;
    return console->Resolve(path, why);
}

}  // namespace testsupport
