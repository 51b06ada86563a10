#include "tests/render/RenderFixture.h"
#include <epoxy/gl.h>
#include <set>

using namespace rendertest;

namespace {

// Sky, green ground, a red box to the right of the view's centre.
struct SceneTest : RenderTest {
    Camera* cam = nullptr;
    void Build() {
        cam = AddCamera({0, 4, -10}, {0, 0.5f, 0});
        AddGround({0.2f, 0.6f, 0.2f, 1});
        AddBox("RedBox", {3, 1, 0}, {2, 2, 2}, {0.9f, 0.05f, 0.05f, 1});
        AddSun();
    }
};

}  // namespace

TEST_F(SceneTest, SkyGroundAndBoxAppearWhereTheCameraLooks) {
    Build();
    Texture t = Frame();
    ASSERT_EQ(t.width, W);
    ASSERT_EQ(t.height, H);
    // Sky in the top rows, ground in the bottom rows.
    EXPECT_GT(Count(t, 0, 0, W, 20, Sky), W * 20 * 9 / 10);
    EXPECT_GT(Count(t, 0, H - 30, W, H, Greenish), W * 30 * 8 / 10);
    // The world is left-handed: +x is to the camera's right.
    int redLeft = Count(t, 0, 0, W / 2, H, Reddish), redRight = Count(t, W / 2, 0, W, H, Reddish);
    EXPECT_GT(redRight, 1500);
    EXPECT_EQ(redLeft, 0);
    EXPECT_GE(renderer->stats().meshesDrawn, 2);
    EXPECT_TRUE(renderer->stats().shadows);
}

TEST_F(SceneTest, ShadowDarkensTheGroundBesideTheBox) {
    Build();
    Texture lit = Frame();
    engine->FindObjectOfType<Light>()->shadows = false;
    Texture unshadowed = Frame();
    // Shadowing only ever darkens, and somewhere it does.
    long darker = 0;
    for (int y = H / 2; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            Rgb a = PixelAt(lit, x, y), b = PixelAt(unshadowed, x, y);
            if (Greenish(b) && a.g + 20 < b.g) ++darker;
        }
    EXPECT_GT(darker, 200);
}

TEST_F(SceneTest, DisabledCameraAndInactiveMeshAreNotDrawn) {
    Build();
    engine->FindPath("RedBox")->SetActive(false);
    Texture t = Frame();
    EXPECT_EQ(Count(t, 0, 0, W, H, Reddish), 0);
    cam->SetEnabled(false);
    t = Frame();
    // Nothing to draw from: the frame is black.
    EXPECT_EQ(Count(t, 0, 0, W, H, [](Rgb c) { return c.r + c.g + c.b > 30; }), 0);
}

TEST_F(SceneTest, SmallViewportCameraDrawsInItsCorner) {
    Build();
    Camera* mini = AddCamera({0, 60, 0}, {0, 0, 0}, "Untagged");
    mini->depth = 5;
    mini->viewport = {0.75f, 0.75f, 0.25f, 0.25f};
    mini->clearColor = {1, 0, 1, 1};
    // A top-down view of a dark floor would hide the clear colour; give it nothing but sky.
    mini->farClip = 10;
    Texture t = Frame();
    auto magenta = [](Rgb c) { return c.r > 230 && c.g < 25 && c.b > 230; };
    // Top-right corner (viewport y is from the bottom).
    EXPECT_GT(Count(t, W * 3 / 4 + 2, 2, W - 2, H / 4 - 2, magenta), (W / 4 - 4) * (H / 4 - 4) * 9 / 10);
    EXPECT_EQ(Count(t, 0, H / 4 + 2, W, H, magenta), 0);
    EXPECT_EQ(renderer->MainCamera(), cam);
    EXPECT_EQ(renderer->stats().cameras, 2);
}

