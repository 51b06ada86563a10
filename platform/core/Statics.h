/*
 * Lets game code reach time, logging, preferences, scenes, input and screen state without holding
 * an engine. The structs have no state of their own: calls look up Engine::Current() afresh and
 * forward to it, so they follow whichever engine is current at that moment. An engine therefore
 * has to be current before they are used.
 */
#pragma once
// Short static entry points into the running engine, in the shapes the game code uses.
#include "platform/core/Engine.h"
#include <string>

namespace platform {

// The engine's clock values are narrowed to float here, except in timeD.
struct Time {
    static float deltaTime() {
        auto& t = Engine::Current().time();
        // Code shared by fixed and per-frame updates gets the right step: the fixed one while a
        // fixed step is running, the frame's own otherwise.
        return (float)(t.inFixedStep ? t.fixedDeltaTime : t.deltaTime);
    }
    static float fixedDeltaTime() { return (float)Engine::Current().time().fixedDeltaTime; }
    static float time() { return (float)Engine::Current().time().time; }
    // Keeps full precision for long runs: near 20000 seconds neighbouring floats are about 0.002 s
    // apart.
    static double timeD() { return Engine::Current().time().time; }
    static float timeSinceLevelLoad() { return (float)Engine::Current().time().timeSinceLevelLoad; }
    static long frameCount() { return Engine::Current().time().frameCount; }
    static float timeScale() { return (float)Engine::Current().time().timeScale; }
    static void SetTimeScale(float s) { Engine::Current().time().timeScale = s; }
};

struct Debug {
    static void Log(const std::string& s);
    static void LogWarning(const std::string& s);
    static void LogError(const std::string& s);
};

// The rules of Prefs carry over: a getter returns the default when the key holds another kind, and
// a setter throws std::runtime_error when the write fails, so callers in game code must be ready
// for it.
struct PlayerPrefs {
    static int GetInt(const std::string& k, int def = 0) { return Engine::Current().prefs().GetInt(k, def); }
    static std::string GetString(const std::string& k, const std::string& def = "") {
        return Engine::Current().prefs().GetString(k, def);
    }
    static float GetFloat(const std::string& k, float def = 0) { return Engine::Current().prefs().GetFloat(k, def); }
    static bool HasKey(const std::string& k) { return Engine::Current().prefs().HasKey(k); }
    static void SetInt(const std::string& k, int v) { Engine::Current().prefs().SetInt(k, v); }
    static void SetString(const std::string& k, const std::string& v) { Engine::Current().prefs().SetString(k, v); }
    static void SetFloat(const std::string& k, float v) { Engine::Current().prefs().SetFloat(k, v); }
};

struct SceneManager {
    static void LoadScene(const std::string& name) { Engine::Current().LoadScene(name); }
    static void LoadScene(int index) { Engine::Current().LoadScene(index); }
    // Returns a reference, not a copy; take a copy if the name must outlast a scene change.
    static const std::string& ActiveSceneName() { return Engine::Current().activeSceneName(); }
    static int ActiveSceneBuildIndex() { return Engine::Current().activeSceneBuildIndex(); }
};

struct Random {
    // Integer in [min, max); min when the range is empty.
    static int Range(int min, int max);
    // Real number in [min, max].
    static float Range(float min, float max);
    // Can return exactly 1, so scaling it to an array index needs a bound check; the integer Range
    // leaves out its upper end.
    static float value() { return Range(0.f, 1.f); }
};

struct Application {
    static void Quit() { Engine::Current().Quit(); }
    static std::string version() { return Engine::Current().version(); }
    static std::string persistentDataPath() { return Engine::Current().dataDir(); }
};

struct Screen {
    static bool fullScreen() { return Engine::Current().quality().settings().fullScreen; }
    // Goes through QualityState::Apply, so it bumps the settings version even when the flag does
    // not change.
    static void SetFullScreen(bool on) { Engine::Current().quality().SetFullScreen(on); }
};

struct Keys {
    static bool GetKeyDown(KeyCode k) { return Engine::Current().input().GetKeyDown(k); }
    static bool GetKey(KeyCode k) { return Engine::Current().input().GetKey(k); }
    static float GetAxis(const std::string& n) { return Engine::Current().input().GetAxis(n); }
};

inline GameObject* FindWithTag(const std::string& tag) { return Engine::Current().FindWithTag(tag); }
inline void Destroy(GameObject* o, double delay = 0) { Engine::Current().Destroy(o, delay); }
inline void DontDestroyOnLoad(GameObject* o) { Engine::Current().DontDestroyOnLoad(o); }

}  // namespace platform
