// A rotary control: turned by dragging (linear or circular, by the knob mode)
// and by the wheel; Ctrl + click restores the default value. User-interface
// thread, except the value (see CControl) and the process-wide knob mode.
#pragma once

#include <atomic>
#include <cstring>

#include "kit/CControl.h"

enum KnobMode : int { kCircularMode = 0, kRelativCircularMode = 1, kLinearMode = 2 };

class CKnob : public CControl {
public:
    CKnob(const CRect& size, CControlListener* listener, long tag, CBitmap* background, CBitmap* handle,
          CPoint offset = {});

    // ---- user-interface thread ----
    void draw(CDrawContext* context) override;
    // Left button only. Modifier clicks go first to the listener, then to
    // checkDefaultValue. Linear mode: 300 pixels (300 x zoomFactor with Shift)
    // of movement up or right cover min..max; circular mode follows the angle
    // of the pointer around the centre.
    void mouse(CDrawContext* context, CPoint& where, long buttons) override;
    void mouseMoved(CDrawContext* context, CPoint& where, long buttons) override;
    void mouseUp(CDrawContext* context, CPoint& where, long buttons) override;
    // value += distance x wheelInc (x 0.1 with Shift), limited to min..max.
    bool onWheel(CDrawContext* context, const CPoint& where, float distance) override;

    void setStartAngle(float radians) { startAngle_ = radians; }
    float getStartAngle() const { return startAngle_; }
    void setRangeAngle(float radians) { rangeAngle_ = radians; }
    float getRangeAngle() const { return rangeAngle_; }
    void setZoomFactor(float f) { zoomFactor_ = f; }
    float getZoomFactor() const { return zoomFactor_; }

    // The angle rule of circular mode: pointer position <-> value.
    virtual float valueFromPoint(CPoint where) const;
    virtual void valueToPoint(CPoint& point) const;

    bool isTypeOf(const char* name) const override {
        return std::strcmp(name, "CKnob") == 0 || CControl::isTypeOf(name);
    }

    // The knob mode of every knob of the process (effSetEditKnobMode).
    static void setKnobMode(int mode) { knobMode_.store(mode, std::memory_order_relaxed); }
    static int getKnobMode() { return knobMode_.load(std::memory_order_relaxed); }

protected:
    // Buttons of the current pointer state, for the wheel (which has none).
    long currentButtons() const;

    CBitmap* handle_;
    CPoint offset_;
    float startAngle_ = 3.92699f;  // 225 degrees: the lower left
    float rangeAngle_ = 4.71239f;  // 270 degrees clockwise
    float zoomFactor_ = 1.5f;

    // Drag state.
    bool tracking_ = false;
    bool linear_ = true;
    bool shiftHeld_ = false;
    float startValue_ = 0.0f;
    float reported_ = 0.0f;  // value the listener last heard of during the drag
    CPoint startPoint_;
    CPoint lastPoint_;

    static std::atomic<int> knobMode_;
};