// The world scenes' overview camera sits under the car camera: only the car camera is drawn,
// and the overview camera's glare (the one the settings switch) shows on its picture.
TEST_F(SceneTest, CoveredCameraIsSkippedAndItsEffectsFollowTheSeenCamera) {
    cam = AddCamera({0, 30, -30}, {0, 0, 0});
    cam->clearColor = {1, 0, 1, 1};
    auto* bloom = cam->gameObject().AddComponent<BloomEffect>();
    bloom->intensity = 1.5f;
    Camera* car = AddCamera({0, 1, -6}, {0, 1, 0}, "Untagged");
    car->depth = 1;
    car->clearColor = {0, 0, 0, 1};
    AddBox("Lamp", {0, 1, 0}, {0.6f, 0.6f, 0.6f}, {1, 1, 1, 1}, true);
    Texture glare = Frame();
    EXPECT_EQ(renderer->stats().cameras, 1);
    EXPECT_EQ(renderer->stats().camerasCovered, 1);
    EXPECT_EQ(renderer->stats().seen, car);
    EXPECT_EQ(Count(glare, 0, 0, W, H, [](Rgb c) { return c.r > 230 && c.g < 25 && c.b > 230; }), 0);
    EXPECT_TRUE(renderer->stats().bloom);
    bloom->SetEnabled(false);
    Texture plain = Frame();
    EXPECT_FALSE(renderer->stats().bloom);
    auto lit = [](Rgb c) { return c.r + c.g + c.b > 45; };
    EXPECT_GT(Count(glare, 0, 0, W, H, lit), Count(plain, 0, 0, W, H, lit) + 2000);
    // A camera in a corner of the car camera is drawn on top; the overview camera again once
    // the car camera goes.
    Camera* mini = AddCamera({0, 60, 0}, {0, 0, 0}, "Untagged");
    mini->depth = 2;
    mini->viewport = {0, 0, 0.25f, 0.25f};
    Frame();
    EXPECT_EQ(renderer->stats().cameras, 2);
    EXPECT_EQ(renderer->stats().seen, car);
    car->SetEnabled(false);
    Texture overview = Frame();
    EXPECT_EQ(renderer->stats().seen, cam);
    EXPECT_GT(Count(overview, 0, 0, W, H / 4, [](Rgb c) { return c.r > 230 && c.g < 25 && c.b > 230; }), W * H / 8);
}

// Car parts are boxes of the same size made one by one: they share one buffer and draw as
// instances, each in its own colour and place.
TEST_F(SceneTest, IdenticalMeshesDrawAsInstancesInTheirOwnColours) {
    cam = AddCamera({0, 12, -14}, {0, 0, 0});
    AddSun();
    const Color colours[] = {{0.9f, 0.05f, 0.05f, 1}, {0.05f, 0.05f, 0.9f, 1}};
    for (int i = 0; i < 20; ++i)
        AddBox("Box" + std::to_string(i), {(i % 5) * 3.f - 6, 1, (i / 5) * 3.f - 4}, {1.5f, 1.5f, 1.5f}, colours[i % 2]);
    Texture t = Frame();
    EXPECT_EQ(renderer->stats().meshesDrawn, 20);
    EXPECT_EQ(renderer->stats().drawCalls, 2);  // one into the shadow map, one into the view
    int reds = Count(t, 0, 0, W, H, Reddish), blues = Count(t, 0, 0, W, H, [](Rgb c) { return c.b > 120 && c.r < 60 && c.g < 60; });
    EXPECT_GT(reds, 2000);
    EXPECT_GT(blues, 2000);
    // Editing one copy gives it buffers of its own.
    auto* mr = engine->FindPath("Box0")->GetComponent<MeshRenderer>();
    mr->mesh->AddBox({0, 2, 0}, {0.5f, 0.5f, 0.5f});
    Frame();
    EXPECT_EQ(renderer->stats().drawCalls, 4);
}

// A map is merged into one mesh per material; the renderer cuts such a wide mesh into tiles.
// It must look as the same boxes drawn one by one, shadows included, while the tiles behind
// the camera are skipped.
TEST_F(SceneTest, WideMergedMeshDrawsAsItsPartsWithTilesOutOfViewSkipped) {
    cam = AddCamera({0, 6, -12}, {0, 0.5f, 10});
    AddGround({0.2f, 0.6f, 0.2f, 1});
    AddSun();
    std::vector<std::pair<Vec3, Color>> boxes;
    for (int i = 0; i < 30; ++i) {
        Color c = i % 2 ? Color{0.9f, 0.05f, 0.05f, 1} : Color{0.05f, 0.05f, 0.9f, 1};
        boxes.push_back({{-290.f + i * 20, 2, 8.f + (i % 3) * 6}, c});  // across the view
        boxes.push_back({{-290.f + i * 20, 2, -250}, c});                // far behind the camera
    }
    auto* merged = engine->CreateObject("Merged");
    auto* mr = merged->AddComponent<MeshRenderer>();
    mr->mesh = std::make_shared<MeshData>();
    for (auto& [p, c] : boxes) mr->mesh->AddBox(p, {4, 4, 4}, c);
    mr->material = std::make_shared<Material>();
    Texture whole = Frame();
    int culled = renderer->stats().meshesCulled;
    EXPECT_GT(culled, 0);
    EXPECT_GT(Count(whole, 0, 0, W, H, Reddish), 3000);

    merged->SetActive(false);
    for (size_t i = 0; i < boxes.size(); ++i) {
        auto* part = AddBox("Part" + std::to_string(i), boxes[i].first, {4, 4, 4}, Color::White());
        part->mesh = std::make_shared<MeshData>();
        part->mesh->AddBox({0, 0, 0}, {4, 4, 4}, boxes[i].second);
    }
    Texture parts = Frame();
    long differ = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            Rgb a = PixelAt(whole, x, y), b = PixelAt(parts, x, y);
            if (std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}) > 8) ++differ;
        }
    EXPECT_LT(differ, W * H / 500);  // edges may round apart by a pixel, nothing more
}

