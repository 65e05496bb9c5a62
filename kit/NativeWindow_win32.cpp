// The editor's window on Windows: a child window of the host's HWND (or a
// top-level window when the host gives none) of a class that the plug-in
// registers while any of its windows exists. The host's message loop on the
// user-interface thread delivers its messages to the window procedure, which
// turns them into the frame's pointer events; the frame's picture is copied
// in with BitBlt.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <mutex>

#include "kit/NativeWindow.h"

namespace platform {
HMODULE ownModuleHandle();  // ModulePath_win32.cpp
}

struct NativeWindow::Impl {
    HWND window = nullptr;
    bool topLevel = false;
    NativeWindowEvents* events = nullptr;
    int width = 0, height = 0;
    bool closeRequested = false;
    long held = 0;                        // kit bits of the buttons pressed in the window
    HDC paintTarget = nullptr;            // where to draw during WM_PAINT or WM_PRINTCLIENT
    const gfx::Surface* shown = nullptr;  // the picture last presented

    ~Impl();
};

namespace {

// The window class: one per loaded copy of the plug-in (its name carries the
// module's address, so two copies never share a procedure), registered while
// any of its windows exists so that nothing of it stays behind when the
// library is unloaded. The class belongs to the process, so the count is
// shared by every instance (guarded for hosts with more than one
// user-interface thread).
std::mutex classLock;
int classUsers = 0;
char className[64] = {};

long modifierState() {
    long s = 0;
    if (GetKeyState(VK_SHIFT) < 0) s |= kit::kShift;
    if (GetKeyState(VK_CONTROL) < 0) s |= kit::kControl;
    if (GetKeyState(VK_MENU) < 0) s |= kit::kAlt;
    return s;
}

// The kit's button bits from a mouse message's key flags, with the modifiers
// as the keyboard has them now.
long kitState(WPARAM keys) {
    long s = modifierState();
    if (keys & MK_LBUTTON) s |= kit::kLButton;
    if (keys & MK_RBUTTON) s |= kit::kRButton;
    if (keys & MK_MBUTTON) s |= kit::kMButton;
    return s;
}

CPoint messagePoint(LPARAM lp) {
    // Signed: with the mouse captured, points left of or above the window
    // are negative.
    return {(int)(short)LOWORD(lp), (int)(short)HIWORD(lp)};
}

void showPicture(NativeWindow::Impl* impl, HDC target) {
    if (!impl->shown || !target) return;
    BitBlt(target, 0, 0, impl->width, impl->height, impl->shown->native(), 0, 0, SRCCOPY);
}

// Parts of the picture (units) as whole pixels.
void showParts(NativeWindow::Impl* impl, HDC target, const CRect* parts, int count) {
    if (!impl->shown || !target) return;
    const double s = impl->shown->scale();
    HDC from = impl->shown->native();
    for (int i = 0; i < count; ++i) {
        const CRect& r = parts[i];
        const int x0 = gfx::pixelsFor(r.left, s), x1 = gfx::pixelsFor(r.right, s);
        const int y0 = gfx::pixelsFor(r.top, s), y1 = gfx::pixelsFor(r.bottom, s);
        if (x1 > x0 && y1 > y0) BitBlt(target, x0, y0, x1 - x0, y1 - y0, from, x0, y0, SRCCOPY);
    }
}

// A function of a system library that older versions of Windows lack.
template <class F>
F systemFunction(const char* library, const char* name) {
    HMODULE m = GetModuleHandleA(library);
    return m ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name))) : nullptr;
}

// The frame's button numbers: 1 left, 2 middle, 3 right.
void press(NativeWindow::Impl* impl, int button, long bit, WPARAM keys, LPARAM lp) {
    if (impl->held == 0) SetCapture(impl->window);
    impl->held |= bit;
    impl->events->windowButtonPress(messagePoint(lp), button, kitState(keys) | bit);
}

void release(NativeWindow::Impl* impl, int button, long bit, WPARAM keys, LPARAM lp) {
    const bool wasHeld = (impl->held & bit) != 0;
    impl->held &= ~bit;
    // Releasing the capture sends WM_CAPTURECHANGED, which finds nothing
    // held any more.
    if (impl->held == 0 && GetCapture() == impl->window) ReleaseCapture();
    if (wasHeld) impl->events->windowButtonRelease(messagePoint(lp), button, kitState(keys) & ~bit);
}

