// The window that shows a frame's image and delivers its pointer events: a
// child of the host's window (or a top-level window). On X11 it has its own
// connection to the window system (NativeWindow_x11.cpp); on Windows it is a
// child window of the host's HWND, fed by the thread's message loop
// (NativeWindow_win32.cpp).
#pragma once

#include <cstdint>
#include <memory>

#include "kit/Graphics.h"
#include "kit/KitTypes.h"

class NativeWindowEvents {
public:
    virtual ~NativeWindowEvents() = default;
    // The window needs its picture again.
    virtual void windowExposed() = 0;
    // button: 1 left, 2 middle, 3 right. state: the kit's button and modifier
    // bits after the event.
    virtual void windowButtonPress(CPoint where, int button, long state) = 0;
    virtual void windowButtonRelease(CPoint where, int button, long state) = 0;
    virtual void windowPointerMoved(CPoint where, long state) = 0;
    // The wheel turned by distance notches (positive = away from the user).
    virtual void windowWheel(CPoint where, float distance, long state) = 0;
    // A key of kit::Keys went down while the window had the keyboard.
    virtual void windowKeyPress(int key) = 0;
};

class NativeWindow {
public:
    // User-interface thread. parent: the host's window handle (an X window
    // id, or an HWND on Windows), or null for a top-level window of its own.
    // Null when the window system cannot be reached or the parent is not a
    // window.
    static std::unique_ptr<NativeWindow> create(void* parent, int width, int height, NativeWindowEvents* events);
    // Destroys the window and closes the connection.
    ~NativeWindow();
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;

    // User-interface thread. Delivers pending events without waiting: every
    // event of the window's own connection on X11; on Windows, where the
    // host's message loop delivers the window's messages, at most one pending
    // message of the calling thread.
    void pump();
    // Copies image (the window's size in pixels) into the window: the parts
    // (units of the image) when count > 0, else all of it.
    void present(const gfx::Surface& image, const CRect* parts, int count);
    // Drops the image last presented (it is going away); the window shows
    // nothing new until the next present.
    void forget();
    // Gives the window another size in pixels (a top-level window keeps its
    // size fixed at it). False when it cannot.
    bool resize(int width, int height);
    // The pointer relative to the window (also outside it) and the button and
    // modifier bits; false when the pointer is on another screen.
    bool queryPointer(CPoint& where, long& state);
    // The window's id (an X window, or the HWND).
    std::uintptr_t id() const;
    // True once the window manager asked a top-level window to close.
    bool closeRequested() const;
    // Whether key presses on the window are taken (windowKeyPress); by
    // default they are left to the host.
    void setKeysWanted(bool wanted);

    // The scale factor of the display the window of parent (or, without
    // one, the main display) is shown on, as the system sets it for its
    // users (1.5 for 150 %); 0 when the system does not say.
    static double displayScale(void* parent);

    struct Impl;

private:
    explicit NativeWindow(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};
