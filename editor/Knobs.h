// The editor's two small control classes: the knob that holds a parameter's
// displayed value (and draws a strip frame when it has an image), and the
// invisible value holder that never draws or takes input.
#pragma once

#include <cstring>

#include "kit/CAnimKnob.h"
#include "kit/CControl.h"

class CMyAnimKnob : public CAnimKnob {
public:
    // User-interface thread (editor open). bitmap may be null: the knob then
    // only holds its value.
    CMyAnimKnob(const CRect& size, CControlListener* listener, long tag, int subPixmaps, int heightOfOneImage,
                CBitmap* bitmap, CPoint offset = {});

    // Frame min(trunc(frames x value), frames - 1) at the view; frame 0 for a
    // negative value.
    void draw(CDrawContext* context) override;
    // The kit knob's handling, followed by an immediate redraw of the frame
    // after every change.
    void mouse(CDrawContext* context, CPoint& where, long buttons) override;
    void mouseMoved(CDrawContext* context, CPoint& where, long buttons) override;
    bool onWheel(CDrawContext* context, const CPoint& where, float distance) override;
};

class CDummyKnob : public CControl {
public:
    CDummyKnob(CControlListener* listener, long tag);

    void draw(CDrawContext*) override {}
    void mouse(CDrawContext*, CPoint&, long) override {}
    bool onWheel(CDrawContext*, const CPoint&, float) override { return false; }
    bool isTypeOf(const char* name) const override {
        return std::strcmp(name, "CKnob") == 0 || CControl::isTypeOf(name);
    }
    // The knob's angle and handle operations, which a holder does not have.
    float setStartAngle(float) { return 0.0f; }
    float getStartAngle() const { return 0.0f; }
    float setRangeAngle(float) { return 0.0f; }
    float getRangeAngle() const { return 0.0f; }
    int setHandleBitmap(CBitmap*) { return 0; }
    int valueToPoint(CPoint&) const { return 0; }
    float valueFromPoint(CPoint&) const { return 0.0f; }
};
