/*
 * Makes a randomly named folder and deletes it with the object.
 */
#include "tests/support/TempDir.h"
#include <random>

namespace testsupport {

TempDir::TempDir() {
    std::random_device rd;
    for (;;) {
        path_ = std::filesystem::temp_directory_path() / ("patroli-test-" + std::to_string(rd()));
        // False means the name is already taken, so another number is drawn.
        if (std::filesystem::create_directory(path_)) break;
    }
}

TempDir::~TempDir() {
    // Taking the error code keeps the destructor from throwing.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace testsupport
