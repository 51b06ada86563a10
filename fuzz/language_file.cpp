// The language file loader: any bytes as a key=value file. What it keeps must be what the
// lines said: lower-case keys without line breaks, found again by GetText.
#include "fuzz/FuzzEngine.h"
#include "settings/TextManager.h"
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto engine = fuzz::MakeEngine();
    static TextManager& tm = *engine->CreateObject("TextManager")->AddComponent<TextManager>();
    tm.LoadLanguage({"fuzz", std::string(reinterpret_cast<const char*>(data), size)});
    for (auto& [key, value] : TextManager::TextTable) {
        if (key.empty() || key != LowerKey(key) || key.find_first_of("\r\n=") != std::string::npos ||
            value.find_first_of("\r\n") != std::string::npos)
            std::abort();
        if (tm.GetText(key) != value) std::abort();
    }
    return 0;
}
