// tessarine-wineditor: opens the 64-bit Windows plug-in's editor the way a
// Windows host does and checks it (run under Wine with a display on the build
// machine). It loads the DLL through VSTPluginMain, asks for the editor's
// rectangle, opens the editor in a top-level window of its own, pumps
// messages and calls effEditIdle, and captures the window twice (through
// PrintWindow and with BitBlt from the window's context) into PNG files.
// Then it clicks, drags and turns the wheel on the rack with posted mouse
// messages and reads the parameters back, and closes and reopens the editor
// many times, watching the child windows, GDI objects and memory.
//
//   tessarine-wineditor DLL OUT.png [--program N] [--seconds S] [--reopen N]
//   tessarine-wineditor DLL OUT.png --zoom PERCENT
//   tessarine-wineditor DLL OUT.png --dpi DPI
//
// OUT.png gets the PrintWindow capture, OUT-screen.png the BitBlt one;
// OUT-readout.png, OUT-menu.png and OUT-cable.png show a knob's readout, a
// type menu and a cable being dragged.
//
// With --zoom the settings file beside the DLL holds that zoom and the
// editor is checked at that size: its rectangle and window, its picture
// against the panel image, clicks, drags and the wheel in window pixels, and
// 100 % chosen from the name plate's menu (the host is asked for 855 x 550,
// grants it, and the editor's window follows). With --dpi the program runs as
// a host that scales by itself on a display of that many dots per inch (set
// in the Wine prefix beforehand) and no zoom is saved: the editor must open
// at the display's scale to the nearest step. OUT-zoom<PERCENT>.png gets the
// capture.
// Prints one PASS or FAIL line per check; the exit status is the number of
// failures. Everything runs on the main thread, which plays the host's
// user-interface and audio threads in turn.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
#include <psapi.h>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/ParamLayout.h"
#include "editor/RackLayout.h"
#include "tools/host/PluginHost.h"

namespace {

namespace gp = Gdiplus::DllExports;

// ---- what the editor must be ----
// The editor at 100 %: kEditorWidth x kEditorHeight (the rack layout's).
constexpr int kPanelImage = 261;
constexpr int kReadoutWidth = 80, kReadoutHeight = 20;
constexpr int kKnobSize = 30;
// The type menu: 8 frames of 75 x 115, shown at (75 s - 60, 30) with items
// 15 pixels high from y 35.
constexpr int kTypeMenuImage = 274, kTypeMenuFrames = 8;
constexpr int kMenuY = 30, kMenuItemsY = 35, kMenuItemHeight = 15;
constexpr std::uint32_t kValidMarkColour = 0x00C800, kInvalidMarkColour = 0xC80000;
constexpr int kIdleMs = 10;  // host idle period
// Drawn pixels against the panel image: a pixel "matches" within this much
// per channel, and "differs" by more than the other value.
constexpr int kMatchTolerance = 2;
constexpr int kDifferThreshold = 40;
// The rack is mostly panel; controls and cables cover a part of it.
constexpr double kMinPanelShare = 0.5;
constexpr double kMinDrawnShare = 0.02;
// Private memory may grow by this much over all reopenings together.
constexpr double kMemoryGrowthLimitMb = 16.0;

int failures = 0;

void pass(const char* what) { std::printf("PASS %s\n", what); }

void fail(const char* what, const char* why, ...) {
    char text[512];
    va_list args;
    va_start(args, why);
    std::vsnprintf(text, sizeof text, why, args);
    va_end(args);
    std::printf("FAIL %s: %s\n", what, text);
    ++failures;
}

void check(bool ok, const char* what, const char* why, ...) {
    if (ok) {
        pass(what);
        return;
    }
    char text[512];
    va_list args;
    va_start(args, why);
    std::vsnprintf(text, sizeof text, why, args);
    va_end(args);
    fail(what, "%s", text);
}

// ---- the host's side of the window system ----

void pumpMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// The host's idle loop for ms milliseconds: messages, the editor's idle,
// and audio blocks as the audio thread would ask for them.
void runFor(host::PluginHost& host, int ms) {
    const DWORD start = GetTickCount();
    do {
        pumpMessages();
        host.dispatch(vst::effEditIdle);
        host.process(host.blockSize());
        Sleep(kIdleMs);
    } while ((int)(GetTickCount() - start) < ms);
    pumpMessages();
}

BOOL CALLBACK countChild(HWND, LPARAM counter) {
    ++*reinterpret_cast<int*>(counter);
    return TRUE;
}

int childWindows(HWND parent) {
    int n = 0;
    EnumChildWindows(parent, countChild, reinterpret_cast<LPARAM>(&n));
    return n;
}

HWND firstChild(HWND parent) { return GetWindow(parent, GW_CHILD); }

HWND makeHostWindow(int width, int height) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursorA(nullptr, (LPCSTR)IDC_ARROW);
    wc.hbrBackground = (HBRUSH)GetStockObject(GRAY_BRUSH);
    wc.lpszClassName = "TessarineTestHost";
    RegisterClassExA(&wc);
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
    RECT r{0, 0, width, height};
    AdjustWindowRectEx(&r, style, FALSE, 0);
    HWND w = CreateWindowExA(0, wc.lpszClassName, "Tessarine editor test", style, 20, 20, r.right - r.left,
                             r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
    if (w) {
        ShowWindow(w, SW_SHOW);
        UpdateWindow(w);
    }
    return w;
}

// ---- pictures ----

// 0xAARRGGBB pixels, rows from the top.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[(std::size_t)y * (std::size_t)width + (std::size_t)x]; }
};

