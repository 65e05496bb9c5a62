// A small menu that opens at the pointer over the rack: a column of items 15
// units tall in the look of the module menus (a dark box with a light rim,
// the item under the pointer filled with the menu's accent colour, a small
// square beside a checked item). The rack's gestures open it, move its
// highlight and choose from it; the rack screen draws it. Everything here
// runs on the user-interface thread.
#pragma once

#include <string>
#include <vector>

#include "kit/Graphics.h"

class PopupMenu {
public:
    static constexpr int kItemHeight = 15;  // as the module menus' items
    static constexpr int kPadding = 5;      // above the first item and below the last
    static constexpr int kShadow = 2;       // the shadow below and right of the box
    static constexpr int kWidth = 75;       // as the module menus, unless set otherwise

    // Forgets the items (and closes the menu).
    void clear();
    void add(const wchar_t* text, bool checked = false);
    int itemCount() const { return (int)items_.size(); }
    const std::wstring& text(int item) const { return items_[(std::size_t)item].text; }
    bool checked(int item) const { return items_[(std::size_t)item].checked; }
    void setAccent(gfx::Colour accent) { accent_ = accent; }
    // Width of the box with its shadow (kWidth until the next clear).
    void setWidth(int width) { width_ = width; }
    int width() const { return width_; }

    // Opens the menu with its top left corner at (x, y), moved left or up
    // (above the point) where it would leave the bounds (x, y, w, h).
    // tag: what the menu is for, given back with the choice.
    void openAt(int x, int y, int boundsX, int boundsY, int boundsWidth, int boundsHeight, int tag);
    void close() { open_ = false, highlight_ = -1; }
    bool isOpen() const { return open_; }
    int tag() const { return tag_; }

    // The item at (x, y), -1 when none.
    int itemAt(int x, int y) const;
    void setHighlight(int item) { highlight_ = item; }
    int highlight() const { return highlight_; }

    // The rectangle the open menu covers with its shadow (empty when closed).
    gfx::Rect bounds() const;
    // The open menu, offset by (ox, oy).
    void draw(gfx::Surface& target, int ox, int oy) const;

private:
    struct Item {
        std::wstring text;
        bool checked;
    };
    std::vector<Item> items_;
    gfx::Colour accent_{214, 218, 228, 255};
    int width_ = kWidth;
    bool open_ = false;
    int x_ = 0, y_ = 0;
    int tag_ = 0;
    int highlight_ = -1;
};
