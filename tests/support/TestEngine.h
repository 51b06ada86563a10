#pragma once
#include "platform/core/Engine.h"
#include "tests/support/TempDir.h"
#include <cstdint>
#include <memory>

namespace testsupport {

// An engine keeping its data in dir, seeded so runs repeat, its log kept off the console.
std::unique_ptr<platform::Engine> MakeTestEngine(const TempDir& dir, uint64_t seed = 1);

}  // namespace testsupport