// The client area of w through PrintWindow (the window draws itself into our
// context) or through BitBlt from its own context (what the screen shows).
bool capture(HWND w, bool printWindow, Picture& out) {
    RECT r{};
    GetClientRect(w, &r);
    const int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0) return false;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC mem = CreateCompatibleDC(nullptr);
    HBITMAP dib = CreateDIBSection(mem, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!dib || !bits) {
        if (dib) DeleteObject(dib);
        DeleteDC(mem);
        return false;
    }
    HGDIOBJ old = SelectObject(mem, dib);
    bool ok;
    if (printWindow) {
        ok = PrintWindow(w, mem, PW_CLIENTONLY) != 0;
    } else {
        HDC dc = GetDC(w);
        ok = dc && BitBlt(mem, 0, 0, width, height, dc, 0, 0, SRCCOPY);
        if (dc) ReleaseDC(w, dc);
    }
    GdiFlush();
    if (ok) {
        out.width = width;
        out.height = height;
        out.pixels.assign(static_cast<const std::uint32_t*>(bits),
                          static_cast<const std::uint32_t*>(bits) + (std::size_t)width * (std::size_t)height);
        for (std::uint32_t& p : out.pixels) p |= 0xFF000000u;  // a window has no alpha
    }
    SelectObject(mem, old);
    DeleteObject(dib);
    DeleteDC(mem);
    return ok;
}

bool pngEncoder(CLSID& clsid) {
    UINT count = 0, bytes = 0;
    if (gp::GdipGetImageEncodersSize(&count, &bytes) != Gdiplus::Ok || bytes == 0) return false;
    std::vector<unsigned char> buffer(bytes);
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    if (gp::GdipGetImageEncoders(count, bytes, codecs) != Gdiplus::Ok) return false;
    for (UINT i = 0; i < count; ++i) {
        if (codecs[i].MimeType && std::wcscmp(codecs[i].MimeType, L"image/png") == 0) {
            clsid = codecs[i].Clsid;
            return true;
        }
    }
    return false;
}

bool savePng(const Picture& p, const std::string& path) {
    CLSID png{};
    if (!pngEncoder(png)) return false;
    std::wstring wide(path.size() + 1, L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), (int)wide.size());
    Gdiplus::GpBitmap* bitmap = nullptr;
    std::vector<std::uint32_t> copy = p.pixels;
    if (gp::GdipCreateBitmapFromScan0(p.width, p.height, p.width * 4, PixelFormat32bppARGB,
                                      reinterpret_cast<BYTE*>(copy.data()), &bitmap) != Gdiplus::Ok)
        return false;
    const bool ok = gp::GdipSaveImageToFile(bitmap, wide.c_str(), &png, nullptr) == Gdiplus::Ok;
    gp::GdipDisposeImage(bitmap);
    return ok;
}

// A "PNG" resource of the DLL, decoded with GDI+.
bool resourcePicture(const std::string& dll, int id, Picture& out) {
    HMODULE module = LoadLibraryExA(dll.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) return false;
    bool ok = false;
    HRSRC info = FindResourceA(module, MAKEINTRESOURCEA(id), "PNG");
    HGLOBAL res = info ? LoadResource(module, info) : nullptr;
    const void* data = res ? LockResource(res) : nullptr;
    const DWORD size = info ? SizeofResource(module, info) : 0;
    if (data && size) {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
        if (void* p = block ? GlobalLock(block) : nullptr) {
            std::memcpy(p, data, size);
            GlobalUnlock(block);
            IStream* stream = nullptr;
            if (CreateStreamOnHGlobal(block, FALSE, &stream) == S_OK) {
                Gdiplus::GpBitmap* bitmap = nullptr;
                if (gp::GdipCreateBitmapFromStream(stream, &bitmap) == Gdiplus::Ok) {
                    UINT w = 0, h = 0;
                    gp::GdipGetImageWidth(bitmap, &w);
                    gp::GdipGetImageHeight(bitmap, &h);
                    Gdiplus::BitmapData locked{};
                    const Gdiplus::Rect all(0, 0, (INT)w, (INT)h);
                    if (gp::GdipBitmapLockBits(bitmap, &all, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB,
                                               &locked) == Gdiplus::Ok) {
                        out.width = (int)w;
                        out.height = (int)h;
                        out.pixels.resize((std::size_t)w * h);
                        for (UINT y = 0; y < h; ++y)
                            std::memcpy(
                                &out.pixels[(std::size_t)y * w],
                                static_cast<const std::uint8_t*>(locked.Scan0) + (std::ptrdiff_t)y * locked.Stride,
                                (std::size_t)w * 4);
                        gp::GdipBitmapUnlockBits(bitmap, &locked);
                        ok = true;
                    }
                    gp::GdipDisposeImage(bitmap);
                }
                stream->Release();
            }
        }
        if (block) GlobalFree(block);
    }
    FreeLibrary(module);
    return ok;
}

int channelDistance(std::uint32_t a, std::uint32_t b) {
    int d = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int x = std::abs((int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF));
        if (x > d) d = x;
    }
    return d;
}

// Shares of the pixels that match the panel and that differ clearly from it.
void compareWithPanel(const Picture& shot, const Picture& panel, double& matching, double& drawn) {
    long match = 0, differ = 0, total = 0;
    for (int y = 0; y < shot.height && y < panel.height; ++y) {
        for (int x = 0; x < shot.width && x < panel.width; ++x) {
            const int d = channelDistance(shot.at(x, y), panel.at(x, y));
            if (d <= kMatchTolerance) ++match;
            if (d > kDifferThreshold) ++differ;
            ++total;
        }
    }
    matching = total ? (double)match / (double)total : 0.0;
    drawn = total ? (double)differ / (double)total : 0.0;
}

