/*
 * Places, hit-tests and paints a list of items from one set of measures, so the drawn rows match
 * those the pointer finds. Since clear also resets the width, a caller clears first, then sets a
 * width and adds items, and calls openAt last, because the fit depends on the item count. Finding
 * an item changes nothing: the highlight moves only when the caller sets it.
 */
#include "editor/PopupMenu.h"

namespace {

// The module menus' look (the artwork's menu box and items).
constexpr gfx::Colour kShadowColour{0, 0, 0, 115};
constexpr gfx::Colour kBoxColour{26, 27, 31, 247};
constexpr gfx::Colour kRimColour{150, 153, 162, 255};
constexpr gfx::Colour kTextColour{232, 233, 237, 255};
constexpr gfx::Colour kHighlightTextColour{14, 14, 16, 255};
constexpr double kCornerRadius = 3.0;
constexpr int kHighlightInset = 2;                    // the highlight leaves the rim free
constexpr int kTextX = 17;                            // as the module menus' names
constexpr int kMarkX = 7, kMarkY = 5, kMarkSize = 5;  // the square beside a checked item
// The menus' 8.5-pixel bold names, in points.
constexpr double kTextPoints = 8.5 * 72.0 / 96.0;
constexpr const char* kFont = "DejaVu Sans Condensed";

}  // namespace

void PopupMenu::clear() {
    items_.clear();
    width_ = kWidth;
    close();
}

void PopupMenu::add(const wchar_t* text, bool checked) { items_.push_back({text ? text : L"", checked}); }

void PopupMenu::openAt(int x, int y, int boundsX, int boundsY, int boundsWidth, int boundsHeight, int tag) {
    const int w = width_, h = 2 * kPadding + kItemHeight * itemCount() + kShadow;
    // Three items make h = 2 * 5 + 15 * 3 + 2 = 57, so at y 450 in bounds that end at 480 the menu
    // moves up to 393. The left and top limits are tested last, so a menu too big for the bounds
    // starts at their edge.
    if (x + w > boundsX + boundsWidth) x = boundsX + boundsWidth - w;
    if (x < boundsX) x = boundsX;
    if (y + h > boundsY + boundsHeight) y = y - h;  // opens upward, its bottom at the point
    if (y < boundsY) y = boundsY;
    x_ = x;
    y_ = y;
    tag_ = tag;
    highlight_ = -1;
    open_ = true;
}

int PopupMenu::itemAt(int x, int y) const {
    if (!open_ || x < x_ || x >= x_ + width_ - kShadow) return -1;
    const int top = y_ + kPadding;
    // The test against top has to come before the division, which rounds toward zero and would
    // report item 0 for points just above the list.
    if (y < top || y >= top + kItemHeight * itemCount()) return -1;
    return (y - top) / kItemHeight;
}

gfx::Rect PopupMenu::bounds() const {
    if (!open_) return {};
    return {x_, y_, width_, 2 * kPadding + kItemHeight * itemCount() + kShadow};
}

void PopupMenu::draw(gfx::Surface& target, int ox, int oy) const {
    if (!open_) return;
    const int x = x_ + ox, y = y_ + oy;
    const int w = width_ - kShadow, h = 2 * kPadding + kItemHeight * itemCount();
    target.fillRoundedRect(x + kShadow, y + kShadow, w, h, kCornerRadius, kShadowColour);
    // The half-unit inset puts the 1-unit rim line on whole units.
    target.fillRoundedRect(x + 0.5, y + 0.5, w - 1, h - 1, kCornerRadius, kBoxColour);
    target.strokeRoundedRect(x + 0.5, y + 0.5, w - 1, h - 1, kCornerRadius, 1.0, kRimColour);
    gfx::TextStyle style;
    style.family = kFont;
    style.points = kTextPoints;
    style.bold = true;
    style.alignLeft = true;
    for (int k = 0; k < itemCount(); ++k) {
        const int top = y + kPadding + kItemHeight * k;
        const bool on = k == highlight_;
        if (on) target.fillRect(x + kHighlightInset, top, w - 2 * kHighlightInset - 1, kItemHeight, accent_);
        // The mark changes colour on the highlighted row, where accent on accent would not show.
        if (items_[(std::size_t)k].checked)
            target.fillRect(x + kMarkX, top + kMarkY, kMarkSize, kMarkSize, on ? kHighlightTextColour : accent_);
        target.drawText(items_[(std::size_t)k].text.c_str(), x + kTextX, top, w - kTextX - kHighlightInset, kItemHeight,
                        style, on ? kHighlightTextColour : kTextColour);
    }
}
