// The drawing target of the kit's views: a surface of the frame's size
// (kit/Graphics.h). Views draw into it; the frame shows it in its window.
#pragma once

#include "kit/Graphics.h"
#include "kit/KitTypes.h"

class CDrawContext {
public:
    // User-interface thread. Draws into target (not owned, kept alive by the
    // frame).
    explicit CDrawContext(gfx::Surface& target);
    ~CDrawContext();
    CDrawContext(const CDrawContext&) = delete;
    CDrawContext& operator=(const CDrawContext&) = delete;

    gfx::Surface& surface() const { return target_; }
    int width() const;
    int height() const;

    // Where the window's top left corner lies on the screen.
    CPoint offsetScreen;

private:
    gfx::Surface& target_;
};
