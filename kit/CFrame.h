// The top view of an editor: owns the views, draws them into its image and
// shows the image in its window. A frame without a window (off-screen) only
// draws; its pointer is whatever setPointer last gave it. Everything here runs
// on the user-interface thread.
//
// The frame's rectangle and everything the views see (their rectangles, the
// pointer) are in units; the frame's image and window have its scale in
// pixels per unit (1.5: the 855 x 550 units of the editor are 1283 x 825
// pixels). Pointer positions from the window are taken to the unit whose
// pixels they fall in.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kit/CDrawContext.h"
#include "kit/CView.h"
#include "kit/Graphics.h"
#include "kit/NativeWindow.h"

class AEffGUIEditor;

class CFrame : public CView, private NativeWindowEvents {
public:
    // User-interface thread. Opens a window of the frame's size as a child of
    // systemWindow (the host's X window id or HWND; null makes a top-level
    // window).
    // isOpen() is false when no window could be made.
    CFrame(const CRect& size, void* systemWindow, AEffGUIEditor* editor, double scale = 1.0);
    // User-interface thread. An off-screen frame: no window, no display.
    CFrame(const CRect& size, AEffGUIEditor* editor, double scale = 1.0);
    // Deletes every view, then the window and the image.
    ~CFrame() override;

    bool isOpen() const { return offscreen_ || window_ != nullptr; }
    bool hasWindow() const { return window_ != nullptr; }
    std::uintptr_t windowId() const;
    bool windowCloseRequested() const;
    AEffGUIEditor* getEditor() const { return editor_; }

    // Pixels per unit of the image and the window.
    double getScale() const { return scale_; }
    // The frame's size in pixels at a scale.
    static int pixelsFor(int units, double scale) { return gfx::pixelsFor(units, scale); }
    // Shows the frame at another scale: a new image of the frame's size at
    // that scale, the window resized to it, every view told; the picture is
    // drawn anew at the next draw. False (and nothing changes) when the
    // window cannot take the size.
    bool setScale(double scale);
    // The unit that a pixel of the window lies in.
    CPoint toUnits(CPoint pixel) const;

    // The frame owns the views added to it.
    bool addView(CView* view);
    bool removeView(CView* view);
    int getNbViews() const { return (int)views_.size(); }
    CView* getView(int i) const { return views_[(std::size_t)i].get(); }

    // Background, then every view in the order added.
    void draw(CDrawContext* context) override;
    // The immediate redraw: everything into the image, then into the window.
    void drawNow();
    // Pumps the window's pending events without waiting (pointer events go to
    // the views).
    void idle();

    // The pointer relative to the frame and the kit's button bits.
    bool getCurrentMouseLocation(CPoint& where) const;
    long getCurrentMouseButtons() const;
    // Off-screen frames and tests: where the pointer is.
    void setPointer(CPoint where, long buttons = 0);

    // Pointer input, as the window delivers it (tests may call these).
    void onMouseDown(CPoint where, long buttons);
    void onMouseMoved(CPoint where, long buttons);
    void onMouseUp(CPoint where, int releasedButton, long buttons);
    void onWheel(CPoint where, float distance, long buttons);
    // A key (kit::Keys), offered to the views from the last added to the
    // first until one takes it; false when none does.
    bool onKeyDown(int key);
    // Whether the views want the window's key presses now (the host hears
    // of them otherwise); the host's own key messages reach onKeyDown anyway.
    void setKeysWanted(bool wanted) {
        if (window_) window_->setKeysWanted(wanted);
    }

    // The picture the views draw into, and the same in the drawing backend's
    // own type.
    gfx::Surface& image() const { return *surface_; }
    gfx::NativeSurface surface() const { return surface_->native(); }
    CDrawContext* context() const { return context_.get(); }

private:
    void windowExposed() override;
    void windowButtonPress(CPoint where, int button, long state) override;
    void windowButtonRelease(CPoint where, int button, long state) override;
    void windowPointerMoved(CPoint where, long state) override;
    void windowWheel(CPoint where, float distance, long state) override;
    void windowKeyPress(int key) override { onKeyDown(key); }
    CView* viewAt(CPoint where) const;
    void present(bool whole);

    AEffGUIEditor* editor_;
    bool offscreen_;
    double scale_ = 1.0;
    std::unique_ptr<gfx::Surface> surface_;
    std::unique_ptr<CDrawContext> context_;
    std::unique_ptr<NativeWindow> window_;
    std::vector<std::unique_ptr<CView>> views_;
    CView* capture_ = nullptr;  // the view that took the press
    int captureButton_ = 0;
    bool drawn_ = false;
    CPoint pointer_{-10000, -10000};
    long buttons_ = 0;
};
