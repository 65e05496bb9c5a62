#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo-xlib.h>

#include <cstdint>

#include "kit/NativeWindow.h"

struct NativeWindow::Impl {
    Display* display = nullptr;
    Window window = 0;
    Atom deleteWindow = 0;
    cairo_surface_t* target = nullptr;
    NativeWindowEvents* events = nullptr;
    int width = 0, height = 0;
    bool closeRequested = false;

    ~Impl() {
        if (target) cairo_surface_destroy(target);
        if (display) {
            if (window) XDestroyWindow(display, window);
            XCloseDisplay(display);  // also flushes the destruction
        }
    }
};

namespace {

long kitState(unsigned int x) {
    long s = 0;
    if (x & Button1Mask) s |= kit::kLButton;
    if (x & Button2Mask) s |= kit::kMButton;
    if (x & Button3Mask) s |= kit::kRButton;
    if (x & ShiftMask) s |= kit::kShift;
    if (x & ControlMask) s |= kit::kControl;
    if (x & Mod1Mask) s |= kit::kAlt;
    return s;
}

// Errors while the window is made (a bad parent handle) are noted, not
// fatal: the handler is ours only between creation and the sync after it.
thread_local bool gCreationFailed = false;
int noteCreationError(Display*, XErrorEvent*) {
    gCreationFailed = true;
    return 0;
}

long buttonBit(unsigned int button) {
    switch (button) {
        case Button1: return kit::kLButton;
        case Button2: return kit::kMButton;
        case Button3: return kit::kRButton;
        default: return 0;
    }
}

}  // namespace

std::unique_ptr<NativeWindow> NativeWindow::create(void* parent, int width, int height, NativeWindowEvents* events) {
    auto impl = std::make_unique<Impl>();
    impl->events = events;
    impl->width = width;
    impl->height = height;
    impl->display = XOpenDisplay(nullptr);
    if (!impl->display) return nullptr;
    Display* d = impl->display;
    const int screen = DefaultScreen(d);
    const Window parentWindow = parent ? (Window)(std::uintptr_t)parent : RootWindow(d, screen);

    gCreationFailed = false;
    XErrorHandler previous = XSetErrorHandler(noteCreationError);
    XSetWindowAttributes attributes{};
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            EnterWindowMask | LeaveWindowMask | StructureNotifyMask;
    attributes.background_pixel = BlackPixel(d, screen);
    impl->window = XCreateWindow(d, parentWindow, 0, 0, (unsigned)width, (unsigned)height, 0, CopyFromParent,
                                 InputOutput, CopyFromParent, CWEventMask | CWBackPixel, &attributes);
    if (!parent) {
        XStoreName(d, impl->window, "Tessarine");
        XSizeHints hints{};
        hints.flags = PMinSize | PMaxSize;
        hints.min_width = hints.max_width = width;
        hints.min_height = hints.max_height = height;
        XSetWMNormalHints(d, impl->window, &hints);
        impl->deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(d, impl->window, &impl->deleteWindow, 1);
    }
    XWindowAttributes actual{};
    XGetWindowAttributes(d, impl->window, &actual);
    XSync(d, False);
    XSetErrorHandler(previous);
    if (gCreationFailed || !actual.visual) {
        impl->window = 0;  // the server made none, or it is gone with the bad parent
        return nullptr;
    }
    impl->target = cairo_xlib_surface_create(d, impl->window, actual.visual, width, height);
    XMapWindow(d, impl->window);
    XFlush(d);
    return std::unique_ptr<NativeWindow>(new NativeWindow(std::move(impl)));
}

NativeWindow::NativeWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

NativeWindow::~NativeWindow() = default;

unsigned long NativeWindow::id() const { return impl_->window; }

bool NativeWindow::closeRequested() const { return impl_->closeRequested; }

void NativeWindow::pump() {
    Display* d = impl_->display;
    NativeWindowEvents* ev = impl_->events;
    while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.xany.window != impl_->window) continue;
        switch (e.type) {
            case Expose:
                if (e.xexpose.count == 0) ev->windowExposed();
                break;
            case ButtonPress: {
                // The state is the one before the press: add the pressed button.
                const long state = kitState(e.xbutton.state) | buttonBit(e.xbutton.button);
                ev->windowButtonPress({e.xbutton.x, e.xbutton.y}, (int)e.xbutton.button, state);
                break;
            }
            case ButtonRelease: {
                const long state = kitState(e.xbutton.state) & ~buttonBit(e.xbutton.button);
                ev->windowButtonRelease({e.xbutton.x, e.xbutton.y}, (int)e.xbutton.button, state);
                break;
            }
            case MotionNotify: {
                // Only the latest position of a burst matters.
                while (XCheckTypedWindowEvent(d, impl_->window, MotionNotify, &e)) {
                }
                ev->windowPointerMoved({e.xmotion.x, e.xmotion.y}, kitState(e.xmotion.state));
                break;
            }
            case EnterNotify:
            case LeaveNotify:
                ev->windowPointerMoved({e.xcrossing.x, e.xcrossing.y}, kitState(e.xcrossing.state));
                break;
            case ClientMessage:
                if ((Atom)e.xclient.data.l[0] == impl_->deleteWindow) impl_->closeRequested = true;
                break;
            default: break;
        }
    }
}

void NativeWindow::present(cairo_surface_t* image) {
    cairo_surface_flush(image);
    cairo_t* cr = cairo_create(impl_->target);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(impl_->target);
    XFlush(impl_->display);
}

bool NativeWindow::queryPointer(CPoint& where, long& state) {
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(impl_->display, impl_->window, &root, &child, &rootX, &rootY, &x, &y, &mask)) return false;
    where = {x, y};
    state = kitState(mask);
    return true;
}
