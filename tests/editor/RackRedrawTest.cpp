// The rack screen keeps pictures from one frame to the next: every change of
// what it shows must appear at the next frame exactly as a full redraw of
// the same state draws it.
#include <functional>
#include <vector>

#include "EditorSupport.h"
#include "kit/CFrame.h"

namespace {

std::vector<std::uint32_t> picture(OffscreenEditor& r) {
    gfx::Surface& s = r.image();
    const gfx::Surface::Pixels pixels(s);
    std::vector<std::uint32_t> v;
    v.reserve((std::size_t)s.pixelWidth() * (std::size_t)s.pixelHeight());
    for (int y = 0; y < s.pixelHeight(); ++y)
        for (int x = 0; x < s.pixelWidth(); ++x) v.push_back(pixels.at(x, y));
    return v;
}

int differences(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    int n = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
    return n;
}

// The area of the first control of the kind in the slot.
int areaOf(ScreenArea* areas, int slot, int kind) {
    for (int i = 0; i < kAreaCount && areas[i].kind != kAreaEnd; ++i)
        if (areas[i].slot == slot && areas[i].kind == kind && areas[i].width >= 1) return i;
    return -1;
}

// Every change of a list, each followed by frames, shows at the next frame
// exactly as a full redraw of the same state draws it, at the zoom.
void checkEveryChange(TestInstance& instance, std::unique_ptr<OffscreenEditor>& render, int zoom) {
    render.reset();
    render = std::make_unique<OffscreenEditor>(instance.synth.get(), zoom);
    ASSERT_TRUE(render->ok());
    auto set = [&](const char* name, float v) {
        const int p = instance->findParameter(name);
        ASSERT_GE(p, 0) << name;
        instance->setParameter(p, v);
    };
    set("CableDisp", 1.0f);
    set("M1Type", 0.01f);  // VCO
    set("M2Type", 0.04f);  // ADSR, with a lamp
    set("M1Jk4", 0.41f);   // keyboard CV into the VCO
    set("OMJk1", 0.01f);   // the VCO into the mixer
    render->settle(60);    // panels and cables at rest

    CScreen& screen = render->screen();
    GestureState& g = screen.gestureState();
    ScreenArea* areas = screen.areas();
    const int knob = areaOf(areas, 1, kAreaKnob);
    const int jack = areaOf(areas, 1, kAreaInput);
    ASSERT_GE(knob, 0);
    ASSERT_GE(jack, 0);
    LampRecord& lamp = instance->moduleSlot(2)->lamp[0];

    struct Change {
        const char* what;
        std::function<void()> apply;
        int steps;  // animation steps (frames) that run before the compared frame
    };
    const Change changes[] = {
        {"knob turned", [&] { instance->setParameter(areas[knob].id, 0.8f); }, 0},
        {"lamp lit", [&] { lamp.sum.store(3.0f), lamp.count.store(4); }, 0},
        {"lamp dark", [&] { lamp.level.store(-0.5f); }, 0},
        {"key pressed", [&] { instance->voices().noteOn(40, 100); }, 0},
        {"cable plugged", [&] { set("M1Jk5", 0.42f); }, 0},
        {"cable swings", [&] { areas[jack].swingPosition += 25.0f; }, 3},
        {"cable unplugged", [&] { set("M1Jk5", 0.0f); }, 0},
        {"cables come to rest", [] {}, 40},
        {"pointer on the cables", [&] { render->setPointer(47, 512); }, 30},
        {"pointer moves on", [&] { render->setPointer(400, 84); }, 30},
        {"pointer leaves", [&] { render->setPointer(-1000, -1000); }, 12},
        {"cable display", [&] { set("CableDisp", 0.3f); }, 0},
        {"panel slides in", [&] { set("M4Type", 0.02f), g.slideOffset[3] = 50, g.previousType[3] = 0; }, 2},
        {"cable dragged",
         [&] {
             g.word = kGestureCable, g.dragStartX = 600, g.dragStartY = 100, g.endMark = 1;
             render->setPointer(300, 440);
         },
         3},
        {"drag ends with a ghost",
         [&] {
             g.word = 0, g.dragEndX = 300, g.dragEndY = 440, g.ghostCountdown = 6;
             render->setPointer(-1000, -1000);
         },
         2},
        {"readout shown", [&] { g.activeArea = knob; }, 0},
        {"readout gone", [&] { g.activeArea = -1; }, 0},
        {"type menu", [&] { g.word = kGestureTypeMenu | 5; }, 0},
        {"menu closed", [&] { g.word = 0; }, 0},
    };

    // Frames drawn without the clock moving run no animation step, so the
    // compared frame and the full redraw after it show the same state.
    CFrame& frame = *render->editor().getFrame();
    frame.drawNow();
    std::vector<std::uint32_t> before = picture(*render);
    for (const Change& c : changes) {
        c.apply();
        for (int i = 0; i < c.steps; ++i) render->drawFrame();
        frame.drawNow();
        const std::vector<std::uint32_t> kept = picture(*render);
        screen.invalidateCaches();
        frame.drawNow();
        const std::vector<std::uint32_t> full = picture(*render);
        EXPECT_EQ(differences(kept, full), 0) << c.what;
        EXPECT_GT(differences(before, full), 0) << c.what << " changes the picture";
        before = full;
    }
}

}  // namespace

TEST_F(EditorRender, EveryChangeShowsAtTheNextFrameAsAFullRedrawDrawsIt) {
    REQUIRE_ARTWORK();
    checkEveryChange(instance, render, 100);
}

TEST_F(EditorRender, EveryChangeShowsAtTheNextFrameAsAFullRedrawDrawsItAtEveryZoom) {
    REQUIRE_ARTWORK();
    render.reset();
    for (int zoom : {125, 150, 175, 200}) {
        SCOPED_TRACE(zoom);
        TestInstance fresh;
        clearRack(*fresh);
        std::unique_ptr<OffscreenEditor> r;
        checkEveryChange(fresh, r, zoom);
    }
}
