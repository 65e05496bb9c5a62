#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>
#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

#include "kit/NativeWindow.h"

namespace {

// X errors on the editor's own connections (a host that destroys its window
// before closing the editor, a bad parent handle) must not end the host's
// process, which Xlib's default handler does. The handler is process-wide, so
// ours passes errors of every other connection on to the handler it replaced,
// and it is removed again when the last editor window goes (unless someone
// replaced it in the meantime).
struct ErrorTrap {
    std::mutex lock;
    std::vector<Display*> displays;
    XErrorHandler previous = nullptr;
    bool installed = false;
    // Set when an error arrives on one of our connections.
    std::vector<Display*> failed;
};

ErrorTrap& trap() {
    static ErrorTrap t;
    return t;
}

int trapError(Display* d, XErrorEvent* e) {
    ErrorTrap& t = trap();
    XErrorHandler forward = nullptr;
    {
        std::lock_guard<std::mutex> g(t.lock);
        if (std::find(t.displays.begin(), t.displays.end(), d) != t.displays.end()) {
            if (std::find(t.failed.begin(), t.failed.end(), d) == t.failed.end()) t.failed.push_back(d);
            return 0;
        }
        forward = t.previous;
    }
    return forward ? forward(d, e) : 0;
}

void watchDisplay(Display* d) {
    ErrorTrap& t = trap();
    std::lock_guard<std::mutex> g(t.lock);
    t.displays.push_back(d);
    if (!t.installed) {
        t.previous = XSetErrorHandler(trapError);
        t.installed = true;
    }
}

void unwatchDisplay(Display* d) {
    ErrorTrap& t = trap();
    std::lock_guard<std::mutex> g(t.lock);
    t.displays.erase(std::remove(t.displays.begin(), t.displays.end(), d), t.displays.end());
    t.failed.erase(std::remove(t.failed.begin(), t.failed.end(), d), t.failed.end());
    if (t.displays.empty() && t.installed) {
        XErrorHandler current = XSetErrorHandler(t.previous);
        if (current != trapError) XSetErrorHandler(current);  // someone else's by now: keep it
        t.installed = false;
    }
}

// True (once) when an error arrived on d since the last call.
bool takeFailure(Display* d) {
    ErrorTrap& t = trap();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = std::find(t.failed.begin(), t.failed.end(), d);
    if (it == t.failed.end()) return false;
    t.failed.erase(it);
    return true;
}

}  // namespace

struct NativeWindow::Impl {
    Display* display = nullptr;
    Window window = 0;
    Atom deleteWindow = 0;
    cairo_surface_t* target = nullptr;
    // Parts of the picture go straight to the window with XPutImage where
    // the window's pixels are laid out as the picture's (24-bit true colour
    // in 32-bit pixels); elsewhere the whole picture goes through Cairo.
    Visual* visual = nullptr;
    GC gc = nullptr;
    bool putParts = false;
    NativeWindowEvents* events = nullptr;
    int width = 0, height = 0;
    bool closeRequested = false;
    bool keysWanted = false;

