/*
 * Translates pointer and wheel input into a limited value and tells the listener when it changes.
 * mouse records the start of a drag and opens an edit, mouseMoved computes the value by distance
 * or by angle, and mouseUp closes the edit. tracking_ links the three, so moves and releases
 * without an accepted press do nothing. valueFromPoint and valueToPoint share the start and range
 * angles, which keeps the drawn handle in line with circular dragging.
 */
#include "kit/CKnob.h"

#include <cmath>

#include "kit/CFrame.h"

std::atomic<int> CKnob::knobMode_{kCircularMode};

namespace {
constexpr float kTwoPi = 6.28318531f;
constexpr int kLinearRange = 300;  // pixels over min..max
}  // namespace

CKnob::CKnob(const CRect& size, CControlListener* listener, long tag, CBitmap* background, CBitmap* handle,
             CPoint offset)
    : CControl(size, listener, tag, background), handle_(handle), offset_(offset) {}

void CKnob::draw(CDrawContext* context) {
    if (background_) background_->drawTransparent(context, size_, offset_);
    if (handle_ && handle_->isLoaded()) {
        CPoint p;
        valueToPoint(p);
        const int w = handle_->getWidth(), h = handle_->getHeight();
        handle_->drawTransparent(context, CRect::fromSize(size_.left + p.x - w / 2, size_.top + p.y - h / 2, w, h));
    }
    setDirty(false);
}

long CKnob::currentButtons() const { return frame_ ? frame_->getCurrentMouseButtons() : 0; }

void CKnob::mouse(CDrawContext* context, CPoint& where, long buttons) {
    if (!mouseEnabled_ || !(buttons & kit::kLButton)) return;
    if (buttons & kit::kModifierMask) {
        if (listener_ && listener_->controlModifierClicked(context, this, buttons) != 0) return;
        // checkDefaultValue brackets its own edit, so the click ends here without tracking, and
        // the later mouseUp does nothing.
        if (checkDefaultValue(buttons)) return;
    }
    const bool alt = (buttons & kit::kAlt) != 0;
    // Alt flips the mode for this drag: circular becomes linear and linear becomes circular.
    // kRelativCircularMode counts as circular.
    linear_ = (getKnobMode() == kLinearMode) != alt;
    shiftHeld_ = (buttons & kit::kShift) != 0;
    startValue_ = getValue();
    reported_ = startValue_;
    startPoint_ = where;
    lastPoint_ = where;
    tracking_ = true;
    beginEdit();
}

void CKnob::mouseMoved(CDrawContext* context, CPoint& where, long buttons) {
    if (!tracking_) return;
    float v;
    if (linear_) {
        const bool shift = (buttons & kit::kShift) != 0;
        if (shift != shiftHeld_) {
            // Changing the resolution mid-drag continues from where the value
            // was at the last position, so it does not jump.
            shiftHeld_ = shift;
            startValue_ = getValue();
            startPoint_ = lastPoint_;
        }
        // With the default zoomFactor_, Shift stretches 300 pixels to 450, so 30 pixels move a
        // 0..1 value by about 0.067 instead of 0.1.
        const float range = shiftHeld_ ? (float)kLinearRange * zoomFactor_ : (float)kLinearRange;
        // y grows downwards, hence the swapped operands: up and right both count as positive.
        const int moved = (where.x - startPoint_.x) + (startPoint_.y - where.y);
        v = startValue_ + (float)moved * (vmax_ - vmin_) / range;
    } else {
        v = valueFromPoint(where);
    }
    lastPoint_ = where;
    value_.store(v);
    bounceValue();
    // Compared with the last reported value, so dragging on past a limit does not repeat the call
    // unless the control is marked dirty.
    if (getValue() != reported_ || dirty_) {
        reported_ = getValue();
        if (listener_) listener_->valueChanged(context, this);
    }
}

void CKnob::mouseUp(CDrawContext*, CPoint&, long) {
    if (!tracking_) return;
    tracking_ = false;
    endEdit();
}

bool CKnob::onWheel(CDrawContext* context, const CPoint&, float distance) {
    if (!mouseEnabled_) return false;
    float step = distance * wheelInc_;
    if (currentButtons() & kit::kShift) step *= 0.1f;
    const float before = getValue();
    value_.store(before + step);
    bounceValue();
    // A wheel step has no press or release, so each effective one forms a complete edit; at a
    // limit nothing is reported unless dirty_ is set.
    if ((getValue() != before || dirty_) && listener_) {
        beginEdit();
        listener_->valueChanged(context, this);
        endEdit();
    }
    return true;
}

float CKnob::valueFromPoint(CPoint where) const {
    const float cx = (float)size_.width() * 0.5f, cy = (float)size_.height() * 0.5f;
    const float dx = (float)(where.x - size_.left) - cx;
    // Flipped so that up is positive, as atan2 expects for counter-clockwise angles.
    const float dy = cy - (float)(where.y - size_.top);
    // Clockwise angle from the start angle, 0 .. 2 pi.
    float a = startAngle_ - std::atan2(dy, dx);
    while (a < 0.0f) a += kTwoPi;
    while (a >= kTwoPi) a -= kTwoPi;
    if (rangeAngle_ <= 0.0f) return vmin_;
    // In the gap outside the range the nearer end wins. With the default angles, a = 5.0 is 0.29
    // past the end and gives the maximum, while a = 6.0 is 0.28 short of a full turn and gives the
    // minimum.
    if (a > rangeAngle_) a = (a - rangeAngle_ < kTwoPi - a) ? rangeAngle_ : 0.0f;
    return vmin_ + a / rangeAngle_ * (vmax_ - vmin_);
}

void CKnob::valueToPoint(CPoint& point) const {
    const float span = vmax_ - vmin_;
    const float t = span != 0.0f ? (getValue() - vmin_) / span : 0.0f;
    const float a = startAngle_ - t * rangeAngle_;
    const float r = (float)(size_.width() < size_.height() ? size_.width() : size_.height()) * 0.35f;
    // The result is relative to the view's corner, unlike the frame coordinates valueFromPoint
    // takes. A 40 x 40 knob at its minimum has r = 14 and yields (10, 30).
    point.x = (int)std::lround((float)size_.width() * 0.5f + r * std::cos(a));
    point.y = (int)std::lround((float)size_.height() * 0.5f - r * std::sin(a));
}
