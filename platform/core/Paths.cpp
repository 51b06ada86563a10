/*
 * Works out where data and assets live and reads text files from the assets folder.
 * SetExecutablePath fills g_exeDir, which AssetsDir consults for folders near the executable, so
 * it has to run first for those to be found. LoadTextResource asks AssetsDir again on each load.
 */
#include "platform/core/Paths.h"
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace platform {

namespace {
std::string g_exeDir;
}

void SetExecutablePath(const std::string& argv0) {
    std::error_code ec;
    // The /proc link names the real binary; argv0 is the fallback, taken relative to the current
    // directory.
    fs::path p = fs::canonical("/proc/self/exe", ec);
    if (ec) p = fs::absolute(argv0, ec);
    g_exeDir = p.parent_path().string();
}

std::string ResolveDataDir(const std::string& given) {
    if (!given.empty()) return given;
    if (const char* d = std::getenv("PATROLI_DATA_DIR"); d && *d) return d;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return (fs::path(x) / "patroli").string();
    const char* home = std::getenv("HOME");
    return (fs::path(home && *home ? home : "/tmp") / ".local/share/patroli").string();
}

std::string AssetsDir() {
    if (const char* d = std::getenv("PATROLI_ASSETS_DIR"); d && *d) return d;
    if (!g_exeDir.empty()) {
        for (fs::path cand : {fs::path(g_exeDir) / "assets", fs::path(g_exeDir) / "../share/patroli/assets"})
            if (fs::is_directory(cand)) return cand.string();
    }
    return PATROLI_ASSETS_DIR;
}

bool LoadTextResource(const std::string& name, std::string& out) {
    out.clear();
    fs::path rel(name);
    // Compares whole path components, so "../x" is refused while "a..b" is allowed.
    for (auto& part : rel)
        if (part == "..") return false;
    if (rel.is_absolute()) return false;
    fs::path base = AssetsDir();
    // The bare name goes first, then the extensions in order: "Language/English.txt" wins over
    // "Language/English.json".
    for (const char* ext : {"", ".txt", ".json", ".bytes"}) {
        fs::path p = base / (name + ext);
        std::error_code ec;
        if (!fs::is_regular_file(p, ec)) continue;
        std::ifstream f(p, std::ios::binary);
        if (!f) continue;
        std::ostringstream ss;
        ss << f.rdbuf();
        out = ss.str();
        return true;
    }
    return false;
}

}  // namespace platform
