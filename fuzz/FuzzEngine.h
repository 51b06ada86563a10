#pragma once
// A quiet headless engine for the fuzz targets, its data folder in memory where the machine
// has one.
#include "platform/core/Engine.h"
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace fuzz {

inline std::string DataDir() {
    std::filesystem::path base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    return (base / ("patroli-fuzz-" + std::to_string(::getpid()))).string();
}

inline std::unique_ptr<platform::Engine> MakeEngine() {
    platform::EngineConfig cfg;
    cfg.dataDir = DataDir();
    cfg.seed = 1;
    auto e = std::make_unique<platform::Engine>(cfg);
    e->log().echo = false;
    return e;
}

}  // namespace fuzz
