#include "kit/CDrawContext.h"

CDrawContext::CDrawContext(gfx::Surface& target) : target_(target) {}

CDrawContext::~CDrawContext() = default;

int CDrawContext::width() const { return target_.width(); }

int CDrawContext::height() const { return target_.height(); }

void CDrawContext::resetDamage() {
    damage_.clear();
    allDamaged_ = false;
}

void CDrawContext::addDamage(const CRect& part) {
    if (allDamaged_ || part.isEmpty()) return;
    // Many small parts cost more to show one by one than the whole picture.
    if (damage_.size() >= 64) {
        allDamaged_ = true;
        return;
    }
    damage_.push_back(part);
}
