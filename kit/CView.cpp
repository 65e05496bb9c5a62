/*
 * Paints the optional background, blended or copied by transparency_, then marks the view clean.
 */
#include "kit/CView.h"

void CView::draw(CDrawContext* context) {
    if (background_) {
        if (transparency_)
            background_->drawTransparent(context, size_);
        else
            background_->draw(context, size_);
    }
    setDirty(false);
}
