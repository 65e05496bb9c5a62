// What a control tells its owner: a new value, and modifier clicks that the
// owner may take before the control handles them.
#pragma once

class CControl;
class CDrawContext;

class CControlListener {
public:
    virtual ~CControlListener() = default;
    // User-interface thread, after the control's value changed by the mouse.
    virtual void valueChanged(CDrawContext* context, CControl* control) = 0;
    // User-interface thread. Non-zero takes the click.
    virtual long controlModifierClicked(CDrawContext* /*context*/, CControl* /*control*/, long /*button*/) { return 0; }
};