// Shadow map size follows the quality level: none on low.
TEST_F(SceneTest, ShadowMapSizeFollowsQualityLevel) {
    Build();
    const struct {
        int level, size;
    } cases[] = {{0, 0}, {1, 1024}, {2, 2048}};
    for (auto c : cases) {
        SCOPED_TRACE(c.level);
        QualitySettings q = Quality::Current();
        q.level = c.level;
        Quality::Apply(q);
        Frame();
        EXPECT_EQ(renderer->stats().shadows, c.size > 0);
        EXPECT_EQ(renderer->stats().shadowSize, c.size);
    }
}

TEST_F(SceneTest, EmissiveIgnoresLightAndTransparentShowsWhatIsBehind) {
    cam = AddCamera({0, 1, -6}, {0, 1, 0});
    cam->clearColor = {0, 0, 0, 1};
    auto* light = AddSun();
    light->intensity = 0.1f;
    AddBox("Lamp", {-1.5f, 1, 0}, {1, 1, 1}, {1, 1, 0, 1}, true);
    AddBox("Back", {1.5f, 1, 2}, {2, 2, 0.2f}, {0, 0, 1, 1});
    auto* glass = AddBox("Glass", {1.5f, 1, 0}, {2, 2, 0.2f}, {1, 0, 0, 0.5f});
    glass->material->transparent = true;
    Texture t = Frame();
    // The lamp keeps its full colour in a dim light.
    Rgb lamp = PixelAt(t, W / 2 - 80, H / 2);
    EXPECT_GT(lamp.r, 240);
    EXPECT_GT(lamp.g, 240);
    // The glass mixes its red with the blue behind it.
    Rgb mix = PixelAt(t, W / 2 + 60, H / 2);
    EXPECT_GT(mix.r, 15);
    EXPECT_GT(mix.b, 15);
}

TEST_F(SceneTest, LinesAreDrawnFacingTheCamera) {
    cam = AddCamera({0, 10, -10}, {0, 0, 0});
    auto* go = engine->CreateObject("Guide");
    auto* line = go->AddComponent<LineRenderer>();
    line->SetPosition(0, {-4, 0, 0});
    line->SetPosition(1, {4, 0, 0});
    line->width = 1;
    line->color = {1, 0, 0, 1};
    Texture t = Frame();
    EXPECT_GT(Count(t, 0, 0, W, H, Reddish), 1000);
    EXPECT_EQ(renderer->stats().lines, 1);
}

TEST_F(SceneTest, BloomSpreadsGlareAroundEmissivePixels) {
    cam = AddCamera({0, 1, -6}, {0, 1, 0});
    cam->clearColor = {0, 0, 0, 1};
    AddBox("Lamp", {0, 1, 0}, {0.6f, 0.6f, 0.6f}, {1, 1, 1, 1}, true);
    Texture plain = Frame();
    cam->gameObject().AddComponent<BloomEffect>()->intensity = 1.5f;
    Texture glare = Frame();
    EXPECT_TRUE(renderer->stats().bloom);
    auto lit = [](Rgb c) { return c.r + c.g + c.b > 45; };
    // Around the lamp, dark pixels light up.
    EXPECT_GT(Count(glare, 0, 0, W, H, lit), Count(plain, 0, 0, W, H, lit) + 2000);
}

TEST_F(SceneTest, BlurSoftensEdges) {
    Build();
    Texture sharp = Frame();
    cam->gameObject().AddComponent<BlurEffect>()->radius = 6;
    Texture soft = Frame();
    EXPECT_TRUE(renderer->stats().blur);
    auto maxStep = [](const Texture& t) {
        int m = 0;
        for (int y = 0; y < t.height; ++y)
            for (int x = 1; x < t.width; ++x) {
                Rgb a = PixelAt(t, x - 1, y), b = PixelAt(t, x, y);
                m = std::max(m, std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b));
            }
        return m;
    };
    EXPECT_LT(maxStep(soft), maxStep(sharp) / 2);
    // Switching the component off brings the sharp picture back.
    cam->GetComponent<BlurEffect>()->SetEnabled(false);
    EXPECT_EQ(maxStep(Frame()), maxStep(sharp));
}