    ~Impl() {
        if (target) cairo_surface_destroy(target);
        if (gc) XFreeGC(display, gc);
        if (display) {
            if (window) XDestroyWindow(display, window);
            XSync(display, False);  // errors (a window already gone with its parent) arrive here
            unwatchDisplay(display);
            XCloseDisplay(display);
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

long buttonBit(unsigned int button) {
    switch (button) {
    case Button1:
        return kit::kLButton;
    case Button2:
        return kit::kMButton;
    case Button3:
        return kit::kRButton;
    default:
        return 0;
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
    watchDisplay(d);
    const int screen = DefaultScreen(d);
    const Window parentWindow = parent ? (Window)(std::uintptr_t)parent : RootWindow(d, screen);

    XSetWindowAttributes attributes{};
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
                            LeaveWindowMask | StructureNotifyMask;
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
    if (takeFailure(d) || !actual.visual) {
        impl->window = 0;  // the server made none, or it is gone with the bad parent
        return nullptr;
    }
    impl->target = cairo_xlib_surface_create(d, impl->window, actual.visual, width, height);
    const Visual* v = actual.visual;
    impl->visual = actual.visual;
    impl->putParts = actual.depth == 24 && v->c_class == TrueColor && v->red_mask == 0xFF0000 &&
                     v->green_mask == 0xFF00 && v->blue_mask == 0xFF;
    if (impl->putParts) impl->gc = XCreateGC(d, impl->window, 0, nullptr);
    XMapWindow(d, impl->window);
    XFlush(d);
    return std::unique_ptr<NativeWindow>(new NativeWindow(std::move(impl)));
}

NativeWindow::NativeWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

NativeWindow::~NativeWindow() = default;

std::uintptr_t NativeWindow::id() const { return impl_->window; }

bool NativeWindow::closeRequested() const { return impl_->closeRequested; }

// A window that selects key presses takes every key typed while the pointer
// is over it (X gives them to the deepest window under the pointer inside the
// focus window), so the host's own shortcuts would stop there: the keys are
// only selected while the frame wants them.
void NativeWindow::setKeysWanted(bool wanted) {
    if (wanted == impl_->keysWanted) return;
    impl_->keysWanted = wanted;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(impl_->display, impl_->window, &a)) return;
    XSelectInput(impl_->display, impl_->window,
                 wanted ? a.your_event_mask | KeyPressMask : a.your_event_mask & ~KeyPressMask);
    XFlush(impl_->display);
}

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
            if (e.xbutton.button == Button4 || e.xbutton.button == Button5) {
                // One wheel notch per press of the wheel's buttons.
                ev->windowWheel({e.xbutton.x, e.xbutton.y}, e.xbutton.button == Button4 ? 1.0f : -1.0f,
                                kitState(e.xbutton.state));
                break;
            }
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
            // Only the latest position of a burst matters. The burst ends
            // at any other event: a position from after a release must
            // not reach the gesture before the release does.
            XEvent next;
            while (XPending(d) > 0) {
                XPeekEvent(d, &next);
                if (next.type != MotionNotify || next.xany.window != impl_->window) break;
                XNextEvent(d, &e);
            }
            ev->windowPointerMoved({e.xmotion.x, e.xmotion.y}, kitState(e.xmotion.state));
            break;
        }
        case KeyPress:
            if (XLookupKeysym(&e.xkey, 0) == XK_Escape) ev->windowKeyPress(kit::kKeyEscape);
            break;
        case EnterNotify:
        case LeaveNotify:
            ev->windowPointerMoved({e.xcrossing.x, e.xcrossing.y}, kitState(e.xcrossing.state));
            break;
        case ClientMessage:
            // Only a top-level window asks for the window manager's close
            // message; a child window (deleteWindow 0) takes none as one.
            if (impl_->deleteWindow != 0 && (Atom)e.xclient.data.l[0] == impl_->deleteWindow)
                impl_->closeRequested = true;
            break;
        default:
            break;
        }
    }
}

void NativeWindow::present(const gfx::Surface& surface, const CRect* parts, int count) {
    cairo_surface_t* image = surface.native();
    cairo_surface_flush(image);
    if (count > 0 && impl_->putParts && impl_->gc) {
        // Each part as whole pixels, sent on its own. (Through Cairo, a
        // copy of part of a picture to the window loses a little memory
        // now and then; XPutImage takes the picture's pixels as they are.)
        const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
        XImage* pixels = XCreateImage(impl_->display, impl_->visual, 24, ZPixmap, 0,
                                      reinterpret_cast<char*>(cairo_image_surface_get_data(image)), (unsigned)w,
                                      (unsigned)h, 32, cairo_image_surface_get_stride(image));
        if (pixels) {
            // The picture's 32-bit pixels are in this machine's byte order.
            const unsigned one = 1;
            pixels->byte_order = *reinterpret_cast<const unsigned char*>(&one) ? LSBFirst : MSBFirst;
            const double s = surface.scale();
            for (int i = 0; i < count; ++i) {
                const CRect& r = parts[i];
                const int x0 = std::max(0, gfx::pixelsFor(r.left, s)), x1 = std::min(w, gfx::pixelsFor(r.right, s));
                const int y0 = std::max(0, gfx::pixelsFor(r.top, s)), y1 = std::min(h, gfx::pixelsFor(r.bottom, s));
                if (x1 <= x0 || y1 <= y0) continue;
                XPutImage(impl_->display, impl_->window, impl_->gc, pixels, x0, y0, x0, y0, (unsigned)(x1 - x0),
                          (unsigned)(y1 - y0));
            }
            pixels->data = nullptr;  // the picture's own
            XDestroyImage(pixels);
            XFlush(impl_->display);
            return;
        }
    }
    cairo_t* cr = cairo_create(impl_->target);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(impl_->target);
    XFlush(impl_->display);
}

void NativeWindow::forget() {}

bool NativeWindow::resize(int width, int height) {
    Display* d = impl_->display;
    if (width <= 0 || height <= 0) return false;
    if (impl_->deleteWindow != 0) {
        // A top-level window: the window manager keeps it at the new size.
        XSizeHints hints{};
        hints.flags = PMinSize | PMaxSize;
        hints.min_width = hints.max_width = width;
        hints.min_height = hints.max_height = height;
        XSetWMNormalHints(d, impl_->window, &hints);
    }
    XResizeWindow(d, impl_->window, (unsigned)width, (unsigned)height);
    XSync(d, False);
    if (takeFailure(d)) return false;
    cairo_xlib_surface_set_size(impl_->target, width, height);
    impl_->width = width;
    impl_->height = height;
    return true;
}

double NativeWindow::displayScale(void*) { return 0.0; }

bool NativeWindow::queryPointer(CPoint& where, long& state) {
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(impl_->display, impl_->window, &root, &child, &rootX, &rootY, &x, &y, &mask)) return false;
    where = {x, y};
    state = kitState(mask);
    return true;
}
