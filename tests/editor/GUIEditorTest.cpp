/*
 * Drives the editor without a window, through an off-screen frame, and checks both directions of
 * its link to the instance. Parameter writes must reach the holder controls and the next redraw;
 * pointer events and control changes must reach the parameters, the host's logs and the voices.
 * The controls exist only between opening and closing, so pointers to them are fetched again after
 * each reopening. Further tests replace the clock, write from a second thread and close the editor
 * in the middle of a gesture.
 */
#include <atomic>
#include <cmath>
#include <thread>

#include "EditorSupport.h"
#include "kit/CFrame.h"

namespace {

// Null if the instance's editor is of another type; the first test asserts on that.
GUIEditor* editorOf(TestInstance& t) { return dynamic_cast<GUIEditor*>(t->getEditor()); }

// A hash of the DelayTime knob's pixels.
std::uint64_t knobPixels(GUIEditor* ed) {
    // Each pixel is mixed in by XOR and then a multiplication, so the order of the pixels counts
    // as well as their values. The 30 x 30 square surrounds (790, 200), the point where the
    // pointer tests grab this knob. Nothing is drawn here: the hash describes whatever the last
    // redraw left on the surface.
    std::uint64_t h = 1469598103934665603ull;
    for (int y = 185; y < 215; ++y)
        for (int x = 775; x < 805; ++x) h = (h ^ pixelAt(ed->getFrame()->surface(), x, y)) * 1099511628211ull;
    return h;
}

}  // namespace

TEST(GUIEditor, ReportsItsSizeAndBuildsOneHolderPerParameter) {
    TestInstance t;
    GUIEditor* ed = editorOf(t);
    ASSERT_NE(ed, nullptr);
    vst::ERect* r = nullptr;
    ASSERT_TRUE(ed->getRect(&r));
    EXPECT_EQ(r->right - r->left, 855);
    EXPECT_EQ(r->bottom - r->top, 550);

    // Written before the editor opens, so the loop below also proves that a holder starts from the
    // parameter's current value.
    t->setParameter(kDelayTime, 0.25f);
    ASSERT_TRUE(ed->openOffscreen());
    for (int i = 0; i < kNumParams; ++i) {
        CControl* c = ed->control(i);
        ASSERT_NE(c, nullptr) << i;
        EXPECT_TRUE(c->isTypeOf("CKnob"));
        // A holder carries a value but covers no area; the screen is the control that spans the
        // whole 855 x 550.
        EXPECT_TRUE(c->getViewSize().isEmpty());
        EXPECT_EQ(c->getValue(), t->getParameter(i)) << i;
        // The link runs both ways: the registry entry points back at its holder.
        EXPECT_EQ(t->registry()[i].control, c);
    }
    ASSERT_NE(ed->screen(), nullptr);
    EXPECT_EQ(ed->control(kScreenEntry), ed->screen());
    EXPECT_EQ(ed->screen()->getViewSize().width(), 855);
    EXPECT_EQ(ed->screen()->getViewSize().height(), 550);
    ed->close();
    EXPECT_EQ(ed->screen(), nullptr);
}

