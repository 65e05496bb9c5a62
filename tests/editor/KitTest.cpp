/*
 * Drives knob controls directly through their mouse and wheel methods, with a null drawing context
 * and no frame, and checks the value that results and how often the listener heard of it. A
 * gesture is a press, moves and a release in that order. The drag rule depends on a process-wide
 * knob mode, so the tests that drag or turn a live knob fix that mode for their own scope.
 */
#include <gtest/gtest.h>

#include "editor/Knobs.h"
#include "kit/CKnob.h"

namespace {

struct Listener : CControlListener {
    int calls = 0;
    float last = -1.0f;
    void valueChanged(CDrawContext*, CControl* c) override {
        ++calls;
        last = c->getValue();
    }
};

// Restores the process-wide knob mode after a test.
struct ScopedKnobMode {
    // Initialised before the constructor's body runs, so it holds the mode from before the change.
    int saved = CKnob::getKnobMode();
    explicit ScopedKnobMode(int mode) { CKnob::setKnobMode(mode); }
    ~ScopedKnobMode() { CKnob::setKnobMode(saved); }
};

// The move has its own button argument because modifiers are read again during the drag, not only
// at the press.
void drag(CKnob& k, CPoint from, CPoint to, long buttons, long moveButtons) {
    k.mouse(nullptr, from, buttons);
    k.mouseMoved(nullptr, to, moveButtons);
    k.mouseUp(nullptr, to, 0);
}

}  // namespace

TEST(KitKnob, LinearDragCovers300PixelsAndShiftIsFiner) {
    ScopedKnobMode linear(kLinearMode);
    Listener l;
    CMyAnimKnob k(CRect::fromSize(0, 0, 30, 30), &l, 3, 15, 0, nullptr);
    EXPECT_EQ(k.getZoomFactor(), 5.0f);
    struct Case {
        const char* what;
        float start;
        CPoint to;
        long buttons;
        float end;
    };
    // 300 pixels cover the full range, and right counts like up: 150 up adds 150/300 = 0.5, 30
    // right adds 0.1. Shift divides by the zoom factor 5, so the same 150 pixels add 0.1.
    const Case cases[] = {
        {"150 up", 0.5f, {10, -140}, kit::kLButton, 1.0f},
        {"beyond the top stops at 1", 0.5f, {10, -400}, kit::kLButton, 1.0f},
        {"30 right", 0.2f, {40, 10}, kit::kLButton, 0.3f},
        {"60 down", 0.5f, {10, 70}, kit::kLButton, 0.3f},
        {"150 up with Shift", 0.5f, {10, -140}, kit::kLButton | kit::kShift, 0.6f},
    };
    for (const Case& c : cases) {
        k.setValue(c.start);
        l.calls = 0;
        drag(k, {10, 10}, c.to, c.buttons, c.buttons & kit::kShift);
        EXPECT_NEAR(k.getValue(), c.end, 1e-5) << c.what;
        EXPECT_EQ(l.calls, 1) << c.what;
        EXPECT_NEAR(l.last, c.end, 1e-5) << c.what;
    }
    // Shift pressed in the middle of a drag continues without a jump.
    k.setValue(0.5f);
    CPoint p{10, 100};
    k.mouse(nullptr, p, kit::kLButton);
    p = {10, 70};
    k.mouseMoved(nullptr, p, kit::kLButton);
    EXPECT_NEAR(k.getValue(), 0.6f, 1e-5);
    p = {10, 40};
    // The first 30 pixels add 0.1 and the next 30, now fine, add 0.02. Applying the fine rate to
    // all 60 pixels from the press would give 0.54 and a visible jump.
    k.mouseMoved(nullptr, p, kit::kShift);
    EXPECT_NEAR(k.getValue(), 0.62f, 1e-5);
    k.mouseUp(nullptr, p, 0);
}

TEST(KitKnob, AltOrTheModeChoosesTheAngleRule) {
    Listener l;
    CMyAnimKnob k(CRect::fromSize(0, 0, 30, 30), &l, 3, 15, 0, nullptr);
    // From the centre straight up: half-way round by angle, 15 pixels linearly.
    struct Case {
        int mode;
        long buttons;
        float end;
    };
    // Alt swaps whichever rule the mode selects, so each mode appears with both results; 15 pixels
    // linearly are 15/300 = 0.05.
    for (const Case c : {Case{kLinearMode, 0, 0.05f}, Case{kLinearMode, kit::kAlt, 0.5f}, Case{kCircularMode, 0, 0.5f},
                         Case{kCircularMode, kit::kAlt, 0.05f}}) {
        ScopedKnobMode mode(c.mode);
        k.setValue(0.0f);
        drag(k, {15, 15}, {15, 0}, kit::kLButton | c.buttons, c.buttons);
        EXPECT_NEAR(k.getValue(), c.end, 1e-4) << "mode " << c.mode << " buttons " << c.buttons;
    }
}

TEST(KitKnob, CtrlClickRestoresTheDefaultAndTheWheelSteps) {
    ScopedKnobMode linear(kLinearMode);
    Listener l;
    CMyAnimKnob k(CRect::fromSize(0, 0, 30, 30), &l, 3, 15, 0, nullptr);
    k.setDefaultValue(0.3f);
    k.setValue(0.8f);
    CPoint p{5, 5};
    k.mouse(nullptr, p, kit::kLButton | kit::kControl);
    EXPECT_FLOAT_EQ(k.getValue(), 0.3f);
    EXPECT_EQ(l.calls, 1);
    // The click is taken: a following move does not drag.
    p = {5, -100};
    k.mouseMoved(nullptr, p, kit::kLButton);
    EXPECT_FLOAT_EQ(k.getValue(), 0.3f);

    k.setValue(0.95f);
    // One wheel unit is worth 0.1: 0.95 + 0.1 stops at 1, then two units down give 0.8.
    EXPECT_TRUE(k.onWheel(nullptr, p, 1.0f));
    EXPECT_FLOAT_EQ(k.getValue(), 1.0f);
    EXPECT_TRUE(k.onWheel(nullptr, p, -2.0f));
    EXPECT_NEAR(k.getValue(), 0.8f, 1e-6);
    k.setMouseEnabled(false);
    // With the mouse disabled the wheel reports the event as not handled and leaves the value
    // alone.
    EXPECT_FALSE(k.onWheel(nullptr, p, 1.0f));
    EXPECT_NEAR(k.getValue(), 0.8f, 1e-6);
}

TEST(KitKnob, DummyKnobOnlyHoldsItsValue) {
    Listener l;
    CDummyKnob d(&l, 9);
    EXPECT_TRUE(d.getViewSize().isEmpty());
    EXPECT_TRUE(d.isTypeOf("CKnob"));
    EXPECT_TRUE(d.isTypeOf("CControl"));
    EXPECT_TRUE(d.isTypeOf("CView"));
    EXPECT_FALSE(d.isTypeOf("CAnimKnob"));
    d.setValue(0.4f);
    CPoint p{0, 0};
    // A press, a long move and a wheel turn must neither change the value nor reach the listener.
    d.mouse(nullptr, p, kit::kLButton);
    p = {0, -200};
    d.mouseMoved(nullptr, p, kit::kLButton);
    EXPECT_FALSE(d.onWheel(nullptr, p, 3.0f));
    EXPECT_FLOAT_EQ(d.getValue(), 0.4f);
    EXPECT_EQ(l.calls, 0);
}
