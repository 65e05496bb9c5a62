/*
 * Picks the strip frame that matches the control's value and paints it over the view's rectangle,
 * while dragging and wheel input stay with CKnob.
 */
#include "kit/CAnimKnob.h"

CAnimKnob::CAnimKnob(const CRect& size, CControlListener* listener, long tag, int subPixmaps, int heightOfOneImage,
                     CBitmap* background, CPoint offset)
    : CKnob(size, listener, tag, background, nullptr, offset),
      subPixmaps_(subPixmaps),
      heightOfOneImage_(heightOfOneImage) {}

void CAnimKnob::drawFrame(CDrawContext* context, int index) {
    if (!background_ || size_.isEmpty()) return;
    const CPoint source{offset_.x, offset_.y + index * heightOfOneImage_};
    if (transparency_)
        background_->drawTransparent(context, size_, source);
    else
        background_->draw(context, size_, source);
}

void CAnimKnob::draw(CDrawContext* context) {
    const float span = vmax_ - vmin_;
    float t = span != 0.0f ? (getValue() - vmin_) / span : 0.0f;
    if (inverseBitmap_) t = 1.0f - t;
    // Adding 0.5 before the cast rounds to the nearest frame: 5 frames at t = 0.7 give 2.8 + 0.5,
    // so frame 3.
    int index = (int)(t * (float)(subPixmaps_ - 1) + 0.5f);
    // setValue does not limit the value, so t can lie outside 0..1.
    if (index < 0) index = 0;
    if (index >= subPixmaps_) index = subPixmaps_ - 1;
    drawFrame(context, index);
    valueToPoint(lastDrawnPoint_);
    setDirty(false);
}
