/*
 * Loads bitmaps, copies them into owned surfaces for blending, and maps a control value to a frame
 * of a vertical strip. A failed load passes on as a null bitmap, then as an empty sprite, whose
 * blend draws nothing.
 */
#include "editor/Images.h"

#include "core/Parameter.h"

std::unique_ptr<CBitmap> loadImage(int id, double forScale) {
    auto b = std::make_unique<CBitmap>(id, forScale);
    if (!b->isLoaded()) return nullptr;
    return b;
}

Sprite::Sprite(const CBitmap* bitmap) {
    if (!bitmap || !bitmap->isLoaded()) return;
    surface_ = std::make_unique<gfx::Surface>(bitmap->image());
}

Sprite::Sprite(int width, int height, double scale) : surface_(std::make_unique<gfx::Surface>(width, height, scale)) {}

Sprite::~Sprite() = default;

void Sprite::blend(gfx::Surface& target, int x, int y, int sourceY, int w, int h) const {
    if (!surface_ || w <= 0 || h <= 0) return;
    target.blend(*surface_, 0, sourceY, w, h, x, y);
}

int stripFrameIndex(int stripHeight, int cellHeight, float value, int steps) {
    if (cellHeight <= 0) return 0;
    const int frames = stripHeight / cellHeight;
    if (frames <= 0) return 0;
    float v = value;
    // With 5 frames and 3 steps, 0.6 becomes position 1 of 0..2, so 0.5, which picks frame
    // trunc(2.5) = 2.
    if (steps > 1) v = quantizeToSteps(v, steps);
    int index = v >= 1.0f ? frames - 1 : (int)((float)frames * v);
    if (index < 0) index = 0;
    if (index > frames - 1) index = frames - 1;
    return index;
}
