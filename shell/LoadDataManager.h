#pragma once
// Turns the stored mode and patrol route into the world scene's mission objects, runs the
// chase's next-target flow and the show/hide buttons of the controls, and leaves the game.
#include "platform/core/Engine.h"
#include "platform/net/Network.h"
#include "platform/ui/UI.h"
#include <vector>

class LoadDataManager : public platform::Behaviour, public platform::NetCallbacks {
    PATROLI_BEHAVIOUR(LoadDataManager)
public:
    // The chase car drawn last by the next-target flow; carries over from one game to the next.
    static inline int lastRandomNumber = 0;

    std::vector<platform::Handle<platform::GameObject>> CarAI;
    std::vector<platform::Handle<platform::GameObject>> UICarAI;
    std::vector<platform::Handle<platform::GameObject>> jalur;
    std::vector<platform::Handle<platform::GameObject>> patrolimanager;
    int indexjalur = 0;
    platform::Handle<platform::GameObject> panelUI;
    platform::Handle<platform::GameObject> panelTombolShowUI;
    platform::Handle<platform::GameObject> panelSuccesNgejar;
    std::vector<platform::Handle<platform::GameObject>> escortModeObjects;
    platform::Handle<platform::Outline> m_outline;
    platform::Handle<platform::GameObject> panelJeda;    // the pause panel: continue, or back to the menu
    platform::Handle<platform::GameObject> panelKeluar;  // "leave the game?" with yes and no

    void Awake() override;
    void Update() override;
    void OnDestroy() override;
    PATROLI_FIELDS(CarAI, UICarAI, jalur, patrolimanager, indexjalur, panelUI, panelTombolShowUI,
                   panelSuccesNgejar, escortModeObjects, m_outline, lastRandomNumber, panelJeda, panelKeluar)
    void OnLeftRoom() override;

    void OnClick_BackToMenuAwal();
    // Escape/Back: the pause panel; the game's time stands still while it or the question is up.
    void OnClick_Jeda();
    void OnClick_Lanjutkan();
    void OnClick_Keluar();  // asks first
    void OnClick_BatalKeluar();
    void OnClick_HideUI();
    void OnClick_ShowUI();
    void OnClick_SelesaiNgejar();
    void JedaAktif();
    void JedaAktifOutline();

    // An integer in [min, max) other than lastRandomNumber, stored there.
    static int generateRandomNumber(int min, int max);
};