int differentPixels(const Picture& a, const Picture& b) {
    if (a.width != b.width || a.height != b.height) return a.width * a.height;
    int n = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        if (channelDistance(a.pixels[i], b.pixels[i]) > kMatchTolerance) ++n;
    return n;
}

// ---- resources of the process ----

// Live GDI objects of the process. Wine does not implement GetGuiResources
// (it answers 0); there the live entries of the process's handle table are
// counted, which GetObjectType finds by their 16-bit index.
int gdiObjects() {
    const DWORD n = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    if (n != 0) return (int)n;
    int count = 0;
    for (std::uintptr_t i = 1; i < 0x10000; ++i)
        if (GetObjectType(reinterpret_cast<HGDIOBJ>(i)) != 0) ++count;
    return count;
}

double privateMegabytes() {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                              sizeof counters))
        return 0.0;
    return (double)counters.PrivateUsage / (1024.0 * 1024.0);
}

// ---- mouse messages into the editor's window ----

LPARAM pointParam(int x, int y) { return MAKELPARAM((WORD)(short)x, (WORD)(short)y); }

void click(HWND w, int x, int y) {
    PostMessageA(w, WM_MOUSEMOVE, 0, pointParam(x, y));
    PostMessageA(w, WM_LBUTTONDOWN, MK_LBUTTON, pointParam(x, y));
    PostMessageA(w, WM_LBUTTONUP, 0, pointParam(x, y));
}

void drag(HWND w, int x, int y0, int y1) {
    PostMessageA(w, WM_LBUTTONDOWN, MK_LBUTTON, pointParam(x, y0));
    PostMessageA(w, WM_MOUSEMOVE, MK_LBUTTON, pointParam(x, (y0 + y1) / 2));
    PostMessageA(w, WM_MOUSEMOVE, MK_LBUTTON, pointParam(x, y1));
    PostMessageA(w, WM_LBUTTONUP, 0, pointParam(x, y1));
}

void wheel(HWND w, int x, int y, int delta) {
    POINT p{x, y};
    ClientToScreen(w, &p);
    PostMessageA(w, WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)(short)delta), pointParam(p.x, p.y));
}

// The centre of the fixed rack area bound to parameter index.
bool areaCentre(int index, int& x, int& y) {
    static ScreenArea areas[kAreaCount];
    initialAreas(areas);
    for (int i = kFirstFixedArea; i < kAreaCount && areas[i].kind != kAreaEnd; ++i) {
        if (areas[i].id == index && areas[i].width > 0) {
            x = areas[i].x + areas[i].width / 2;
            y = areas[i].y + areas[i].height / 2;
            return true;
        }
    }
    return false;
}

// The rack's areas with every slot laid out for the type it holds now.
void currentAreas(host::PluginHost& host, ScreenArea* areas) {
    initialAreas(areas);
    for (int s = 1; s <= kNumSlots; ++s)
        applyModuleLayout(areas, s, slotTypeFromValue(host.getParameter(slotParam(s, 0))));
}

// Puts the pointer over (x, y) of w, as the user's hand would before a
// message: the rack draws the dragged cable to where the pointer is.
void pointerTo(HWND w, int x, int y) {
    POINT p{x, y};
    ClientToScreen(w, &p);
    SetCursorPos(p.x, p.y);
}

// Pixels of (x, y, w, h) that are close to the colour (0xRRGGBB).
int pixelsNear(const Picture& p, int x, int y, int w, int h, std::uint32_t colour, int tolerance) {
    int n = 0;
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i)
            if (i >= 0 && j >= 0 && i < p.width && j < p.height && channelDistance(p.at(i, j), colour) <= tolerance)
                ++n;
    return n;
}

bool nearly(float a, float b) { return std::fabs(a - b) < 1e-4f; }

bool automated(const host::PluginHost& host, int index, float value) {
    for (const host::AutomationRecord& r : host.automationLog())
        if (r.index == index && nearly(r.value, value)) return true;
    return false;
}

// OUT.png with a suffix before the extension.
std::string variant(const std::string& out, const char* suffix) {
    std::string name = out;
    const std::size_t dot = name.rfind('.');
    name.insert(dot == std::string::npos ? name.size() : dot, suffix);
    return name;
}

// The summary line; the exit status is the number of failures.
int finish() {
    std::printf("%d failed\n", failures);
    return failures;
}

int usage(const char* message) {
    if (message) std::fprintf(stderr, "tessarine-wineditor: %s\n", message);
    std::fprintf(stderr,
                 "usage: tessarine-wineditor DLL OUT.png [--program N] [--seconds S] [--reopen N]\n"
                 "       tessarine-wineditor DLL OUT.png --zoom PERCENT | --dpi DPI\n");
    return 100;
}

// ---- the editor at a zoom ----

int pixelsFor(int units, int percent) { return (int)std::floor(units * percent / 100.0 + 0.5); }

// The step of the editor's sizes nearest to a percentage (halves up).
int nearestStep(double percent) {
    int best = 100;
    for (int step : {100, 125, 150, 175, 200})
        if (std::fabs(percent - step) <= std::fabs(percent - best)) best = step;
    return best;
}

// The library's settings file: its path with the extension replaced.
std::string settingsFile(const std::string& dll) {
    const std::size_t dot = dll.rfind('.');
    return (dot == std::string::npos ? dll : dll.substr(0, dot)) + ".ini";
}

// The client area of a top-level window made w x h pixels.
bool setClientSize(HWND window, int w, int h) {
    RECT r{0, 0, w, h};
    AdjustWindowRectEx(&r, (DWORD)GetWindowLongPtrA(window, GWL_STYLE), FALSE,
                       (DWORD)GetWindowLongPtrA(window, GWL_EXSTYLE));
    return SetWindowPos(window, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                        SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE) != 0;
}