// User-interface thread: the system calls it for the thread that made the
// window, from the host's message loop (or from pump).
LRESULT CALLBACK windowProcedure(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lp);
        auto* created = static_cast<NativeWindow::Impl*>(create->lpCreateParams);
        created->window = hwnd;
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
        return DefWindowProcA(hwnd, message, wp, lp);
    }
    auto* impl = reinterpret_cast<NativeWindow::Impl*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (!impl || !impl->events) return DefWindowProcA(hwnd, message, wp, lp);
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        impl->paintTarget = dc;
        impl->events->windowExposed();
        impl->paintTarget = nullptr;
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_PRINTCLIENT:
        impl->paintTarget = reinterpret_cast<HDC>(wp);
        impl->events->windowExposed();
        impl->paintTarget = nullptr;
        return 0;
    case WM_ERASEBKGND:
        return 1;  // the picture covers the whole window
    case WM_LBUTTONDOWN:
        press(impl, 1, kit::kLButton, wp, lp);
        return 0;
    case WM_MBUTTONDOWN:
        press(impl, 2, kit::kMButton, wp, lp);
        return 0;
    case WM_RBUTTONDOWN:
        press(impl, 3, kit::kRButton, wp, lp);
        return 0;
    case WM_LBUTTONUP:
        release(impl, 1, kit::kLButton, wp, lp);
        return 0;
    case WM_MBUTTONUP:
        release(impl, 2, kit::kMButton, wp, lp);
        return 0;
    case WM_RBUTTONUP:
        release(impl, 3, kit::kRButton, wp, lp);
        return 0;
    case WM_MOUSEMOVE:
        impl->events->windowPointerMoved(messagePoint(lp), kitState(wp));
        return 0;
    case WM_MOUSEWHEEL: {
        // The point is on the screen; the delta is in 120ths of a notch.
        POINT p{(int)(short)LOWORD(lp), (int)(short)HIWORD(lp)};
        ScreenToClient(hwnd, &p);
        const float notches = (float)GET_WHEEL_DELTA_WPARAM(wp) / (float)WHEEL_DELTA;
        impl->events->windowWheel({(int)p.x, (int)p.y}, notches, kitState(GET_KEYSTATE_WPARAM(wp)));
        return 0;
    }
    case WM_KEYDOWN:
        if (wp == VK_ESCAPE) {
            impl->events->windowKeyPress(kit::kKeyEscape);
            return 0;
        }
        break;
    case WM_CAPTURECHANGED:
        // Another window took the mouse during a gesture: its buttons
        // count as released where the pointer was last.
        if (reinterpret_cast<HWND>(lp) != hwnd && impl->held) {
            const long held = impl->held;
            impl->held = 0;
            POINT p{};
            GetCursorPos(&p);
            ScreenToClient(hwnd, &p);
            const LPARAM at = MAKELPARAM((WORD)(short)p.x, (WORD)(short)p.y);
            const long state = modifierState();
            if (held & kit::kLButton) impl->events->windowButtonRelease(messagePoint(at), 1, state);
            if (held & kit::kMButton) impl->events->windowButtonRelease(messagePoint(at), 2, state);
            if (held & kit::kRButton) impl->events->windowButtonRelease(messagePoint(at), 3, state);
        }
        return 0;
    case WM_CLOSE:
        if (impl->topLevel) {
            impl->closeRequested = true;  // the owner decides when it goes
            return 0;
        }
        break;
    case WM_DESTROY:
        // Gone with its parent (a host that destroys its window before
        // closing the editor), or destroyed by us: nothing is sent to the
        // frame any more.
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        impl->window = nullptr;
        impl->held = 0;
        return 0;
    default:
        break;
    }
    return DefWindowProcA(hwnd, message, wp, lp);
}

bool useClass() {
    std::lock_guard<std::mutex> guard(classLock);
    HINSTANCE module = platform::ownModuleHandle();
    if (classUsers == 0) {
        std::snprintf(className, sizeof className, "TessarineEditor%p", (void*)module);
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = windowProcedure;
        wc.hInstance = module;
        wc.hCursor = LoadCursorA(nullptr, (LPCSTR)IDC_ARROW);
        wc.lpszClassName = className;
        if (!RegisterClassExA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    }
    ++classUsers;
    return true;
}

void releaseClass() {
    std::lock_guard<std::mutex> guard(classLock);
    if (classUsers <= 0) return;
    if (--classUsers == 0) UnregisterClassA(className, platform::ownModuleHandle());
}

}  // namespace

NativeWindow::Impl::~Impl() {
    if (window) {
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        DestroyWindow(window);
        window = nullptr;
    }
}

