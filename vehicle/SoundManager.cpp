/*
 * Plays and stops three sounds, each on its own source, through two helpers that set the clip
 * first and ignore an unset source.
 */
#include "vehicle/SoundManager.h"

using namespace platform;

Handle<SoundManager> SoundManager::instan;

void SoundManager::Awake() { instan = this; }

void SoundManager::Start() {
    // Goes through pointers so that each handle itself is replaced by the AudioSource found on its
    // object.
    for (auto* f : {&audiosourceklakson, &audiosourcesirine, &audiosourcesein})
        if (*f) *f = (*f)->gameObject().GetComponent<AudioSource>();
}

static void Play(Handle<AudioSource>& s, const std::shared_ptr<AudioClip>& clip, bool loop) {
    if (!s) return;
    s->clip = clip;
    s->loop = loop;
    s->Play();
}

static void Stop(Handle<AudioSource>& s, const std::shared_ptr<AudioClip>& clip) {
    if (!s) return;
    s->clip = clip;
    s->Stop();
}

void SoundManager::SoundSeinPlay() { Play(audiosourcesein, suarasein, true); }
void SoundManager::SoundSeinStop() { Stop(audiosourcesein, suarasein); }
void SoundManager::SoundSirinePlay() { Play(audiosourcesirine, suarasirine, true); }
void SoundManager::SoundSirineStop() { Stop(audiosourcesirine, suarasirine); }
// The horn plays once, while the siren and signal sounds loop until their stop methods are called.
void SoundManager::SoundKlakson() { Play(audiosourceklakson, suaraklakson, false); }

