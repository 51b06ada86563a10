// The save file reader, with the round trip as its oracle: whatever it accepts must be the
// layout itself, so encoding the record back gives the same bytes.
#include "shell/SaveLoadBinary.h"
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KelasYangDisave k;
    std::string why;
    if (!SaveLoadBinary::Decode(data, size, k, why)) return 0;
    const std::vector<uint8_t> back = SaveLoadBinary::Encode(k);
    if (back.size() != size || std::memcmp(back.data(), data, size) != 0) std::abort();
    return 0;
}
