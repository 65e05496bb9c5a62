// A knob drawn as one frame of a vertical strip of pictures, chosen by the
// value. User-interface thread, except the value (see CControl).
#pragma once

#include <cstring>

#include "kit/CKnob.h"

class CAnimKnob : public CKnob {
public:
    // subPixmaps frames of heightOfOneImage pixels, stacked in background
    // from frame 0 at the top (background not owned).
    CAnimKnob(const CRect& size, CControlListener* listener, long tag, int subPixmaps, int heightOfOneImage,
              CBitmap* background, CPoint offset = {});

    // User-interface thread: frame round(value x (frames - 1)) at the view.
    void draw(CDrawContext* context) override;

    int getNumSubPixmaps() const { return subPixmaps_; }
    int getHeightOfOneImage() const { return heightOfOneImage_; }
    void setInverseBitmap(bool on) { inverseBitmap_ = on; }
    bool getInverseBitmap() const { return inverseBitmap_; }

    bool isTypeOf(const char* name) const override {
        return std::strcmp(name, "CAnimKnob") == 0 || CKnob::isTypeOf(name);
    }

protected:
    // Draws frame index of the strip at the view's rectangle.
    void drawFrame(CDrawContext* context, int index);

    int subPixmaps_;
    int heightOfOneImage_;
    bool inverseBitmap_ = false;
    CPoint lastDrawnPoint_;
};