TEST(GUIEditor, IdleRedrawsOnlyAfterMoreThan40Milliseconds) {
    TestInstance t;
    GUIEditor* ed = editorOf(t);
    std::uint32_t now = 5000;
    // The clock is read through a reference to the local variable, so assigning to it moves the
    // editor's time without any waiting.
    ed->setTickSource([&now] { return now; });
    ASSERT_TRUE(ed->openOffscreen());
    ed->getFrame()->drawNow();
    const bool artwork = ed->screen()->imagesComplete();
    // Taken before the write below, so it records the knob at its old value. The draw at tick 5000
    // is also the start of the first interval.
    const std::uint64_t before = knobPixels(ed);
    t->setParameter(kDelayTime, 1.0f);

    struct Step {
        std::uint32_t tick;
        bool redraws;
    };
    // 10 and 40 ms after the last redraw: none; 41: one; wrapped below: at once.
    const Step steps[] = {{5010, false}, {5040, false}, {5041, true}, {5051, false}, {5081, false}, {200, true}};
    // The counter is compared as a difference from step to step. After the redraw at 5041 the
    // interval starts anew: 5081 is exactly 40 ms later and must not redraw yet.
    unsigned count = ed->idleRedraws();
    for (const Step& s : steps) {
        now = s.tick;
        ed->idle();
        const unsigned after = ed->idleRedraws();
        EXPECT_EQ(after - count, s.redraws ? 1u : 0u) << "tick " << s.tick;
        if (s.redraws) {
            EXPECT_EQ(ed->lastRedrawTime(), s.tick);
        }
        // Pixels can only tell the two values apart with the artwork loaded; the redraw counts are
        // checked either way.
        if (artwork && s.tick == 5040) {
            EXPECT_EQ(knobPixels(ed), before) << "drawn before its time";
        }
        if (artwork && s.tick == 5041) {
            EXPECT_NE(knobPixels(ed), before) << "the redraw shows the new value";
        }
        count = after;
    }

    // The screen's animation advances only with more than 40 ms between draws.
    GestureState& g = ed->screen()->gestureState();
    g.ghostCountdown = 6;
    now = 1000;
    ed->getFrame()->drawNow();  // tick below the last step: a step
    EXPECT_EQ(g.ghostCountdown, 5);
    // Every drawNow paints, but the animation has its own limit: 1010 is 10 ms after the step at
    // 1000 and leaves the countdown at 5, while 1041 is 41 ms after it and takes it to 4.
    now = 1010;
    ed->getFrame()->drawNow();
    EXPECT_EQ(g.ghostCountdown, 5);
    now = 1041;
    ed->getFrame()->drawNow();
    EXPECT_EQ(g.ghostCountdown, 4);
    ed->close();
    // The tick source refers to a local that is destroyed before the instance, so it has to be
    // removed while that local still exists.
    ed->setTickSource(nullptr);
}

TEST(GUIEditor, HoldersFollowWritesFromAnotherThread) {
    TestInstance t;
    GUIEditor* ed = editorOf(t);
    ASSERT_TRUE(ed->openOffscreen());
    const int params[] = {kDelayTime, kCableDisp, slotParam(1, kPosKnb), slotParam(2, kPosJk)};
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // The remainder of 101 divided by 100 keeps the values within 0 to 1, and adding 7 per
        // pass gives each parameter a new value every time.
        for (int n = 0; n < 3000; ++n)
            for (int p : params) t->setParameter(p, (float)((n * 7 + p) % 101) / 100.0f);
        done.store(true);
    });
    int frames = 0;
    // At least three frames are drawn even if the writer finishes first.
    while (!done.load() || frames < 3) {
        ed->getFrame()->drawNow();  // the screen reads the holders meanwhile
        ++frames;
    }
    writer.join();
    // With the writer joined no write is under way, so holder and parameter must match exactly,
    // without another redraw or idle.
    for (int p : params) EXPECT_EQ(ed->control(p)->getValue(), t->getParameter(p)) << p;
    ed->close();
}

TEST(GUIEditor, CloseWaitsOutConcurrentWriters) {
    TestInstance t;
    GUIEditor* ed = editorOf(t);
    std::atomic<bool> stop{false};
    // Writes go on through opening, drawing and closing, so they can meet the controls at any
    // stage of being built or removed. Getting through all 20 cycles is the main check.
    std::thread writer([&] {
        int n = 0;
        while (!stop.load()) t->setParameter(kDelayLev, (float)(n++ % 100) / 100.0f);
    });
    for (int cycle = 0; cycle < 20; ++cycle) {
        ASSERT_TRUE(ed->openOffscreen());
        ed->getFrame()->drawNow();
        ed->close();
    }
    // Must come before the join, since the writer loops until it sees the flag.
    stop.store(true);
    writer.join();
    EXPECT_FALSE(ed->isOpen());
}

