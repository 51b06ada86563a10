/*
 * Builds an engine from a data folder and a seed, with log echo off.
 */
#include "tests/support/TestEngine.h"

namespace testsupport {

// Keep dir alive longer than the engine: its destructor deletes the folder.
std::unique_ptr<platform::Engine> MakeTestEngine(const TempDir& dir, uint64_t seed) {
    platform::EngineConfig cfg;
    cfg.dataDir = dir.str();
    cfg.seed = seed;
    auto engine = std::make_unique<platform::Engine>(cfg);
    engine->log().echo = false;
    return engine;
}

}  // namespace testsupport
