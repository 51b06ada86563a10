#pragma once
// The fleeing car of the chase: its health drains while the player's car touches it, and the
// chase is lost when three minutes run out first.
#include "platform/core/Engine.h"
#include "platform/nav/NavMeshAgent.h"
#include "platform/ui/UI.h"
#include <string>

class CarAIHealth : public platform::Behaviour {
    PATROLI_BEHAVIOUR(CarAIHealth)
public:
    // The current chase target: the one created or shown last.
    static platform::Handle<CarAIHealth> instan;
    static constexpr float kMaxHp = 500;
    static constexpr float kChaseSeconds = 180;

    float hp = 0;
    float time = 0;
    bool starttimer = false;
    bool isOnce = false;
    bool AktifAds = false;
    platform::Handle<platform::Image> barhp;
    platform::Handle<platform::Text> texttime;
    platform::Handle<platform::Text> textsucces;
    platform::Handle<platform::GameObject> panelberhasil;
    platform::Handle<platform::GameObject> panelgagal;
    platform::Handle<platform::GameObject> panelUI;
    platform::Handle<platform::NavMeshAgent> aiNav;
    platform::Handle<platform::GameObject> target;  // the object tagged "TitikPatroli"
    double m_timespan = 0;  // milliseconds of the time text
    std::string m_tempTime;

    void Awake() override;
    void OnEnable() override;
    void Start() override;
    void Update() override;
    void OnTriggerEnter(platform::Collider& other) override;
    void OnTriggerStay(platform::Collider& other) override;
    PATROLI_FIELDS(hp, time, starttimer, isOnce, AktifAds, barhp, texttime, textsucces, panelberhasil,
                   panelgagal, panelUI, aiNav, target, m_timespan, m_tempTime)

    void M_InitializeCarAI();
    void Delay();

    // "{0:00}:{1:00}": the minutes and seconds components of `seconds`, taken to the millisecond.
    static std::string TimeText(double seconds);

private:
    void Damage(platform::Collider& other);
};
