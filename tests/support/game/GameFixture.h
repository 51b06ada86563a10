#pragma once
// A real game engine in a temporary data folder, with every scene and template registered,
// driven the way a player drives it: through the console's buttons, keys and frames.
#include "app/App.h"
#include "app/Console.h"
#include "platform/core/Engine.h"
#include "tests/support/TempDir.h"
#include <gtest/gtest.h>
#include <memory>
#include <sstream>

namespace testsupport {

class GameFixture : public ::testing::Test {
protected:
    TempDir dir;
    std::unique_ptr<platform::Engine> engine;
    std::unique_ptr<app::Console> console;
    double dt = 1.0 / 60;

    void SetUp() override { StartEngine(); }
    void TearDown() override {
        console.reset();
        engine.reset();
    }

    // A fresh engine on the same data folder (a restart of the app).
    void StartEngine(uint64_t seed = 7);
    void LoadScene(const std::string& name);
    // Offline mode and a private room of one, as a single-player game starts; then `scene`.
    void EnterWorldOffline(const std::string& scene = "Kota 1");
    void Frames(int n);
    // Runs console lines; fails the test on a failed line. Returns the output.
    std::string Run(const std::string& lines);
    // Runs one line and reports its status without failing.
    app::Console::Status Try(const std::string& line, std::string* out = nullptr);
    platform::GameObject* Find(const std::string& path);
    bool LogHas(const std::string& line) const { return engine->log().Contains(line); }
    size_t LogCount(const std::string& line) const { return engine->log().Count(line); }
};

}  // namespace testsupport