// The picture taken back to one pixel per unit: the mean of the pixels of
// each unit (855 x 550).
Picture toUnits(const Picture& p, int percent) {
    Picture u;
    u.width = kEditorWidth;
    u.height = kEditorHeight;
    u.pixels.resize((std::size_t)u.width * u.height);
    for (int y = 0; y < u.height; ++y)
        for (int x = 0; x < u.width; ++x) {
            const int x0 = pixelsFor(x, percent), x1 = std::max(x0 + 1, pixelsFor(x + 1, percent));
            const int y0 = pixelsFor(y, percent), y1 = std::max(y0 + 1, pixelsFor(y + 1, percent));
            unsigned sum[3] = {0, 0, 0}, n = 0;
            for (int j = y0; j < y1 && j < p.height; ++j)
                for (int i = x0; i < x1 && i < p.width; ++i, ++n)
                    for (int c = 0; c < 3; ++c) sum[c] += (p.at(i, j) >> (8 * c)) & 0xFF;
            std::uint32_t v = 0xFF000000u;
            for (int c = 0; c < 3 && n; ++c) v |= (sum[c] / n) << (8 * c);
            u.pixels[(std::size_t)y * u.width + x] = v;
        }
    return u;
}

int zoomMain(const std::string& dll, const std::string& out, int zoom, int dpi) {
    char what[200];
    if (dpi > 0) {
        // A host that scales by itself sees the display's true dots per inch.
        using Aware = BOOL(WINAPI*)();
        if (HMODULE user = GetModuleHandleA("user32.dll"))
            if (auto f = reinterpret_cast<Aware>(reinterpret_cast<void*>(GetProcAddress(user, "SetProcessDPIAware"))))
                f();
    }
    const std::string settings = settingsFile(dll);
    if (zoom > 0) {
        FILE* f = std::fopen(settings.c_str(), "wb");
        const bool written = f && std::fprintf(f, "[editor]\r\nZoom=%d\r\n", zoom) > 0 && std::fclose(f) == 0;
        if (!written) {
            fail("the settings file beside the DLL", "cannot write %s", settings.c_str());
            return finish();
        }
    } else {
        DeleteFileA(settings.c_str());
    }
    const int z = zoom > 0 ? zoom : nearestStep(dpi * 100.0 / 96.0);
    const int w = pixelsFor(kEditorWidth, z), h = pixelsFor(kEditorHeight, z);

    Gdiplus::GdiplusStartupInput startup;
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartup(&token, &startup, nullptr);
    host::PluginHost host;
    const std::string error = host.load(dll);
    if (!error.empty()) {
        fail("load the plug-in through VSTPluginMain", "%s", error.c_str());
        return finish();
    }
    host.open();
    host.setSampleRate(44100.0);
    host.setBlockSize(512);
    host.resume();
    vst::ERect* rect = nullptr;
    host.dispatch(vst::effEditGetRect, 0, 0, &rect);
    const int rw = rect ? rect->right - rect->left : 0, rh = rect ? rect->bottom - rect->top : 0;
    if (zoom > 0)
        std::snprintf(what, sizeof what, "with Zoom=%d saved, effEditGetRect gives %d x %d", zoom, w, h);
    else
        std::snprintf(what, sizeof what, "at %d dots per inch and no zoom saved, effEditGetRect gives %d x %d (%d %%)",
                      dpi, w, h, z);
    check(rw == w && rh == h, what, "%d x %d", rw, rh);

    HWND hostWindow = makeHostWindow(w, h);
    if (!hostWindow) {
        fail("host window", "CreateWindowExA failed with error %lu", (unsigned long)GetLastError());
        return finish();
    }
    host.onSizeWindow([hostWindow](int width, int height) { return setClientSize(hostWindow, width, height); });
    pumpMessages();
    host.dispatch(vst::effEditOpen, 0, 0, hostWindow);
    HWND editor = firstChild(hostWindow);
    RECT client{};
    if (editor) GetClientRect(editor, &client);
    std::snprintf(what, sizeof what, "at %d %% the editor's window is %d x %d", z, w, h);
    check(editor && client.right == w && client.bottom == h, what, "%ld x %ld", client.right, client.bottom);
    if (!editor) {
        host.unload();
        return finish();
    }
    runFor(host, 400);
    Picture shot;
    const bool printed =
        capture(editor, true, shot) && savePng(shot, variant(out, ("-zoom" + std::to_string(z)).c_str()));
    Picture panel;
    if (!printed || !resourcePicture(dll, kPanelImage, panel)) {
        fail("the zoomed picture", "capture %s, panel image %s", printed ? "made" : "failed",
             panel.width ? "found" : "missing");
    } else {
        double matching = 0, drawn = 0;
        compareWithPanel(toUnits(shot, z), panel, matching, drawn);
        std::snprintf(what, sizeof what,
                      "at %d %% the picture, taken back to 100 %%, is the rack panel with controls and cables", z);
        check(matching >= 0.3 && drawn >= kMinDrawnShare, what,
              "%.1f %% of the units as in the panel image, %.1f %% clearly different", 100 * matching, 100 * drawn);
        Picture big;
        if (z == 200 && resourcePicture(dll, kPanelImage + 2000, big)) {
            compareWithPanel(shot, big, matching, drawn);
            check(matching >= kMinPanelShare && drawn >= kMinDrawnShare,
                  "at 200 % the picture is the double-size panel image pixel for pixel where nothing is drawn over it",
                  "%.1f %% of the pixels as in image %d", 100 * matching, kPanelImage + 2000);
        }
    }

    // Pointer messages in window pixels: a unit is z / 100 pixels.
    const int mono = host.findParameter("Mono"), glide = host.findParameter("Glide");
    int x = 0, y = 0;
    if (mono >= 0 && areaCentre(mono, x, y)) {
        const float before = host.getParameter(mono);
        click(editor, pixelsFor(x, z), pixelsFor(y, z));
        runFor(host, 60);
        std::snprintf(what, sizeof what, "at %d %% a posted click flips the Mono toggle", z);
        check(nearly(host.getParameter(mono), before >= 0.5f ? 0.0f : 1.0f), what, "%.3f before, %.3f after", before,
              host.getParameter(mono));
    }
    if (glide >= 0 && areaCentre(glide, x, y)) {
        host.setParameter(glide, 0.25f);
        drag(editor, pixelsFor(x, z), pixelsFor(y, z), pixelsFor(y, z) - pixelsFor(20, z));
        runFor(host, 60);
        std::snprintf(what, sizeof what, "at %d %% a drag of 20 units (%d pixels) up turns Glide by 0.2", z,
                      pixelsFor(20, z));
        check(nearly(host.getParameter(glide), 0.45f), what, "0.25 became %.4f", host.getParameter(glide));
    }

    // The name plate's menu: clicked open with the right button, then 100 %
    // clicked (the first item; the menu opens upward from the point).
    if (z != 100) {
        const int px = 700, py = 530;
        const int itemY = py - (5 + 5 * 15 + 5 + 2) + 5 + 7;
        pointerTo(editor, pixelsFor(px, z), pixelsFor(py, z));
        PostMessageA(editor, WM_RBUTTONDOWN, MK_RBUTTON, pointParam(pixelsFor(px, z), pixelsFor(py, z)));
        PostMessageA(editor, WM_RBUTTONUP, 0, pointParam(pixelsFor(px, z), pixelsFor(py, z)));
        runFor(host, 80);
        Picture menu;
        if (capture(editor, true, menu)) savePng(menu, variant(out, ("-zoom" + std::to_string(z) + "-menu").c_str()));
        pointerTo(editor, pixelsFor(px + 20, z), pixelsFor(itemY, z));
        PostMessageA(editor, WM_LBUTTONDOWN, MK_LBUTTON, pointParam(pixelsFor(px + 20, z), pixelsFor(itemY, z)));
        PostMessageA(editor, WM_LBUTTONUP, 0, pointParam(pixelsFor(px + 20, z), pixelsFor(itemY, z)));
        runFor(host, 200);
        const auto& sizes = host.sizeRequests();
        check(
            sizes.size() == 1 && sizes[0].width == kEditorWidth && sizes[0].height == kEditorHeight && sizes[0].granted,
            "100 % from the name plate's menu asks the host for 855 x 550", "%zu requests, the first %d x %d",
            sizes.size(), sizes.empty() ? 0 : sizes[0].width, sizes.empty() ? 0 : sizes[0].height);
        GetClientRect(editor, &client);
        host.dispatch(vst::effEditGetRect, 0, 0, &rect);
        check(client.right == kEditorWidth && client.bottom == kEditorHeight && rect &&
                  rect->right - rect->left == kEditorWidth,
              "the editor's window and rectangle follow to 855 x 550", "window %ld x %ld", client.right, client.bottom);
        if (mono >= 0 && areaCentre(mono, x, y)) {
            const float before = host.getParameter(mono);
            click(editor, x, y);
            runFor(host, 60);
            check(nearly(host.getParameter(mono), before >= 0.5f ? 0.0f : 1.0f),
                  "back at 100 % a posted click flips the Mono toggle", "%.3f before, %.3f after", before,
                  host.getParameter(mono));
        }
    }
    host.dispatch(vst::effEditClose);
    pumpMessages();
    DestroyWindow(hostWindow);
    host.unload();
    Gdiplus::GdiplusShutdown(token);
    return finish();
}

}  // namespace

