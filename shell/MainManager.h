#pragma once
#include "platform/core/Engine.h"
#include "shell/KelasYangDisave.h"

// Holds the save record, copies it to and from VariabelManager, and carries the hidden test
// panel (opened by 11 taps on a hidden button).
class MainManager : public platform::Behaviour {
    PATROLI_BEHAVIOUR(MainManager)
public:
    static inline platform::Handle<MainManager> instance;
    static constexpr int kTapsToOpenTestPanel = 11;

    KelasYangDisave kelasYangDisave;
    platform::Handle<platform::GameObject> UiFps;
    platform::Handle<platform::GameObject> CanvasUji;
    int testTapCount = 0;

    void Awake() override;
    void Start() override;
    PATROLI_FIELDS(kelasYangDisave.bintang, kelasYangDisave.Uang, kelasYangDisave.TerbeliCarNo4, UiFps,
                   CanvasUji, testTapCount)

    // Load: the file into the held record, then into VariabelManager. The live values are
    // left alone when the file cannot be read.
    bool LoadData();
    // Save: VariabelManager into the held record (Uang kept), then the file.
    bool SaveData();
    bool SaveGame();
    bool LoadGame();

    // Test panel buttons.
    void TombolMunculKanUji();
    void CloseCanvasUji();
    void TambahBintang();
    void KurangBintang();
    void ShowFPS();
    void ResetAllSave();

private:
    void ChangeBalance(int delta);
};
