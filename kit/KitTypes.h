// Geometry and mouse-button codes shared by the widget kit's views.
#pragma once

// Button and modifier bits of the kit's mouse calls (getMouseButtons). In a
// namespace of their own so that views can also see the rack gestures' names
// for the same bits.
namespace kit {
enum Buttons : int {
    kLButton = 1,
    kRButton = 2,
    kMButton = 4,
    kShift = 8,
    kControl = 16,
    kAlt = 32,
};
constexpr int kModifierMask = kShift | kControl | kAlt;
// Keys the views are told of (onKeyDown); other keys are not passed on.
enum Keys : int {
    kKeyEscape = 1,
};
}  // namespace kit

struct CPoint {
    int x = 0;
    int y = 0;
};

// A rectangle in window pixels; right and bottom are exclusive.
struct CRect {
    int left = 0, top = 0, right = 0, bottom = 0;

    constexpr CRect() = default;
    constexpr CRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
    static constexpr CRect fromSize(int x, int y, int width, int height) { return {x, y, x + width, y + height}; }

    constexpr int width() const { return right - left; }
    constexpr int height() const { return bottom - top; }
    constexpr bool isEmpty() const { return right <= left || bottom <= top; }
    constexpr bool pointInside(CPoint p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
};
