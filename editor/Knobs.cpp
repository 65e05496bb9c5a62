/*
 * Picks a strip frame from the knob's value and, after the kit's mouse handling, has the enclosing
 * frame redraw at once if there is one, while the second class is set up to take no mouse input.
 */
#include "editor/Knobs.h"

#include "kit/CFrame.h"

namespace {
constexpr float kValueHolderZoom = 5.0f;  // Shift drags five times finer
}

CMyAnimKnob::CMyAnimKnob(const CRect& size, CControlListener* listener, long tag, int subPixmaps, int heightOfOneImage,
                         CBitmap* bitmap, CPoint offset)
    : CAnimKnob(size, listener, tag, subPixmaps, heightOfOneImage, bitmap, offset) {
    zoomFactor_ = kValueHolderZoom;
}

void CMyAnimKnob::draw(CDrawContext* context) {
    const float v = getValue();
    int index = 0;
    if (v >= 0.0f) {
        // Truncation alone would run one past the strip at full value: with 60 frames, 0.5 gives
        // 30 but 1.0 gives 60, held to 59. The test below 0 catches a frame count of 0, where the
        // upper limit is -1.
        index = (int)((float)subPixmaps_ * v);
        if (index > subPixmaps_ - 1) index = subPixmaps_ - 1;
        if (index < 0) index = 0;
    }
    drawFrame(context, index);
    valueToPoint(lastDrawnPoint_);
    setDirty(false);
}

void CMyAnimKnob::mouse(CDrawContext* context, CPoint& where, long buttons) {
    const float before = getValue();
    CKnob::mouse(context, where, buttons);
    if (getValue() != before && frame_) frame_->drawNow();  // a Ctrl+click reset
}

void CMyAnimKnob::mouseMoved(CDrawContext* context, CPoint& where, long buttons) {
    if (!tracking_) return;
    CKnob::mouseMoved(context, where, buttons);
    if (frame_) frame_->drawNow();
}

bool CMyAnimKnob::onWheel(CDrawContext* context, const CPoint& where, float distance) {
    return CKnob::onWheel(context, where, distance);
}

CDummyKnob::CDummyKnob(CControlListener* listener, long tag) : CControl(CRect(), listener, tag, nullptr) {
    setMouseEnabled(false);
}
