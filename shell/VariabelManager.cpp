#include "shell/VariabelManager.h"
#include <string>

using namespace platform;

void VariabelManager::Awake() {
    instan = this;
    // The balance is loaded on the first frame; the text catches up a little later.
    Invoke(&VariabelManager::Starto, 2);
}

void VariabelManager::TextBintang() {
    if (textbintang) textbintang->text = std::to_string(bintang);
}

void VariabelManager::Starto() { TextBintang(); }

