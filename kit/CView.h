// The base of everything the kit shows: a rectangle of the frame that draws
// itself into the frame's image and may take the mouse. User-interface thread.
#pragma once

#include <cstring>

#include "kit/CBitmap.h"
#include "kit/CDrawContext.h"
#include "kit/KitTypes.h"

class CFrame;

class CView {
public:
    explicit CView(const CRect& size) : size_(size) {}
    virtual ~CView() = default;
    CView(const CView&) = delete;
    CView& operator=(const CView&) = delete;

    // ---- user-interface thread ----
    virtual void draw(CDrawContext* context);
    // A button press inside the view (buttons: the kit's button and modifier
    // bits). The view that takes a press receives the following moves and the
    // release until the button that pressed is up.
    virtual void mouse(CDrawContext* /*context*/, CPoint& /*where*/, long /*buttons*/) {}
    virtual void mouseMoved(CDrawContext* /*context*/, CPoint& /*where*/, long /*buttons*/) {}
    virtual void mouseUp(CDrawContext* /*context*/, CPoint& /*where*/, long /*buttons*/) {}
    // Wheel movement in notches (positive = up). False when not taken.
    virtual bool onWheel(CDrawContext* /*context*/, const CPoint& /*where*/, float /*distance*/) { return false; }
    // A key went down (kit::Keys). False when not taken.
    virtual bool onKeyDown(int /*key*/) { return false; }
    // The kit's run-time type query: true for the class and its bases.
    virtual bool isTypeOf(const char* name) const { return std::strcmp(name, "CView") == 0; }
    // True when draw replaces every pixel of the view's rectangle, so that
    // what lies below need not be painted first.
    virtual bool isOpaque() const { return false; }
    // True when draw tells the context which parts of the picture it changed
    // (CDrawContext::addDamage); otherwise everything it covers counts as
    // changed.
    virtual bool reportsDamage() const { return false; }
    // The frame is shown at another scale from now on (its surface is new).
    virtual void scaleChanged(double /*scale*/) {}

    virtual void setDirty(bool dirty = true) { dirty_ = dirty; }
    virtual bool isDirty() const { return dirty_; }

    const CRect& getViewSize() const { return size_; }
    void setViewSize(const CRect& size) { size_ = size; }
    void setTransparency(bool on) { transparency_ = on; }
    bool getTransparency() const { return transparency_; }
    void setMouseEnabled(bool on) { mouseEnabled_ = on; }
    bool getMouseEnabled() const { return mouseEnabled_; }
    // Not owned: the owner of the view keeps the bitmap alive.
    void setBackground(CBitmap* background) { background_ = background; }
    CBitmap* getBackground() const { return background_; }

    CFrame* getFrame() const { return frame_; }
    void attached(CFrame* frame) { frame_ = frame; }

protected:
    CRect size_;
    CBitmap* background_ = nullptr;
    CFrame* frame_ = nullptr;
    bool dirty_ = false;
    bool transparency_ = false;
    bool mouseEnabled_ = true;
};