TEST(GUIEditor, IgnoresTheScreenEntryAndWritesWhileClosedAndReopensFresh) {
    TestInstance t;
    clearRack(*t);
    GUIEditor* ed = editorOf(t);
    {
        // Lives in its own block because its destruction closes the editor, which the check after
        // the block confirms.
        OffscreenEditor r(t.synth.get());
        ASSERT_TRUE(r.ok());
        const float screenValue = r.screen().getValue();
        ed->setParameter(kScreenEntry, 0.7f);
        EXPECT_EQ(r.screen().getValue(), screenValue);
        // A cable swings away from its construction value while open.
        t->setParameter(slotParam(1, 0), 0.01f);
        t->setParameter(slotParam(1, kPosJk + 3), 0.41f);
        r.settle(10);
        // This area belongs to slot 1, whose starting position is 75 x 1 + 15 = 90; any other
        // value shows that the cable has moved.
        EXPECT_NE(r.screen().areas()[19 + 3].swingPosition, 90.0f);
    }
    EXPECT_FALSE(ed->isOpen());
    EXPECT_EQ(ed->control(kDelayTime), nullptr);
    t->setParameter(kDelayTime, 0.9f);  // while closed: reaches no control
    OffscreenEditor again(t.synth.get());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(ed->control(kDelayTime)->getValue(), t->getParameter(kDelayTime));
    const ScreenArea* areas = again.screen().areas();
    // Reopening has to rebuild the areas: the cable that swung above is back at its start with no
    // velocity left. The last area is left out of the check.
    for (int i = 0; i < kAreaCount - 1; ++i) {
        const float start = areas[i].slot == 0 ? 15.0f : 75.0f * (float)areas[i].slot + 15.0f;
        EXPECT_EQ(areas[i].swingPosition, start) << "area " << i;
        EXPECT_EQ(areas[i].swingVelocity, 0.0f) << "area " << i;
    }
}

TEST(GUIEditor, ValueChangedQuantizesAndReportsAutomation) {
    TestInstance t;
    GUIEditor* ed = editorOf(t);
    ASSERT_TRUE(ed->openOffscreen());
    // Set directly in the registry to force five positions, and put back to 0 after the checks.
    t->registry()[kDelayLev].steps = 5;
    CControl* c = ed->control(kDelayLev);
    c->setValue(0.3f);  // position trunc(5 x 0.3) = 1 of 0..4
    t.host.automation.clear();
    // The control's own value is the input. Position 1 of 0..4 is 1 / 4 = 0.25, which must appear
    // in the control, the parameter and a single automation entry.
    ed->valueChanged(nullptr, c);
    EXPECT_FLOAT_EQ(c->getValue(), 0.25f);
    EXPECT_FLOAT_EQ(t->getParameter(kDelayLev), 0.25f);
    ASSERT_EQ(t.host.automation.size(), 1u);
    EXPECT_EQ(t.host.automation[0].index, kDelayLev);
    EXPECT_FLOAT_EQ(t.host.automation[0].value, 0.25f);
    t->registry()[kDelayLev].steps = 0;

    c = ed->control(kDelayTime);
    c->setValue(0.37f);
    ed->valueChanged(nullptr, c);
    EXPECT_FLOAT_EQ(t->getParameter(kDelayTime), 0.37f);
    EXPECT_EQ(ed->controlModifierClicked(nullptr, c, kit::kControl), 0);
    ed->close();
}

