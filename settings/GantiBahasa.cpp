#include "settings/GantiBahasa.h"
#include "settings/TextManager.h"

using namespace platform;

void GantiBahasa::Awake() {
    textbahasa = GetComponent<Text>();
    katakunci = gameObject().name();
}

void GantiBahasa::Start() {
    // A scene without a language table keeps the texts it was built with.
    if (!TextManager::instan || !textbahasa) return;
    textbahasa->text = TextManager::instan->GetText(katakunci);
}

