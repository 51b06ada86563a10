#include "shell/NoticePanel.h"

using namespace platform;

void NoticePanel::Start() {
    if (panel) panel->SetActive(false);
    Update();
}

void NoticePanel::Update() {
    if (!panel || panel->activeSelf()) return;
    auto& notices = Engine::Current().notices();
    if (notices.empty()) return;
    if (text) text->text = TextFor(notices.Take());
    panel->SetActive(true);
}

void NoticePanel::OnClick_TutupNotice() {
    if (panel) panel->SetActive(false);
    Update();
}

std::string NoticePanel::TextFor(const Notice& n) {
    if (n.kind == "PrefsReset")
        return "Pengaturan rusak dan sudah diatur ulang.\nBintang tetap aman. Salinan lama: " + n.detail;
    if (n.kind == "PrefsInMemory") return "Folder data tidak bisa ditulis.\nPengaturan tidak akan tersimpan setelah game ditutup.";
    if (n.kind == "MapBroken") return "Peta \"" + n.detail + "\" rusak dan tidak bisa dimuat.";
    if (n.kind == "StartFailed") return "Game tidak bisa dimulai: pilihan tidak bisa disimpan.\nCoba lagi.";
    return n.detail;
}

void NoticePanel::Fields(FieldVisitor& v) {
    v("panel", panel);
    v("text", text);
}
