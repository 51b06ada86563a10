/*
 * Pairs one source with one clip for each sound, so the horn, siren and signal can sound together.
 * LampCarManager starts and stops them through instan, and DrivingKeys reads the horn's source to
 * see whether it is still playing.
 */
#pragma once
#include "platform/audio/Audio.h"
#include "platform/core/Engine.h"

// The scene's horn, siren and turn-signal sounds for the local player's car.
class SoundManager : public platform::Behaviour {
    PATROLI_BEHAVIOUR(SoundManager)
public:
    static platform::Handle<SoundManager> instan;

    platform::Handle<platform::AudioSource> audiosourceklakson;
    platform::Handle<platform::AudioSource> audiosourcesirine;
    platform::Handle<platform::AudioSource> audiosourcesein;
    std::shared_ptr<platform::AudioClip> suaraklakson;
    std::shared_ptr<platform::AudioClip> suarasirine;
    std::shared_ptr<platform::AudioClip> suarasein;

    void Awake() override;
    void Start() override;
    PATROLI_FIELDS(audiosourceklakson, audiosourcesirine, audiosourcesein, suaraklakson, suarasirine,
                   suarasein)

    void SoundSeinPlay();
    // Called on every owner update while both signals are off, so repeated stops must stay
    // harmless.
    void SoundSeinStop();
    void SoundSirinePlay();
    void SoundSirineStop();
    void SoundKlakson();
};
