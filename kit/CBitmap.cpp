/*
 * Decodes a picture resource once, at construction, and then copies or blends parts of it onto a
 * context's surface. When nothing was decoded the image stays null, and both drawing calls return
 * without touching the surface.
 */
#include "kit/CBitmap.h"

#include "platform/Resources.h"

CBitmap::CBitmap(int resourceId) : CBitmap(resourceId, 1.0) {}

CBitmap::CBitmap(int resourceId, double forScale) : resourceId_(resourceId) {
    if (forScale > 1.0) {
        platform::ResourceData r = platform::findResource("PNG", resourceId + kDoubleSizeResources);
        if (r) image_ = gfx::Image::decodePng(r.data, r.size, 2);
    }
    // Reached at scale 1 or below, and also when the double-size picture is missing or does not
    // decode.
    if (!image_) {
        platform::ResourceData r = platform::findResource("PNG", resourceId);
        if (r) image_ = gfx::Image::decodePng(r.data, r.size);
    }
    if (image_) {
        width_ = image_->width();
        height_ = image_->height();
    }
}

CBitmap::CBitmap(int width, int height) : width_(width), height_(height), image_(gfx::Image::blank(width, height)) {}

CBitmap::~CBitmap() = default;

void CBitmap::draw(CDrawContext* context, const CRect& dest, CPoint source) const {
    if (!image_ || dest.isEmpty()) return;
    context->surface().copy(*image_, source.x, source.y, dest.width(), dest.height(), dest.left, dest.top);
}

void CBitmap::drawTransparent(CDrawContext* context, const CRect& dest, CPoint source) const {
    if (!image_ || dest.isEmpty()) return;
    context->surface().blend(*image_, source.x, source.y, dest.width(), dest.height(), dest.left, dest.top);
}
