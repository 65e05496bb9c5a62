#include "kit/CBitmap.h"

#include <cstring>

#include "platform/Resources.h"

namespace {

struct ByteReader {
    const unsigned char* data;
    std::size_t size;
    std::size_t position;
};

cairo_status_t readBytes(void* closure, unsigned char* out, unsigned int length) {
    auto* r = static_cast<ByteReader*>(closure);
    if (r->size - r->position < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, r->data + r->position, length);
    r->position += length;
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

cairo_surface_t* CBitmap::decodePng(const unsigned char* data, std::size_t size) {
    if (!data || size == 0) return nullptr;
    ByteReader reader{data, size, 0};
    cairo_surface_t* decoded = cairo_image_surface_create_from_png_stream(readBytes, &reader);
    if (cairo_surface_status(decoded) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(decoded);
        return nullptr;
    }
    if (cairo_image_surface_get_format(decoded) == CAIRO_FORMAT_ARGB32) return decoded;
    // A picture without alpha (or a grey one) is converted, so every bitmap
    // has the same premultiplied 32-bit layout.
    const int w = cairo_image_surface_get_width(decoded);
    const int h = cairo_image_surface_get_height(decoded);
    cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(argb);
    cairo_set_source_surface(cr, decoded, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(decoded);
    return argb;
}

CBitmap::CBitmap(int resourceId) : resourceId_(resourceId) {
    platform::ResourceData r = platform::findResource("PNG", resourceId);
    if (!r) return;
    surface_ = decodePng(r.data, r.size);
    if (surface_) {
        width_ = cairo_image_surface_get_width(surface_);
        height_ = cairo_image_surface_get_height(surface_);
    }
}

CBitmap::CBitmap(int width, int height) : width_(width), height_(height) {
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);  // zero-filled
}

CBitmap::~CBitmap() {
    if (surface_) cairo_surface_destroy(surface_);
}

void CBitmap::blit(cairo_t* cr, const CRect& dest, CPoint source, cairo_operator_t op) const {
    if (!surface_ || dest.isEmpty()) return;
    cairo_save(cr);
    cairo_set_operator(cr, op);
    cairo_rectangle(cr, dest.left, dest.top, dest.width(), dest.height());
    cairo_clip(cr);
    cairo_set_source_surface(cr, surface_, dest.left - source.x, dest.top - source.y);
    // Integer offsets, no scaling: the pattern is sampled pixel for pixel.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
}

void CBitmap::draw(CDrawContext* context, const CRect& dest, CPoint source) const {
    blit(context->cairo(), dest, source, CAIRO_OPERATOR_SOURCE);
}

void CBitmap::drawTransparent(CDrawContext* context, const CRect& dest, CPoint source) const {
    blit(context->cairo(), dest, source, CAIRO_OPERATOR_OVER);
}