int main(int argc, char** argv) {
    std::string dll, out;
    int program = 0, reopen = 50, zoom = 0, dpi = 0;
    double seconds = 1.0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--program" || a == "--seconds" || a == "--reopen" || a == "--zoom" || a == "--dpi") &&
            i + 1 < argc) {
            const char* v = argv[++i];
            if (a == "--program") program = std::atoi(v);
            if (a == "--seconds") seconds = std::atof(v);
            if (a == "--reopen") reopen = std::atoi(v);
            if (a == "--zoom") zoom = std::atoi(v);
            if (a == "--dpi") dpi = std::atoi(v);
        } else if (!a.empty() && a[0] == '-') {
            return usage(("unknown option " + a).c_str());
        } else if (dll.empty()) {
            dll = a;
        } else if (out.empty()) {
            out = a;
        } else {
            return usage("too many arguments");
        }
    }
    if (dll.empty() || out.empty()) return usage("want a DLL and an output file");
    if (zoom != 0 && zoom != 100 && zoom != 125 && zoom != 150 && zoom != 175 && zoom != 200)
        return usage("--zoom takes 100, 125, 150, 175 or 200");
    if (zoom > 0 || dpi > 0) return zoomMain(dll, out, zoom, dpi);
    const std::string screenOut = variant(out, "-screen");

    Gdiplus::GdiplusStartupInput startup;
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartup(&token, &startup, nullptr);

    // ---- the plug-in and its editor's rectangle ----
    host::PluginHost host;
    const std::string error = host.load(dll);
    if (!error.empty()) {
        fail("load the plug-in through VSTPluginMain", "%s", error.c_str());
        return finish();
    }
    pass("load the plug-in through VSTPluginMain");
    host.open();
    host.setSampleRate(44100.0);
    host.setBlockSize(512);
    host.setProgram(program);
    host.resume();
    check((host.effect()->flags & vst::effFlagsHasEditor) != 0, "the plug-in announces an editor", "flags 0x%x",
          (unsigned)host.effect()->flags);

    vst::ERect* rect = nullptr;
    const vst::IntPtr gotRect = host.dispatch(vst::effEditGetRect, 0, 0, &rect);
    const int width = rect ? rect->right - rect->left : 0, height = rect ? rect->bottom - rect->top : 0;
    check(gotRect == 1 && width == kEditorWidth && height == kEditorHeight, "effEditGetRect gives 855 x 550",
          "answer %d, %d x %d", (int)gotRect, width, height);

    HWND hostWindow = makeHostWindow(kEditorWidth, kEditorHeight);
    if (!hostWindow) {
        fail("host window", "CreateWindowExA failed with error %lu", (unsigned long)GetLastError());
        return finish();
    }
    pumpMessages();

    // ---- open, run, capture ----
    const int gdiBefore = gdiObjects();
    const vst::IntPtr opened = host.dispatch(vst::effEditOpen, 0, 0, hostWindow);
    HWND editor = firstChild(hostWindow);
    RECT client{};
    if (editor) GetClientRect(editor, &client);
    check(
        opened == 1 && childWindows(hostWindow) == 1 && client.right == kEditorWidth && client.bottom == kEditorHeight,
        "effEditOpen makes one 855 x 550 child window of the host's window",
        "answer %d, %d child windows, client %ld x %ld", (int)opened, childWindows(hostWindow), client.right,
        client.bottom);
    if (!editor) {
        host.unload();
        return finish();
    }

    runFor(host, 150);
    Picture early;
    capture(editor, true, early);
    runFor(host, (int)(seconds * 1000.0));
    Picture shot, screen;
    const bool printed = capture(editor, true, shot);
    const bool blitted = capture(editor, false, screen);
    check(printed && shot.width == kEditorWidth && shot.height == kEditorHeight && savePng(shot, out),
          "the editor's picture through PrintWindow saved as PNG", "capture %s, %d x %d, file %s",
          printed ? "made" : "failed", shot.width, shot.height, out.c_str());
    check(blitted && savePng(screen, screenOut), "the window's screen contents through BitBlt saved as PNG",
          "capture %s, file %s", blitted ? "made" : "failed", screenOut.c_str());

    Picture panel;
    if (!resourcePicture(dll, kPanelImage, panel)) {
        fail("the panel image from the DLL's resources", "PNG %d not found or not decoded", kPanelImage);
    } else {
        for (int k = 0; k < 2; ++k) {
            const Picture& p = k == 0 ? shot : screen;
            const char* what = k == 0 ? "PrintWindow" : "BitBlt";
            double matching = 0, drawn = 0;
            compareWithPanel(p, panel, matching, drawn);
            char name[160];
            std::snprintf(name, sizeof name, "%s picture: the rack panel with controls and cables over it", what);
            check(matching >= kMinPanelShare && drawn >= kMinDrawnShare, name,
                  "%.1f %% of the pixels as in the panel image, %.1f %% clearly different", 100 * matching,
                  100 * drawn);
        }
    }
    const int moved = differentPixels(early, shot);
    check(moved > 100, "the idle redraws change the picture (cables settle)",
          "%d pixels differ between 0.15 s and %.2f s", moved, seconds + 0.15);

    // ---- mouse messages ----
    const int mono = host.findParameter("Mono"), glide = host.findParameter("Glide"),
              bend = host.findParameter("BendRange");
    int x = 0, y = 0;
    if (mono >= 0 && areaCentre(mono, x, y)) {
        const float before = host.getParameter(mono);
        host.clearAutomationLog();
        click(editor, x, y);
        runFor(host, 60);
        const float after = host.getParameter(mono);
        const float want = before >= 0.5f ? 0.0f : 1.0f;
        check(nearly(after, want) && automated(host, mono, want), "a posted click flips the Mono toggle",
              "%.3f before, %.3f after, reported %s", before, after, automated(host, mono, want) ? "yes" : "no");
    } else {
        fail("a posted click flips the Mono toggle", "no Mono parameter or area");
    }
    if (glide >= 0 && areaCentre(glide, x, y)) {
        host.setParameter(glide, 0.25f);
        drag(editor, x, y, y - 20);
        runFor(host, 60);
        // 0.01 per pixel upward.
        const float after = host.getParameter(glide);
        check(nearly(after, 0.45f), "a posted drag 20 pixels up turns the Glide knob by 0.2", "0.25 became %.4f",
              after);
    } else {
        fail("a posted drag turns the Glide knob", "no Glide parameter or area");
    }
    if (bend >= 0 && areaCentre(bend, x, y)) {
        host.setParameter(bend, 0.5f);
        wheel(editor, x, y, 2 * WHEEL_DELTA);
        runFor(host, 60);
        // 0.1 per notch.
        const float after = host.getParameter(bend);
        check(nearly(after, 0.7f), "two wheel notches turn the BendRange knob by 0.2", "0.5 became %.4f", after);
    } else {
        fail("the wheel turns the BendRange knob", "no BendRange parameter or area");
    }

    // A middle press on a knob shows its readout: a dark box with the value
    // in yellow text above the knob.
    if (glide >= 0 && areaCentre(glide, x, y)) {
        PostMessageA(editor, WM_MBUTTONDOWN, MK_MBUTTON, pointParam(x, y));
        PostMessageA(editor, WM_MBUTTONUP, 0, pointParam(x, y));
        runFor(host, 100);
        Picture readout;
        const bool got = capture(editor, true, readout) && savePng(readout, variant(out, "-readout"));
        // The box: 80 x 20 centred over the knob, its bottom at the knob's top.
        int yellow = 0;
        const int bx = x - kReadoutWidth / 2, by = y - kKnobSize / 2 - kReadoutHeight;
        for (int j = by; got && j < by + kReadoutHeight; ++j) {
            for (int i = bx; i < bx + kReadoutWidth; ++i) {
                const std::uint32_t p = readout.at(i, j);
                if (((p >> 16) & 0xFF) > 180 && ((p >> 8) & 0xFF) > 180 && (p & 0xFF) < 90) ++yellow;
            }
        }
        check(got && yellow >= 20, "a middle press on a knob shows its readout in yellow text",
              "capture %s, %d yellow pixels in the box", got ? "made" : "failed", yellow);
    }

    // MIDI learn from the knob's own menu (a right press, a move onto the
    // item, the release): "Learn MIDI CC", then a CC 74 moves the knob;
    // "Forget CC 74" (the second item now) lets it go again.
    if (glide >= 0 && areaCentre(glide, x, y)) {
        // The menu of n items opens with its top left corner at the press,
        // upward where it would leave the editor at the bottom.
        auto choose = [&](int item, int n) {
            const int height = 5 + 15 * n + 5 + 2;
            const int top = y + height > kEditorHeight ? y - height : y;
            const int iy = top + 5 + 15 * item + 7;
            PostMessageA(editor, WM_RBUTTONDOWN, MK_RBUTTON, pointParam(x, y));
            PostMessageA(editor, WM_MOUSEMOVE, MK_RBUTTON, pointParam(x + 30, iy));
            PostMessageA(editor, WM_RBUTTONUP, 0, pointParam(x + 30, iy));
            runFor(host, 100);
        };
        auto controlChange = [&](int value) {
            host.sendMidi({{0, {0xB0, 74, (std::uint8_t)value}}});
            host.process(host.blockSize());
        };
        host.setParameter(glide, 0.25f);
        choose(0, 2);
        controlChange(127);
        const float learned = host.getParameter(glide);
        choose(1, 3);
        controlChange(0);
        const float forgotten = host.getParameter(glide);
        check(nearly(learned, 1.0f) && nearly(forgotten, 1.0f), "Glide learns CC 74 from its menu and forgets it",
              "%.3f after CC 74 at 127, %.3f after forgetting and CC 74 at 0", learned, forgotten);
    }

    // The type menu of an empty slot: pressed on the title's arrow, the
    // pointer over the third item (VCA), released there.
    {
        int empty = 0;
        for (int slot = kNumSlots; slot >= 1; --slot)
            if (slotTypeFromValue(host.getParameter(slotParam(slot, 0))) == 0) empty = slot;
        Picture menu;
        if (empty == 0 || !resourcePicture(dll, kTypeMenuImage, menu)) {
            fail("the type menu of an empty slot", "no empty slot, or image %d not found", kTypeMenuImage);
        } else {
            const int left = kRackLeft + kSlotColumnWidth * (empty - 1);
            const int item = 3;
            const int mx = left + 20, my = kMenuItemsY + kMenuItemHeight * (item - 1) + 3;
            pointerTo(editor, left + 65, 10);
            PostMessageA(editor, WM_LBUTTONDOWN, MK_LBUTTON, pointParam(left + 65, 10));
            pointerTo(editor, mx, my);
            PostMessageA(editor, WM_MOUSEMOVE, MK_LBUTTON, pointParam(mx, my));
            runFor(host, 100);
            Picture open;
            if (capture(editor, true, open)) savePng(open, variant(out, "-menu"));
            // The opaque pixels of the menu's frame for that item, at
            // (75 s - 60, 30).
            const int fx = kSlotColumnWidth * empty - 60, fy = kMenuY, fh = menu.height / kTypeMenuFrames;
            int opaque = 0, same = 0;
            for (int j = 0; j < fh; ++j) {
                for (int i = 0; i < menu.width; ++i) {
                    const std::uint32_t m = menu.at(i, item * fh + j);
                    if ((m >> 24) != 0xFF) continue;
                    ++opaque;
                    if (channelDistance(open.at(fx + i, fy + j), m) <= kMatchTolerance) ++same;
                }
            }
            check(opaque > 0 && same >= opaque * 95 / 100, "the type menu shows with the pointed item highlighted",
                  "%d of %d opaque menu pixels as in image %d frame %d", same, opaque, kTypeMenuImage, item);
            PostMessageA(editor, WM_LBUTTONUP, 0, pointParam(mx, my));
            runFor(host, 60);
            const float type = host.getParameter(slotParam(empty, 0));
            check(nearly(type, item / 100.0f), "releasing over an item creates that module", "slot %d type value %.4f",
                  empty, type);
        }
    }

    // A cable pulled from an output jack of slot 1 onto an input jack of
    // slot 2: a green circle marks the valid target while dragging, a red
    // cross an invalid one; the release plugs the input to that output.
    {
        static ScreenArea areas[kAreaCount];
        currentAreas(host, areas);
        int from = -1, to = -1;
        for (int i = 0; i < kFirstFixedArea; ++i) {
            const ScreenArea& a = areas[i];
            if (a.width < 1) continue;
            if (from < 0 && a.kind == kAreaOutput && a.slot == 1) from = i;
            if (to < 0 && a.kind == kAreaInput && a.slot == 2) to = i;
        }
        if (from < 0 || to < 0) {
            fail("patching a cable", "slot 1 has no output or slot 2 no input");
        } else {
            const ScreenArea& o = areas[from];
            const ScreenArea& in = areas[to];
            const int ox = o.x + 7, oy = o.y + 7, ix = in.x + 7, iy = in.y + 7;
            pointerTo(editor, ox, oy);
            PostMessageA(editor, WM_LBUTTONDOWN, MK_LBUTTON, pointParam(ox, oy));
            pointerTo(editor, ix, iy);
            PostMessageA(editor, WM_MOUSEMOVE, MK_LBUTTON, pointParam(ix, iy));
            runFor(host, 100);
            Picture dragging;
            if (capture(editor, true, dragging)) savePng(dragging, variant(out, "-cable"));
            const int green = pixelsNear(dragging, ix - 12, iy - 12, 25, 25, kValidMarkColour, 40);
            check(green >= 12, "dragging a cable over an input shows the green circle",
                  "%d green pixels around (%d, %d)", green, ix, iy);
            // Back over the output it started from: not a target, a red
            // cross.
            pointerTo(editor, ox, oy);
            PostMessageA(editor, WM_MOUSEMOVE, MK_LBUTTON, pointParam(ox, oy));
            runFor(host, 100);
            Picture invalid;
            capture(editor, true, invalid);
            const int red = pixelsNear(invalid, ox - 12, oy - 12, 25, 25, kInvalidMarkColour, 40);
            check(red >= 12, "dragging a cable over an output shows the red cross", "%d red pixels around (%d, %d)",
                  red, ox, oy);
            pointerTo(editor, ix, iy);
            PostMessageA(editor, WM_MOUSEMOVE, MK_LBUTTON, pointParam(ix, iy));
            runFor(host, 60);
            PostMessageA(editor, WM_LBUTTONUP, 0, pointParam(ix, iy));
            runFor(host, 60);
            const float plugged = host.getParameter(in.id);
            const float want = (float)(o.id - kOutputIdBase) / 100.0f;
            check(nearly(plugged, want), "releasing on the input plugs it to the output",
                  "parameter %d is %.4f, want %.4f", in.id, plugged, want);
        }
    }

    // ---- closing and reopening ----
    int pen[3] = {};
    {
        // The GDI object count must see objects come and go.
        const int a = gdiObjects();
        HGDIOBJ made[3];
        for (HGDIOBJ& m : made) m = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
        const int b = gdiObjects();
        for (HGDIOBJ m : made) DeleteObject(m);
        const int c = gdiObjects();
        pen[0] = a;
        pen[1] = b;
        pen[2] = c;
    }
    check(pen[1] - pen[0] == 3 && pen[2] == pen[0], "GDI objects can be counted",
          "%d, then %d with three pens, %d without", pen[0], pen[1], pen[2]);

    host.dispatch(vst::effEditClose);
    pumpMessages();
    const int gdiFirstClose = gdiObjects();
    const double memoryFirstClose = privateMegabytes();
    int badOpen = 0, badClose = 0;
    for (int i = 0; i < reopen; ++i) {
        if (host.dispatch(vst::effEditOpen, 0, 0, hostWindow) != 1 || childWindows(hostWindow) != 1) ++badOpen;
        if (HWND w = firstChild(hostWindow)) {
            // A right press on a knob leaves its readout shown: the text is
            // drawn too.
            if (glide >= 0 && areaCentre(glide, x, y)) {
                PostMessageA(w, WM_RBUTTONDOWN, MK_RBUTTON, pointParam(x, y));
                PostMessageA(w, WM_RBUTTONUP, 0, pointParam(x, y));
            }
        }
        runFor(host, 100);
        host.dispatch(vst::effEditClose);
        pumpMessages();
        if (childWindows(hostWindow) != 0) ++badClose;
    }
    check(badOpen == 0 && badClose == 0, "close and reopen: one child window while open, none after close",
          "%d of %d openings and %d closings wrong", badOpen, reopen, badClose);
    const int gdiLastClose = gdiObjects();
    const double memoryLastClose = privateMegabytes();
    // Compared from the first closing on: the window system keeps a few
    // contexts and regions of its own (its cache of window contexts) from
    // the first opening.
    char counts[160];
    std::snprintf(counts, sizeof counts, "close and reopen: GDI objects do not grow (%d, %d after %d more)",
                  gdiFirstClose, gdiLastClose, reopen);
    check(gdiLastClose <= gdiFirstClose, counts,
          "%d before the first opening, %d after the first closing, %d after %d more", gdiBefore, gdiFirstClose,
          gdiLastClose, reopen);
    check(memoryLastClose - memoryFirstClose < kMemoryGrowthLimitMb, "close and reopen: memory does not grow",
          "%.1f MB private after the first closing, %.1f MB after %d more", memoryFirstClose, memoryLastClose, reopen);

    // ---- the host window goes first ----
    host.dispatch(vst::effEditOpen, 0, 0, hostWindow);
    runFor(host, 50);
    DestroyWindow(hostWindow);
    pumpMessages();
    for (int i = 0; i < 5; ++i) host.dispatch(vst::effEditIdle);
    host.dispatch(vst::effEditClose);
    HWND second = makeHostWindow(kEditorWidth, kEditorHeight);
    const vst::IntPtr again = second ? host.dispatch(vst::effEditOpen, 0, 0, second) : 0;
    runFor(host, 50);
    check(again == 1 && childWindows(second) == 1,
          "after a host destroyed its window before closing the editor, the editor opens again",
          "answer %d, %d child windows", (int)again, second ? childWindows(second) : -1);
    host.dispatch(vst::effEditClose);
    if (second) DestroyWindow(second);
    pumpMessages();

    host.unload();
    Gdiplus::GdiplusShutdown(token);
    return finish();
}