std::unique_ptr<NativeWindow> NativeWindow::create(void* parent, int width, int height, NativeWindowEvents* events) {
    HWND parentWindow = static_cast<HWND>(parent);
    if (parentWindow && !IsWindow(parentWindow)) return nullptr;
    if (!useClass()) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->events = events;
    impl->width = width;
    impl->height = height;
    impl->topLevel = parentWindow == nullptr;
    DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
    int outerWidth = width, outerHeight = height;
    if (impl->topLevel) {
        // A fixed-size window with a title bar whose client area is the
        // frame.
        style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE;
        RECT r{0, 0, width, height};
        AdjustWindowRectEx(&r, style, FALSE, 0);
        outerWidth = r.right - r.left;
        outerHeight = r.bottom - r.top;
    }
    HWND hwnd = CreateWindowExA(0, className, "Tessarine", style, impl->topLevel ? CW_USEDEFAULT : 0,
                                impl->topLevel ? CW_USEDEFAULT : 0, outerWidth, outerHeight, parentWindow, nullptr,
                                platform::ownModuleHandle(), impl.get());
    if (!hwnd) {
        impl->window = nullptr;
        releaseClass();
        return nullptr;
    }
    impl->window = hwnd;
    return std::unique_ptr<NativeWindow>(new NativeWindow(std::move(impl)));
}

NativeWindow::NativeWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

NativeWindow::~NativeWindow() {
    impl_.reset();  // the window first, then its class
    releaseClass();
}

std::uintptr_t NativeWindow::id() const { return reinterpret_cast<std::uintptr_t>(impl_->window); }

bool NativeWindow::closeRequested() const { return impl_->closeRequested; }

// Keys reach the window only while it has the keyboard focus, which it never
// takes for itself: nothing to change.
void NativeWindow::setKeysWanted(bool) {}

void NativeWindow::pump() {
    // The host's loop delivers this window's messages; here at most one
    // pending message of the thread is taken and dispatched.
    MSG msg;
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage((int)msg.wParam);  // the host's loop must see it
            return;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

void NativeWindow::present(const gfx::Surface& image, const CRect* parts, int count) {
    impl_->shown = &image;
    if (!impl_->window) return;
    if (impl_->paintTarget) {
        showPicture(impl_.get(), impl_->paintTarget);
        return;
    }
    HDC dc = GetDC(impl_->window);
    if (!dc) return;
    if (count > 0)
        showParts(impl_.get(), dc, parts, count);
    else
        showPicture(impl_.get(), dc);
    ReleaseDC(impl_->window, dc);
}

void NativeWindow::forget() { impl_->shown = nullptr; }

bool NativeWindow::resize(int width, int height) {
    if (!impl_->window || width <= 0 || height <= 0) return false;
    int outerWidth = width, outerHeight = height;
    if (impl_->topLevel) {
        RECT r{0, 0, width, height};
        AdjustWindowRectEx(&r, (DWORD)GetWindowLongPtrA(impl_->window, GWL_STYLE), FALSE,
                           (DWORD)GetWindowLongPtrA(impl_->window, GWL_EXSTYLE));
        outerWidth = r.right - r.left;
        outerHeight = r.bottom - r.top;
    }
    if (!SetWindowPos(impl_->window, nullptr, 0, 0, outerWidth, outerHeight,
                      SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER))
        return false;
    impl_->width = width;
    impl_->height = height;
    return true;
}

double NativeWindow::displayScale(void* parent) {
    // The dots per inch the system gives the window of the host (as this
    // thread sees them: a host that does not scale by itself sees 96, and
    // the system enlarges the window), else those of the system; 96 is
    // 100 %.
    UINT dpi = 0;
    HWND window = static_cast<HWND>(parent);
    if (window && IsWindow(window)) {
        using ForWindow = UINT(WINAPI*)(HWND);
        if (auto f = systemFunction<ForWindow>("user32.dll", "GetDpiForWindow")) dpi = f(window);
    }
    if (dpi == 0) {
        using ForSystem = UINT(WINAPI*)();
        if (auto f = systemFunction<ForSystem>("user32.dll", "GetDpiForSystem")) dpi = f();
    }
    if (dpi == 0) {
        if (HDC screen = GetDC(nullptr)) {
            dpi = (UINT)GetDeviceCaps(screen, LOGPIXELSX);
            ReleaseDC(nullptr, screen);
        }
    }
    return dpi > 0 ? (double)dpi / 96.0 : 0.0;
}

bool NativeWindow::queryPointer(CPoint& where, long& state) {
    if (!impl_->window) return false;
    POINT p{};
    if (!GetCursorPos(&p) || !ScreenToClient(impl_->window, &p)) return false;
    where = {(int)p.x, (int)p.y};
    long s = modifierState();
    // GetKeyState follows the messages this thread has taken: the buttons as
    // the gestures have seen them.
    if (GetKeyState(VK_LBUTTON) < 0) s |= kit::kLButton;
    if (GetKeyState(VK_RBUTTON) < 0) s |= kit::kRButton;
    if (GetKeyState(VK_MBUTTON) < 0) s |= kit::kMButton;
    state = s;
    return true;
}
