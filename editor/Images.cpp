#include "editor/Images.h"

#include <cstring>

std::unique_ptr<CBitmap> loadImage(int id) {
    auto b = std::make_unique<CBitmap>(id);
    if (!b->isLoaded()) return nullptr;
    return b;
}

Sprite::Sprite(const CBitmap* bitmap) {
    if (!bitmap || !bitmap->isLoaded()) return;
    width_ = bitmap->getWidth();
    height_ = bitmap->getHeight();
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
    cairo_surface_t* src = bitmap->surface();
    cairo_surface_flush(src);
    const unsigned char* from = cairo_image_surface_get_data(src);
    unsigned char* to = cairo_image_surface_get_data(surface_);
    const int fromStride = cairo_image_surface_get_stride(src);
    const int toStride = cairo_image_surface_get_stride(surface_);
    for (int y = 0; y < height_; ++y) std::memcpy(to + y * toStride, from + y * fromStride, (std::size_t)width_ * 4);
    cairo_surface_mark_dirty(surface_);
}

Sprite::Sprite(int width, int height)
    : width_(width), height_(height), surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)) {}

Sprite::~Sprite() {
    if (surface_) cairo_surface_destroy(surface_);
}

Sprite::Sprite(Sprite&& o) noexcept : width_(o.width_), height_(o.height_), surface_(o.surface_) {
    o.surface_ = nullptr;
}

Sprite& Sprite::operator=(Sprite&& o) noexcept {
    if (this != &o) {
        if (surface_) cairo_surface_destroy(surface_);
        width_ = o.width_;
        height_ = o.height_;
        surface_ = o.surface_;
        o.surface_ = nullptr;
    }
    return *this;
}

void Sprite::blend(cairo_t* cr, int x, int y, int sourceY, int w, int h) const {
    if (!surface_ || w <= 0 || h <= 0) return;
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    cairo_set_source_surface(cr, surface_, x, y - sourceY);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
}

int stripFrameIndex(int stripHeight, int cellHeight, float value, int steps) {
    if (cellHeight <= 0) return 0;
    const int frames = stripHeight / cellHeight;
    if (frames <= 0) return 0;
    float v = value;
    if (steps > 1) v = (float)(v >= 1.0f ? steps - 1 : (int)((float)steps * v)) / (float)(steps - 1);
    int index = v >= 1.0f ? frames - 1 : (int)((float)frames * v);
    if (index < 0) index = 0;
    if (index > frames - 1) index = frames - 1;
    return index;
}
