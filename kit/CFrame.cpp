/*
 * Pointer events come in from the window in pixels, are turned into units and go to the view under
 * the pointer, or to the view that holds the capture. Drawing runs the views over one surface
 * while the context gathers the changed parts; present then sends those parts, or the whole
 * surface, to the window. The context refers to the surface, so wherever both are replaced or
 * released the context goes first.
 */
#include "kit/CFrame.h"

#include <algorithm>
#include <cmath>

CFrame::CFrame(const CRect& size, void* systemWindow, AEffGUIEditor* editor, double scale)
    : CView(size),
      editor_(editor),
      offscreen_(false),
      scale_(scale > 0 ? scale : 1.0),
      surface_(std::make_unique<gfx::Surface>(size.width(), size.height(), scale_)),
      context_(std::make_unique<CDrawContext>(*surface_)) {
    frame_ = this;
    window_ = NativeWindow::create(systemWindow, surface_->pixelWidth(), surface_->pixelHeight(), this);
}

CFrame::CFrame(const CRect& size, AEffGUIEditor* editor, double scale)
    : CView(size),
      editor_(editor),
      offscreen_(true),
      scale_(scale > 0 ? scale : 1.0),
      surface_(std::make_unique<gfx::Surface>(size.width(), size.height(), scale_)),
      context_(std::make_unique<CDrawContext>(*surface_)) {
    frame_ = this;
}

bool CFrame::setScale(double scale) {
    // Written as a negation so that NaN is refused too. The current scale returns true with
    // nothing rebuilt.
    if (!(scale > 0) || scale == scale_) return scale == scale_;
    auto surface = std::make_unique<gfx::Surface>(size_.width(), size_.height(), scale);
    // Comes before any member changes, so a refusal leaves the old surface, context and scale in
    // use.
    if (window_ && !window_->resize(surface->pixelWidth(), surface->pixelHeight())) return false;
    // The window shows nothing of the old image from here on.
    if (window_) window_->forget();
    context_ = std::make_unique<CDrawContext>(*surface);
    surface_ = std::move(surface);
    scale_ = scale;
    // Makes the next drawNow present the whole picture, and an expose before that draw anew
    // instead of showing the still empty surface.
    drawn_ = false;
    for (auto& v : views_) v->scaleChanged(scale);
    return true;
}

CPoint CFrame::toUnits(CPoint pixel) const {
    if (scale_ == 1.0) return pixel;
    // The unit x whose pixels pixelsFor(x) .. pixelsFor(x + 1) - 1 hold the
    // pixel.
    auto unit = [this](int p) {
        // Only a first guess, because pixelsFor rounds. At scale 1.25 pixel 1 gives floor(0.8) =
        // 0, but unit 1 already begins at pixelsFor(1) = 1, so the first loop moves u to 1.
        int u = (int)std::floor(p / scale_);
        while (gfx::pixelsFor(u + 1, scale_) <= p) ++u;
        while (gfx::pixelsFor(u, scale_) > p) --u;
        return u;
    };
    return {unit(pixel.x), unit(pixel.y)};
}

CFrame::~CFrame() {
    capture_ = nullptr;
    views_.clear();  // views first: they may still refer to the frame
    window_.reset();
    context_.reset();
    surface_.reset();
}

std::uintptr_t CFrame::windowId() const { return window_ ? window_->id() : 0; }

bool CFrame::windowCloseRequested() const { return window_ && window_->closeRequested(); }

bool CFrame::addView(CView* view) {
    if (!view) return false;
    view->attached(this);
    // Ownership passes here, so a view may be added only once: a second entry would delete it
    // twice.
    views_.emplace_back(view);
    return true;
}

bool CFrame::removeView(CView* view) {
    auto it = std::find_if(views_.begin(), views_.end(), [view](const auto& v) { return v.get() == view; });
    if (it == views_.end()) return false;
    // The capture is a plain pointer and would dangle after the erase, which deletes the view.
    if (capture_ == view) capture_ = nullptr;
    views_.erase(it);
    return true;
}

void CFrame::draw(CDrawContext* context) {
    // The background is left out when an opaque view covers the whole frame:
    // it would only be painted over.
    bool covered = false;
    for (auto& v : views_) {
        const CRect& r = v->getViewSize();
        // One view has to cover the frame alone; two opaque halves still leave the background
        // painted.
        if (v->isOpaque() && r.left <= 0 && r.top <= 0 && r.right >= size_.width() && r.bottom >= size_.height())
            covered = true;
    }
    context->resetDamage();
    if (background_ && !covered) {
        background_->draw(context, size_);
        context->damageAll();
    }
    for (auto& v : views_) {
        if (v->getViewSize().isEmpty()) continue;
        v->draw(context);
        if (!v->reportsDamage()) context->damageAll();
    }
    setDirty(false);
}