TEST(GUIEditor, PointerEventsReachTheParametersAndTheKeyboard) {
    TestInstance t;
    clearRack(*t);
    GUIEditor* ed = editorOf(t);
    ASSERT_TRUE(ed->openOffscreen());
    CFrame* frame = ed->getFrame();
    t->setParameter(kDelayTime, 0.2f);
    t.host.automation.clear();
    // Knob drag: 50 pixels up at 0.01 per pixel.
    frame->onMouseDown({790, 200}, kit::kLButton);
    frame->onMouseMoved({790, 150}, kit::kLButton);
    frame->onMouseUp({790, 150}, kit::kLButton, 0);
    EXPECT_NEAR(t->getParameter(kDelayTime), 0.7f, 1e-5);
    EXPECT_EQ(ed->control(kDelayTime)->getValue(), t->getParameter(kDelayTime));
    ASSERT_FALSE(t.host.automation.empty());
    EXPECT_EQ(t.host.automation.back().index, kDelayTime);
    EXPECT_NEAR(t.host.automation.back().value, 0.7f, 1e-5);
    // Wheel: one notch up adds 0.1.
    frame->onWheel({790, 200}, 1.0f, 0);
    EXPECT_NEAR(t->getParameter(kDelayTime), 0.8f, 1e-5);

    // The keyboard posts its notes for the audio thread.
    auto holds = [&](int key) {
        t->voices().drainPostedKeys();
        for (int v = 0; v < kLanes; ++v)
            if (t->voices().note(v) == key) return true;
        return false;
    };
    frame->onMouseDown({100, 500}, kit::kLButton);
    EXPECT_TRUE(holds(37));
    // Same x, further down: the pointer slides from key 37 to key 36 with the button held, which
    // must end the first note and start the second.
    frame->onMouseMoved({100, 540}, kit::kLButton);
    EXPECT_FALSE(holds(37));
    EXPECT_TRUE(holds(36));
    frame->onMouseUp({100, 540}, kit::kLButton, 0);
    EXPECT_FALSE(holds(36));
    ed->close();
}

// The editor closed while the button is still down on a key or a knob: the
// key's note ends (and it is no longer lit when the editor opens again), the
// knob keeps its value and the host hears the end of the edit.
TEST(GUIEditor, ClosingUnderAHeldButtonEndsTheGesture) {
    TestInstance t;
    clearRack(*t);
    GUIEditor* ed = editorOf(t);
    auto sounding = [&] {
        t->voices().drainPostedKeys();
        int n = 0;
        for (int v = 0; v < kLanes; ++v) n += t->voices().note(v) != 0;
        return n;
    };
    auto keyboardPixels = [&] {
        // Draws first, so the hash shows the keyboard's present state and not an earlier frame.
        ed->getFrame()->drawNow();
        std::uint64_t h = 1469598103934665603ull;
        for (int y = 495; y < 550; ++y)
            for (int x = 90; x < 510; ++x) h = (h ^ pixelAt(ed->getFrame()->surface(), x, y)) * 1099511628211ull;
        return h;
    };
    ASSERT_TRUE(ed->openOffscreen());
    const std::uint64_t unlit = keyboardPixels();
    ed->getFrame()->onMouseDown({100, 500}, kit::kLButton);
    EXPECT_EQ(sounding(), 1);
    if (ed->screen()->imagesComplete()) {
        EXPECT_NE(keyboardPixels(), unlit);
    }
    // No button release is sent, so only the close can end the note.
    ed->close();
    EXPECT_EQ(sounding(), 0);
    ASSERT_TRUE(ed->openOffscreen());
    EXPECT_EQ(keyboardPixels(), unlit);

    t->setParameter(kDelayTime, 0.2f);
    t.host.edits.clear();
    ed->getFrame()->onMouseDown({790, 200}, kit::kLButton);
    ed->getFrame()->onMouseMoved({790, 170}, kit::kLButton);
    // The drag went 30 pixels up at 0.01 each, 0.2 + 0.3 = 0.5. The press began the edit, and
    // closing has to supply its end, giving two log entries.
    ed->close();
    EXPECT_NEAR(t->getParameter(kDelayTime), 0.5f, 1e-5);
    ASSERT_EQ(t.host.edits.size(), 2u);
    EXPECT_TRUE(t.host.edits[0].begin);
    EXPECT_FALSE(t.host.edits[1].begin);
    EXPECT_EQ(t.host.edits[1].index, kDelayTime);
}
