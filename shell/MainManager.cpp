/*
 * Stands between the live values in VariabelManager and the file handling in SaveLoadBinary, with
 * kelasYangDisave as the stop in both directions. Loading fills that record from the file and then
 * copies it out; saving copies the live values in and then writes. Changes to the balance are made
 * on the live value first, then displayed, then saved.
 */
#include "shell/MainManager.h"
#include "platform/core/Statics.h"
#include "shell/SaveLoadBinary.h"
#include "shell/VariabelManager.h"
#include <algorithm>
#include <climits>

using namespace platform;

void MainManager::Awake() { instance = this; }

void MainManager::Start() {
    Show(UiFps, engine().debug().showFps);
    Show(CanvasUji, false);
    // SaveLoadBinary publishes its instance in Awake, so loading from Start avoids depending on
    // which of the two wakes first.
    LoadData();
}

bool MainManager::LoadData() {
    if (!LoadGame()) return false;
    // By now the held record is already the loaded one; a failure here only skips the copy to the
    // live values.
    if (!VariabelManager::instan) {
        Debug::LogError("MainManager: VariabelManager tidak ada");
        return false;
    }
    VariabelManager::instan->bintang = kelasYangDisave.bintang;
    VariabelManager::instan->TerbeliCarNo4 = kelasYangDisave.TerbeliCarNo4;
    return true;
}

bool MainManager::SaveData() {
    // Without the live values there is nothing current to save; the file keeps what it has.
    if (!VariabelManager::instan) {
        Debug::LogError("MainManager: VariabelManager tidak ada, data tidak disimpan");
        return false;
    }
    kelasYangDisave.bintang = VariabelManager::instan->bintang;
    kelasYangDisave.TerbeliCarNo4 = VariabelManager::instan->TerbeliCarNo4;
    return SaveGame();
}

bool MainManager::SaveGame() {
    if (!SaveLoadBinary::instance) {
        Debug::LogError("MainManager: SaveLoadBinary tidak ada");
        return false;
    }
    return SaveLoadBinary::instance->SaveLocalGame();
}

bool MainManager::LoadGame() {
    if (!SaveLoadBinary::instance) {
        Debug::LogError("MainManager: SaveLoadBinary tidak ada");
        return false;
    }
    return SaveLoadBinary::instance->LoadLocalGame();
}

void MainManager::TombolMunculKanUji() {
    testTapCount += 1;
    if (testTapCount >= kTapsToOpenTestPanel) {
        Show(CanvasUji, true);
        testTapCount = 0;
    }
}

void MainManager::CloseCanvasUji() {
    Show(CanvasUji, false);
    testTapCount = 0;
}

void MainManager::ChangeBalance(int delta) {
    auto* vm = VariabelManager::instan.get();
    if (!vm) {
        Debug::LogError("MainManager: VariabelManager tidak ada");
        return;
    }
    // Saturate rather than wrap: a full wallet must not turn into a debt.
    long long b = (long long)vm->bintang + delta;
    // A balance of 2147483640 plus 25 is 2147483665 in the wider type, and is stored as
    // 2147483647.
    vm->bintang = (int)std::clamp<long long>(b, INT_MIN, INT_MAX);
    vm->TextBintang();
    SaveData();
}

void MainManager::TambahBintang() { ChangeBalance(25); }

void MainManager::KurangBintang() { ChangeBalance(-25); }

void MainManager::ShowFPS() {
    if (UiFps) UiFps->SetActive(!UiFps->activeSelf());
}

void MainManager::ResetAllSave() {
    auto* vm = VariabelManager::instan.get();
    if (!vm) {
        Debug::LogError("MainManager: VariabelManager tidak ada");
        return;
    }
    // Only live values are zeroed here; SaveData carries the zeros into the record and the file,
    // and Uang keeps its value.
    vm->bintang = 0;
    vm->TerbeliCarNo4 = 0;
    vm->TextBintang();
    SaveData();
}

