// The drawing target of the kit's views: a Cairo context on a 32-bit
// premultiplied ARGB image surface of the frame's size. Views draw into the
// image; the frame shows the image in its window.
#pragma once

#include <cairo.h>

#include "kit/KitTypes.h"

class CDrawContext {
public:
    // User-interface thread. Draws into target (not owned, kept alive by the
    // frame); offset is the window's position on the screen.
    explicit CDrawContext(cairo_surface_t* target);
    ~CDrawContext();
    CDrawContext(const CDrawContext&) = delete;
    CDrawContext& operator=(const CDrawContext&) = delete;

    cairo_t* cairo() const { return cr_; }
    cairo_surface_t* surface() const { return target_; }
    int width() const;
    int height() const;

    // Where the window's top left corner lies on the screen.
    CPoint offsetScreen;

private:
    cairo_surface_t* target_;
    cairo_t* cr_;
};
