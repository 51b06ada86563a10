// The console script: any text, a line at a time, on a fresh game in its main menu. Counts of
// frames are kept small so that an input runs in milliseconds; everything else goes through
// as typed.
#include "app/App.h"
#include "app/Console.h"
#include "fuzz/FuzzEngine.h"
#include "platform/core/Format.h"
#include <sstream>

namespace {

bool Slow(const std::string& line) {
    std::istringstream in(line);
    std::string cmd, n;
    in >> cmd >> n;
    double v;
    if (cmd == "frames") return !platform::ParseFloat(n, v) || v > 10;
    if (cmd == "seconds") return !platform::ParseFloat(n, v) || v > 0.2;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    auto engine = fuzz::MakeEngine();
    app::RegisterGame(*engine);
    engine->LoadSceneNow(engine->SceneNameByIndex(0));
    const double dt = 1.0 / 60;
    app::Console console(*engine, [&] { engine->Tick(dt); }, dt);
    engine->Tick(dt);
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::ostringstream out;
    std::string line;
    for (int n = 0; n < 64 && std::getline(in, line); ++n) {
        if (Slow(line)) continue;
        if (console.Execute(line, out) == app::Console::Status::Quit) break;
    }
    return 0;
}
