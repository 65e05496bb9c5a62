// The drawing target of the kit's views: a surface of the frame's size
// (kit/Graphics.h), in units at the frame's scale. Views draw into it; the
// frame shows it in its window, only the parts that changed when the views
// say which those are.
#pragma once

#include <vector>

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
    // Size in units.
    int width() const;
    int height() const;

    // The parts of the picture that a draw changed (units). A draw starts
    // with none; a view that draws without saying what it changed makes it
    // everything.
    void resetDamage();
    void addDamage(const CRect& part);
    void damageAll() { allDamaged_ = true; }
    bool allDamaged() const { return allDamaged_; }
    const std::vector<CRect>& damage() const { return damage_; }

    // Where the window's top left corner lies on the screen.
    CPoint offsetScreen;

private:
    gfx::Surface& target_;
    std::vector<CRect> damage_;
    bool allDamaged_ = false;
};