void CFrame::drawNow() {
    draw(context_.get());
    // The first picture in a window goes in whole.
    const bool whole = !drawn_ || context_->allDamaged();
    drawn_ = true;
    present(whole);
}

void CFrame::present(bool whole) {
    if (!window_) return;
    if (whole) {
        window_->present(*surface_, nullptr, 0);
        return;
    }
    const std::vector<CRect>& parts = context_->damage();
    // An unchanged picture sends nothing.
    if (!parts.empty()) window_->present(*surface_, parts.data(), (int)parts.size());
}

void CFrame::idle() {
    if (window_) window_->pump();
}

bool CFrame::getCurrentMouseLocation(CPoint& where) const {
    if (window_) {
        long state = 0;
        CPoint pixel;
        if (window_->queryPointer(pixel, state)) {
            where = toUnits(pixel);
            return true;
        }
    }
    where = pointer_;
    // True in either case: without an answer from the window, the point is the last one given to
    // setPointer, at first (-10000, -10000).
    return true;
}

long CFrame::getCurrentMouseButtons() const {
    if (window_) {
        CPoint where;
        long state = 0;
        if (window_->queryPointer(where, state)) return state;
    }
    return buttons_;
}

void CFrame::setPointer(CPoint where, long buttons) {
    pointer_ = where;
    buttons_ = buttons;
}

CView* CFrame::viewAt(CPoint where) const {
    // Backwards, because draw paints in the order added: where views overlap, the one painted last
    // gets the pointer.
    for (auto it = views_.rbegin(); it != views_.rend(); ++it) {
        CView* v = it->get();
        if (v->getMouseEnabled() && v->getViewSize().pointInside(where)) return v;
    }
    return nullptr;
}

void CFrame::onMouseDown(CPoint where, long buttons) {
    setPointer(where, buttons);
    if (capture_) return;  // a second button during a gesture belongs to it
    CView* v = viewAt(where);
    if (!v) return;
    capture_ = v;
    // With several buttons down, left wins over right and right over middle. If left and right are
    // both set, only the release of the left one ends the gesture.
    captureButton_ = (buttons & kit::kLButton)   ? kit::kLButton
                     : (buttons & kit::kRButton) ? kit::kRButton
                                                 : kit::kMButton;
    v->mouse(context_.get(), where, buttons);
}

void CFrame::onMouseMoved(CPoint where, long buttons) {
    setPointer(where, buttons);
    if (capture_) capture_->mouseMoved(context_.get(), where, buttons);
}

void CFrame::onMouseUp(CPoint where, int releasedButton, long buttons) {
    setPointer(where, buttons);
    if (!capture_ || releasedButton != captureButton_) return;
    CView* v = capture_;
    // Cleared before the call, so the gesture is already over while the view handles the release.
    capture_ = nullptr;
    v->mouseUp(context_.get(), where, buttons);
}

void CFrame::onWheel(CPoint where, float distance, long buttons) {
    setPointer(where, buttons);
    // The capture plays no part here: even during a drag the wheel goes to the view under the
    // pointer.
    if (CView* v = viewAt(where)) v->onWheel(context_.get(), where, distance);
}

bool CFrame::onKeyDown(int key) {
    for (auto it = views_.rbegin(); it != views_.rend(); ++it)
        if ((*it)->onKeyDown(key)) return true;
    return false;
}

void CFrame::windowExposed() {
    // Once drawn, the surface still holds the picture, so it is shown again without running the
    // views.
    if (drawn_)
        present(true);
    else
        drawNow();
}

void CFrame::windowButtonPress(CPoint where, int, long state) { onMouseDown(toUnits(where), state); }

void CFrame::windowButtonRelease(CPoint where, int button, long state) {
    // Other button numbers give 0 and are dropped whole, without even updating the stored pointer.
    const int bit = button == 1 ? kit::kLButton : button == 2 ? kit::kMButton : button == 3 ? kit::kRButton : 0;
    if (bit) onMouseUp(toUnits(where), bit, state);
}

void CFrame::windowPointerMoved(CPoint where, long state) { onMouseMoved(toUnits(where), state); }

void CFrame::windowWheel(CPoint where, float distance, long state) { onWheel(toUnits(where), distance, state); }