TEST_F(SceneTest, QualityAntiAliasingUsesAMultisampledFrame) {
    Build();
    Frame();
    EXPECT_EQ(renderer->stats().samples, 0);
    Quality::SetAntiAliasing(4);
    Texture t = Frame();
    EXPECT_EQ(renderer->stats().samples, 4);
    EXPECT_GT(Count(t, W / 2, 0, W, H, Reddish), 1500);
    // Edge pixels now hold blends of box and background.
    int blends = Count(t, W / 2, 0, W, H, [](Rgb c) { return c.r > 90 && c.r < 200 && c.g < 120; });
    Quality::SetAntiAliasing(0);
    Texture hard = Frame();
    int hardBlends = Count(hard, W / 2, 0, W, H, [](Rgb c) { return c.r > 90 && c.r < 200 && c.g < 120; });
    EXPECT_GT(blends, hardBlends);
}

TEST_F(SceneTest, ScreenshotSavesTheFrameAsPng) {
    Build();
    Texture t = Frame();
    std::string path = (dir.path() / "shot.png").string();
    ASSERT_TRUE(SavePng(path, t));
    Texture back;
    ASSERT_TRUE(LoadPng(path, back));
    EXPECT_EQ(back.width, W);
    EXPECT_EQ(back.height, H);
    EXPECT_EQ(back.pixels, t.pixels);
}

TEST_F(SceneTest, NamedTexturesAreSampledWithScaleAndOffset) {
    cam = AddCamera({0, 6, 0.01f}, {0, 0, 0});
    auto* g = AddGround({1, 1, 1, 1});
    g->material->mainTextureName = "grass";
    g->material->mainTextureScale = {20, 20};
    Texture t = Frame();
    EXPECT_GT(Count(t, 0, 0, W, H, Greenish), W * H * 9 / 10);
    // Textured, not flat: many distinct shades.
    std::set<int> shades;
    for (int x = 0; x < W; x += 3) shades.insert(PixelAt(t, x, H / 2).g);
    EXPECT_GT(shades.size(), 20u);
    // A texture that cannot be found is reported once and drawn white.
    g->material->mainTextureName = "no_such_texture";
    Frame();
    Frame();
    int reports = 0;
    for (auto& e : engine->log().entries()) reports += e.text.rfind("texture no_such_texture:", 0) == 0;
    EXPECT_EQ(reports, 1);
}

TEST_F(SceneTest, ShadersAlsoCompileAsOpenGlEs3) {
    std::string err;
    EXPECT_TRUE(Renderer::CheckShaders(false, err)) << err;
    if (!epoxy_has_gl_extension("GL_ARB_ES3_compatibility")) GTEST_SKIP() << "this driver has no ES 3 shading language";
    EXPECT_TRUE(Renderer::CheckShaders(true, err)) << err;
}

TEST_F(SceneTest, QualityResolutionAndTextureLimitTakeEffect) {
    Build();
    auto* g = engine->FindPath("Ground")->GetComponent<MeshRenderer>();
    g->material->mainTextureName = "asphalt";
    // A picture made at run time, which its owner may still change.
    auto own = std::make_shared<Texture>();
    own->Resize(64, 32);
    g->material->mainTexture = own;
    auto gpuWidth = [](unsigned id) {
        GLint w = -1;
        glBindTexture(GL_TEXTURE_2D, id);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        return w;
    };
    Frame();
    unsigned asphalt = renderer->textures().Named("asphalt"), mine = renderer->textures().Get(own);
    EXPECT_EQ(gpuWidth(asphalt), 256);
    EXPECT_EQ(gpuWidth(mine), 64);
    size_t full = renderer->textures().bytes();
    Quality::SetMasterTextureLimit(1);
    Quality::SetResolution(480, 270, false);
    Frame();
    // Only the half-size picture is on the GPU, in the same texture objects.
    EXPECT_EQ(renderer->textures().Named("asphalt"), asphalt);
    EXPECT_EQ(gpuWidth(asphalt), 128);
    EXPECT_EQ(gpuWidth(mine), 32);
    EXPECT_LT(renderer->textures().bytes(), full / 3);
    int w = 0, h = 0;
    EXPECT_TRUE(renderer->textures().NamedSize("asphalt", w, h));
    EXPECT_EQ(w, 256);  // the picture's own size, for aspect ratios
    Texture t;
    for (int i = 0; i < 20 && t.width != 480; ++i) t = Frame();
    EXPECT_EQ(t.width, 480);
    EXPECT_EQ(t.height, 270);
    EXPECT_EQ(Quality::screenWidth(), 480);
    EXPECT_GT(Count(t, 0, 0, t.width, 10, Sky), t.width * 10 * 9 / 10);
    // Back to full size from the sources.
    Quality::SetMasterTextureLimit(0);
    Frame();
    EXPECT_EQ(gpuWidth(asphalt), 256);
    EXPECT_EQ(gpuWidth(mine), 64);
    EXPECT_EQ(renderer->textures().bytes(), full);
}
