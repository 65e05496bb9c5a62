// A view that holds a value in min..max (0..1 unless set otherwise), with a
// tag that names it to its listener.
#pragma once

#include <cstring>

#include "core/Atomic.h"
#include "kit/CControlListener.h"
#include "kit/CView.h"

class CControl : public CView {
public:
    CControl(const CRect& size, CControlListener* listener, long tag, CBitmap* background = nullptr);

    // Any thread: the value is a single atomic float, so host automation and
    // the audio thread may set it while the user-interface thread draws.
    virtual void setValue(float value) { value_.store(value); }
    virtual float getValue() const { return value_.load(); }

    // ---- user-interface thread ----
    void setMin(float v) { vmin_ = v; }
    void setMax(float v) { vmax_ = v; }
    float getMin() const { return vmin_; }
    float getMax() const { return vmax_; }
    void setDefaultValue(float v) { defaultValue_ = v; }
    float getDefaultValue() const { return defaultValue_; }
    void setWheelInc(float v) { wheelInc_ = v; }
    float getWheelInc() const { return wheelInc_; }
    long getTag() const { return tag_; }
    void setTag(long tag) { tag_ = tag; }
    CControlListener* getListener() const { return listener_; }
    void setListener(CControlListener* l) { listener_ = l; }

    // Brackets a gesture that changes the value, for the host's automation
    // recording (through the frame's editor).
    void beginEdit();
    void endEdit();
    // Limits the value to min..max.
    void bounceValue();
    // Ctrl + left click restores the default value, tells the listener and
    // returns true; any other button combination returns false.
    bool checkDefaultValue(long buttons);

    // Dirty when the value differs from the one last drawn, or when marked.
    bool isDirty() const override;
    void setDirty(bool dirty = true) override;

    bool isTypeOf(const char* name) const override {
        return std::strcmp(name, "CControl") == 0 || CView::isTypeOf(name);
    }

protected:
    Atomic<float> value_{0.0f};
    float oldValue_ = 1.0f;  // value when last marked clean (user-interface thread)
    float vmin_ = 0.0f;
    float vmax_ = 1.0f;
    float defaultValue_ = 0.5f;
    float wheelInc_ = 0.1f;
    long tag_;
    CControlListener* listener_;
};
