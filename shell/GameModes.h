#pragma once
// The mode and map identifiers the game stores under "Mode" and "PilihMap" and compares against
// when a world scene sets itself up; spelled once here.
inline constexpr char kModeFree[] = "ModeFree";
inline constexpr char kModeChase[] = "ModeChase";
inline constexpr char kModeEscort[] = "ModeEscort";
inline constexpr char kModePatroli[] = "ModePatroli";
inline constexpr char kMapDesa[] = "desa";  // the village, "Kota 1"
inline constexpr char kMapKota[] = "kota";  // the city, "Kota 2"
