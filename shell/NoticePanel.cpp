/*
 * The panel's own active state is the gate: a notice is taken from the engine's queue only while
 * the panel is hidden, and showing it blocks the next one until the button hides it again.
 */
#include "shell/NoticePanel.h"
#include "settings/TextManager.h"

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
    // Checks the queue at once, so a waiting notice follows without a frame in between.
    Update();
}

std::string NoticePanel::TextFor(const Notice& n) {
    // In the player's language when the table has the notice; the menu's own words otherwise.
    struct Words {
        const char* kind;
        const char* fallback;
        bool withDetail;  // the file kept aside, the map's scene
    };
    static const Words kWords[] = {
        {"PrefsReset", "Pengaturan rusak dan sudah diatur ulang; bintang tetap aman. Salinan lama disimpan sebagai", true},
        {"PrefsInMemory", "Folder data tidak bisa ditulis: pengaturan tidak akan tersimpan setelah game ditutup.", false},
        {"MapBroken", "Peta ini rusak dan tidak bisa dimuat:", true},
        {"StartFailed", "Game tidak bisa dimulai: pilihan tidak bisa disimpan. Coba lagi.", false},
    };
    for (auto& w : kWords) {
        if (n.kind != w.kind) continue;
        // The lookup key joins the prefix and the kind, as in NoticeMapBroken; a missing manager
        // or an empty entry leads to the built-in words.
        std::string text = TextManager::instan ? TextManager::instan->GetText(std::string("Notice") + w.kind) : "";
        if (text.empty()) text = w.fallback;
        return w.withDetail ? text + " " + n.detail : text;
    }
    // A kind outside the table is shown by its detail alone.
    return n.detail;
}
