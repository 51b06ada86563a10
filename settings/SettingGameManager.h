/*
 * Holds the scene objects and handlers of the settings panel. Choices are modelled as small fixed
 * sets of objects of which Show leaves one active, so the position of an object in its set carries
 * meaning and must agree with the indexes the handlers pass. The handles may be empty, and the
 * code tests them before use.
 */
#pragma once
#include "platform/core/Engine.h"
#include "platform/render/Components.h"
#include <array>

// The settings panel: each choice is stored, shown and applied at once; one second after the
// panel's component becomes active every stored choice is restored.
class SettingGameManager : public platform::Behaviour {
    PATROLI_BEHAVIOUR(SettingGameManager)
public:
    template <size_t N>
    using Objects = std::array<platform::Handle<platform::GameObject>, N>;

    // Entry 0 is shown while the setting is on, entry 1 while it is off.
    Objects<2> buttonsuara, buttonsilau, buttonblur, buttonalian;
    // Entry 0 stands for Indonesian, the steering wheel and manual gears; entry 1 for English, the
    // key pad and automatic gears.
    Objects<2> centangbahasa, centangsteer, m_steer, centangtransmisi, tomboltransmisi;
    // High, Medium, Low: the reverse of the stored presets 2, 1, 0.
    Objects<3> centangreso;
    platform::Handle<platform::GameObject> panelsetting;
    platform::Handle<platform::GameObject> panelMenuAwal;
    platform::Handle<platform::GameObject> targetMainCamera;
    platform::Handle<platform::BlurEffect> m_blur;
    platform::Handle<platform::BloomEffect> m_bloom;
    int defaultwidth = 0, defaultheight = 0;
    // Set only on a first run, from the default size.
    int width = 0, height = 0;

    void Awake() override;
    void Start() override;
    PATROLI_FIELDS(buttonsuara, buttonsilau, buttonblur, buttonalian, centangbahasa, centangsteer, m_steer,
                   centangtransmisi, tomboltransmisi, centangreso, panelsetting, panelMenuAwal,
                   targetMainCamera, m_blur, m_bloom, defaultwidth, defaultheight, width, height)

    void OnClick_AktifSuara();
    void OnCLick_NonAktifSuara();
    void OnClick_AktifSilau();
    void OnClick_NonAktifSilau();
    void OnClick_AktifBlur();
    void OnClick_NonAktifBlur();
    void OnClcik_AktifAlian();
    void OnClcik_NonAktifAlian();
    void OnClick_GantiIndonesia();
    void OnClick_GantiInggris();
    void OnClick_GantiSteer();
    void OnClick_GantiKeypad();
    void OnClick_SetHigh();
    void OnClick_SetMedium();
    void OnClick_SetLow();
    void OnClick_Manual();
    void OnClick_Auto();
    void OnClick_AktifBayangan();
    void OnClick_NonAktifBayangan();
    void OnCLick_BackToMenuAwal();
    void OnCLick_OpenPanelSetting();
    void OnClick_ClosePanelSetting();
    void JedaINitialize();

private:
    // Activates entry i and deactivates the others, skipping empty handles; an index of N or more
    // hides the whole set.
    template <size_t N>
    static void Show(Objects<N>& set, size_t i) {
        for (size_t k = 0; k < N; ++k)
            if (set[k]) set[k]->SetActive(k == i);
    }
    void SetBloom(bool on);
    // 0 is Low, 1 Medium, 2 High; needs ResoW and ResoH stored.
    void ApplyPreset(int preset);
    void Language(int value, size_t mark);
    void Gearbox(size_t i, const char* stored);
};
