#pragma once
#include <string>

namespace platform {

// The persistent data folder: the given one, else $PATROLI_DATA_DIR, else
// $XDG_DATA_HOME/patroli, else ~/.local/share/patroli.
std::string ResolveDataDir(const std::string& given);
// The packed resources folder: $PATROLI_ASSETS_DIR, assets/ next to the executable, or the
// source tree's assets/.
std::string AssetsDir();
void SetExecutablePath(const std::string& argv0);

// Packed text resources by name without extension ("Language/English"); empty and false when
// absent. Names that climb out of the assets folder are refused.
bool LoadTextResource(const std::string& name, std::string& out);

}  // namespace platform
