/*
 * Turns the command line into options, builds the engine and plays the game, either from a script
 * without a window or in a window. Parse runs first, and when it returns false the process ends
 * with the code it set. Screen size, game registration and online set-up follow in that order, all
 * before scene 0 is loaded. Each mode gives a Console its own frame function for advancing the
 * game. A failed engine start or script exits with 1, a bad option or failed online set-up with 2.
 */
#include "app/App.h"
#include "app/Console.h"
#include "app/Online.h"
#include "platform/core/Engine.h"
#include "platform/core/Format.h"
#include "platform/core/Paths.h"
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#if __has_include("app/Windowed.h")
#include "app/Windowed.h"
#define PATROLI_HAS_WINDOW 1
#endif

namespace {

void Usage(std::ostream& out) {
    out << "usage: patroli [--headless] [--script FILE] [--data-dir DIR] [--seed N] [--dt SECONDS]\n"
           "               [--size WxH] [--fullscreen] [--screenshot FILE.png] [--server HOST:PORT] [--version]\n";
}

// Returns true when the game should go on. False means stop with exitCode, which is 0 after
// --version or --help and 2 after an error; options read before that point stay in o.
bool Parse(int argc, char** argv, app::AppOptions& o, int& exitCode) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument whatever it looks like, so --script --headless reads a script
        // named --headless. With nothing left it returns false, the && fails and the chain falls
        // through to the last else, which reports the option as incomplete.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--headless") o.headless = true;
        else if (a == "--fullscreen") o.fullscreen = true;
        else if (a == "--script" && value(o.script)) {}
        else if (a == "--data-dir" && value(o.dataDir)) {}
        else if (a == "--screenshot" && value(o.screenshot)) {}
        else if (a == "--server" && value(o.server)) {}
        else if (a == "--seed" && value(v)) o.seed = std::strtoull(v.c_str(), nullptr, 10);
        else if (a == "--dt" && value(v)) {
            double d;
            if (!platform::ParseFloat(v, d) || d <= 0 || d > 1) {
                std::cerr << "bad --dt " << v << "\n";
                exitCode = 2;
                return false;
            }
            o.dt = d;
        } else if (a == "--size" && value(v)) {
            int w = 0, h = 0;
            // Both numbers must parse and the limits are inclusive: 160x120 passes, 159x120 does
            // not, and 1280 alone gives one match and is refused.
            if (std::sscanf(v.c_str(), "%dx%d", &w, &h) != 2 || w < 160 || h < 120 || w > 16384 || h > 16384) {
                std::cerr << "bad --size " << v << "\n";
                exitCode = 2;
                return false;
            }
            o.width = w;
            o.height = h;
        } else if (a == "--version") {
            std::cout << "patroli " << PATROLI_VERSION << "\n";
            exitCode = 0;
            return false;
        } else if (a == "--help" || a == "-h") {
            Usage(std::cout);
            exitCode = 0;
            return false;
        } else {
            std::cerr << "unknown or incomplete option " << a << "\n";
            Usage(std::cerr);
            exitCode = 2;
            return false;
        }
    }
    return true;
}

}  // namespace

int PatroliMain(int argc, char** argv) {
    platform::SetExecutablePath(argc > 0 ? argv[0] : "patroli");
    app::AppOptions opt;
    int code = 0;
    if (!Parse(argc, argv, opt, code)) return code;
#ifndef PATROLI_HAS_WINDOW
    // Without app/Windowed.h the windowed path is not compiled, so headless is forced and the
    // closing return 0 is never reached.
    opt.headless = true;
#endif
    // Without a display there is no window to open.
    if (!opt.headless && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        std::cerr << "no display: running headless\n";
        opt.headless = true;
    }

    platform::EngineConfig cfg;
    cfg.dataDir = opt.dataDir;
    cfg.seed = opt.seed;
    cfg.headless = opt.headless;
    std::unique_ptr<platform::Engine> engine;
    try {
        engine = std::make_unique<platform::Engine>(cfg);
    } catch (const std::exception& e) {
        std::cerr << "cannot start: " << e.what() << "\n";
        return 1;
    }
    engine->quality().SetFullScreen(opt.fullscreen);
    // The first scene's settings take the screen size as their base resolution: it must be the
    // window's, known before that scene is built.
    platform::QualitySettings q = engine->quality().settings();
    q.width = opt.width;
    q.height = opt.height;
    engine->quality().Apply(q);
    app::RegisterGame(*engine);
    std::string onlineError;
    if (!app::SetUpOnline(*engine, opt.server, onlineError)) {
        std::cerr << "cannot start: " << onlineError << "\n";
        return 2;
    }
    engine->LoadSceneNow(engine->SceneNameByIndex(0));

    if (opt.headless) {
        std::string lastScene = engine->activeSceneName();
        std::cout << "scene " << lastScene << "\n";
        app::RealTimePacer pacer(opt.dt);
        // Captures by reference, so lastScene and pacer are declared before the console that uses
        // this and outlive it. The scene name is compared after each tick, so a scene is printed
        // only when it changes.
        auto frame = [&] {
            engine->Tick(opt.dt);
            pacer.AfterFrame(app::IsOnline(*engine));
            if (engine->activeSceneName() != lastScene) {
                lastScene = engine->activeSceneName();
                std::cout << "scene " << lastScene << " (frame " << engine->frameCount() << ")\n";
            }
        };
        app::Console console(*engine, frame, opt.dt);
        app::AddOnlineCommands(console, *engine, frame);
        std::string script = opt.script;
        if (script.empty()) {
            // Until there is a window, a plain start plays the demo.
            script = (std::filesystem::path(platform::AssetsDir()) / "scripts/demo.txt").string();
            std::cout << "playing the demo script " << script << "\n";
        }
        // A player's first tap comes after the first frame, when the scene's behaviours have
        // started; a script's does too.
        frame();
        auto status = console.RunScript(script, std::cout);
        // Only a warning: the exit code still follows the script's status, where Failed alone
        // gives 1.
        if (!opt.screenshot.empty()) std::cerr << "--screenshot needs a window; none written\n";
        std::cout.flush();
        return status == app::Console::Status::Failed ? 1 : 0;
    }
#ifdef PATROLI_HAS_WINDOW
    // Frames run by console commands step by the fixed opt.dt, while RunWindowed's interactive
    // loop passes measured time to WindowFrame itself.
    auto windowFrame = [&] { app::WindowFrame(*engine, opt.dt); };
    app::Console console(*engine, windowFrame, opt.dt);
    app::AddOnlineCommands(console, *engine, windowFrame);
    return app::RunWindowed(*engine, opt, console);
#else
    return 0;
#endif
}
