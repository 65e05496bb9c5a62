/*
 * Ties a drawing context to a borrowed surface and reports that surface's size.
 */
#include "kit/CDrawContext.h"

CDrawContext::CDrawContext(gfx::Surface& target) : target_(target) {}

CDrawContext::~CDrawContext() = default;

int CDrawContext::width() const { return target_.width(); }

int CDrawContext::height() const { return target_.height(); }
