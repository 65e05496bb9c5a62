// The window that shows a frame's image and delivers its pointer events: a
// child of the host's window (or a top-level window), with its own
// connection to the window system.
#pragma once

#include <cairo.h>

#include <memory>

#include "kit/KitTypes.h"

class NativeWindowEvents {
public:
    virtual ~NativeWindowEvents() = default;
    // The window needs its picture again.
    virtual void windowExposed() = 0;
    // button: 1 left, 2 middle, 3 right, 4 wheel up, 5 wheel down. state: the
    // kit's button and modifier bits after the event.
    virtual void windowButtonPress(CPoint where, int button, long state) = 0;
    virtual void windowButtonRelease(CPoint where, int button, long state) = 0;
    virtual void windowPointerMoved(CPoint where, long state) = 0;
};

class NativeWindow {
public:
    // User-interface thread. parent: the host's window handle (an X window
    // id), or null for a top-level window of its own. Null when the window
    // system cannot be reached.
    static std::unique_ptr<NativeWindow> create(void* parent, int width, int height, NativeWindowEvents* events);
    // Destroys the window and closes the connection.
    ~NativeWindow();
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;

    // User-interface thread. Delivers every pending event without waiting.
    void pump();
    // Copies image (ARGB32, the window's size) into the window.
    void present(cairo_surface_t* image);
    // The pointer relative to the window (also outside it) and the button and
    // modifier bits; false when the pointer is on another screen.
    bool queryPointer(CPoint& where, long& state);
    // The window's id (an X window).
    unsigned long id() const;
    // True once the window manager asked a top-level window to close.
    bool closeRequested() const;

    struct Impl;

private:
    explicit NativeWindow(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};
