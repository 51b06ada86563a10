#pragma once
#include <cstddef>
#include <string>

namespace platform {

// Replaces `path` with `size` bytes so that a crash, a full disk or a killed process leaves
// either the old file or the new one, never a mix: the bytes go to a temporary file in the
// same folder, which is synced, renamed over `path`, and the folder synced so the rename
// itself survives a power cut. False with the reason in `why`; `path` is then untouched.
bool WriteFileAtomic(const std::string& path, const void* data, size_t size, std::string* why = nullptr);

}  // namespace platform
