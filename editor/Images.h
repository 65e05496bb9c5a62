// The editor's pictures: decoding the "PNG" resources, the premultiplied
// sprites that are blended onto the rack, and the rule that picks a frame
// from a vertical strip.
#pragma once

#include <memory>

#include "kit/CBitmap.h"
#include "kit/Graphics.h"

// Resource ids of the images.
enum ImageId : int {
    kImagePanel = 261,         // the whole rack, 855 x 550
    kImageJack = 263,          // 15 x 15, loaded but never drawn
    kImageSliderHandle = 264,  // 20 x 20
    kImageKnob = 265,          // 101 frames of 30 x 30
    kImageSwitch = 267,        // 30 frames of 15 x 50
    kImageBackground = 268,    // 855 x 550, transparent
    kImageSmallKnob = 269,     // 101 frames of 15 x 15
    kImageOldTypeMenu = 271,   // not used
    kImageTitles = 272,        // 8 cells of 75 x 25 side by side
    kImageToggle = 273,        // 2 frames of 15 x 15
    kImageTypeMenu = 274,      // 8 frames of 75 x 115
    kImageDeleteMenu = 275,    // 5 frames of 75 x 100
    kImageKeysLit = 276,       // 420 x 55
    kImageLamp = 277,          // 31 frames of 15 x 15
    kImageSwitch3 = 278,       // 5 frames of 15 x 30
    kImageLargeKnob = 279,     // 25 frames of 50 x 50
};

// User-interface thread. The decoded image, or null when the resource is
// missing or broken (a packaging error; drawing skips what is missing). For
// a scale above 1 the double-size picture when the plug-in has it.
std::unique_ptr<CBitmap> loadImage(int id, double forScale = 1.0);

// A picture ready for blending: a surface of 32-bit pixels with premultiplied
// alpha, blue, green, red, alpha in memory order (on Windows a top-down DIB
// section in a memory context, blended with AlphaBlend). Owns its surface.
// User-interface thread.
class Sprite {
public:
    Sprite() = default;
    // A copy of the bitmap's pixels (empty sprite when the bitmap is empty).
    explicit Sprite(const CBitmap* bitmap);
    // All pixels zero: width x height units at the scale.
    Sprite(int width, int height, double scale = 1.0);
    ~Sprite();
    Sprite(Sprite&& o) noexcept = default;
    Sprite& operator=(Sprite&& o) noexcept = default;
    Sprite(const Sprite&) = delete;
    Sprite& operator=(const Sprite&) = delete;

    // Size in units.
    int width() const { return surface_ ? surface_->width() : 0; }
    int height() const { return surface_ ? surface_->height() : 0; }
    gfx::Surface& surface() const { return *surface_; }
    explicit operator bool() const { return surface_ != nullptr; }

    // Blends the cell (0, sourceY, w x h) at (x, y) onto target.
    void blend(gfx::Surface& target, int x, int y, int sourceY, int w, int h) const;

private:
    std::unique_ptr<gfx::Surface> surface_;
};

// The frame of a strip of cells cellHeight high for value 0..1: with steps s
// != 0 the value is first set to its position (v >= 1 ? s - 1 : trunc(s v)) /
// (s - 1); then frames - 1 from 1 up, else trunc(frames v), frames = strip
// height / cell height.
int stripFrameIndex(int stripHeight, int cellHeight, float value, int steps);
// The source y of that frame.
inline int stripFrame(int stripHeight, int cellHeight, float value, int steps) {
    return stripFrameIndex(stripHeight, cellHeight, value, steps) * cellHeight;
}
