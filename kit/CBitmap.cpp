/*
 * Loads a PNG resource or makes a blank picture, then passes draw requests on to the surface of
 * the drawing context.
 */
#include "kit/CBitmap.h"

#include "platform/Resources.h"

CBitmap::CBitmap(int resourceId) : resourceId_(resourceId) {
    platform::ResourceData r = platform::findResource("PNG", resourceId);
    // Returning here, like a failed decode, leaves image_ null, which both draw methods check
    // before using it.
    if (!r) return;
    image_ = gfx::Image::decodePng(r.data, r.size);
    if (image_) {
        width_ = image_->width();
        height_ = image_->height();
    }
}

CBitmap::CBitmap(int width, int height) : width_(width), height_(height), image_(gfx::Image::blank(width, height)) {}

CBitmap::~CBitmap() = default;

void CBitmap::draw(CDrawContext* context, const CRect& dest, CPoint source) const {
    if (!image_ || dest.isEmpty()) return;
    // source is the top left corner of the part; its size comes from dest, so nothing is scaled.
    context->surface().copy(*image_, source.x, source.y, dest.width(), dest.height(), dest.left, dest.top);
}

void CBitmap::drawTransparent(CDrawContext* context, const CRect& dest, CPoint source) const {
    if (!image_ || dest.isEmpty()) return;
    context->surface().blend(*image_, source.x, source.y, dest.width(), dest.height(), dest.left, dest.top);
}
