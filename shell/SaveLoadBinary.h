#pragma once
#include "platform/core/Engine.h"
#include "shell/KelasYangDisave.h"
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Writes the save record to "jumlahDiamond.sav" in the persistent data folder and reads it
// back. The file is one serialised object in the binary remoting record layout, 168 bytes.
class SaveLoadBinary : public platform::Behaviour {
    PATROLI_BEHAVIOUR(SaveLoadBinary)
public:
    static inline platform::Handle<SaveLoadBinary> instance;

    static constexpr const char* kFileName = "jumlahDiamond.sav";
    static constexpr size_t kFileSize = 168;

    KelasYangDisave kelasYangDisave;  // the record last written or read

    void Awake() override;
    PATROLI_FIELDS(kelasYangDisave.bintang, kelasYangDisave.Uang, kelasYangDisave.TerbeliCarNo4)

    // Writes MainManager's record; false (and an error in the log) when the file could not be
    // replaced, in which case the previous file is left whole.
    bool SaveLocalGame();
    // Reads the file and hands the record to MainManager; a missing file is created with zeros.
    // False (and an error in the log) when the file does not hold a saved record.
    bool LoadLocalGame();
    void SetupSaveVariable();
    void SetupLoadVariable();

    // "<persistent data folder>/jumlahDiamond.sav"
    static std::string SavePath();
    static std::vector<uint8_t> Encode(const KelasYangDisave& k);
    // Accepts exactly the layout Encode writes; anything else is refused with a reason.
    static bool Decode(const uint8_t* data, size_t size, KelasYangDisave& out, std::string& why);
};
