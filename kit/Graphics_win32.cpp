// The drawing services on Windows: images are GDI+ bitmaps (32 bits per
// pixel, straight alpha), decoded from PNG bytes through a memory stream;
// surfaces are top-down 32-bit DIB sections with premultiplied alpha,
// selected into memory contexts. Block copies are BitBlt, blends of one
// surface onto another AlphaBlend, and everything GDI+ draws onto a surface
// (pictures, strokes, text, filled rectangles) goes through a GDI+ bitmap
// over the same pixels, so that GDI+ composites with their alpha. GDI+ is
// used through its flat interface.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cstring>
#include <vector>

#include "kit/Graphics.h"

namespace gfx {

namespace {

namespace gp = Gdiplus::DllExports;
using Gdiplus::GpBitmap;
using Gdiplus::GpGraphics;
using Gdiplus::Ok;

// Clips a part of a source (sw x sh) that goes to (dx, dy) of a target
// (tw x th) to what both have. False when nothing is left.
bool clipPart(int sw, int sh, int tw, int th, int& sx, int& sy, int& w, int& h, int& dx, int& dy) {
    if (sx < 0) { w += sx; dx -= sx; sx = 0; }
    if (sy < 0) { h += sy; dy -= sy; sy = 0; }
    if (dx < 0) { w += dx; sx -= dx; dx = 0; }
    if (dy < 0) { h += dy; sy -= dy; dy = 0; }
    if (w > sw - sx) w = sw - sx;
    if (h > sh - sy) h = sh - sy;
    if (w > tw - dx) w = tw - dx;
    if (h > th - dy) h = th - dy;
    return w > 0 && h > 0;
}

Gdiplus::ARGB argb(Colour c) {
    return ((Gdiplus::ARGB)(c.a & 0xFF) << 24) | ((Gdiplus::ARGB)(c.r & 0xFF) << 16) |
           ((Gdiplus::ARGB)(c.g & 0xFF) << 8) | (Gdiplus::ARGB)(c.b & 0xFF);
}

// A pen of the strokes: round start and end caps, flat dash caps. Deleted
// with the object.
class Pen {
public:
    Pen(Colour colour, double width) {
        if (gp::GdipCreatePen1(argb(colour), (Gdiplus::REAL)width, Gdiplus::UnitPixel, &pen_) != Ok) {
            pen_ = nullptr;
            return;
        }
        gp::GdipSetPenStartCap(pen_, Gdiplus::LineCapRound);
        gp::GdipSetPenEndCap(pen_, Gdiplus::LineCapRound);
        gp::GdipSetPenDashCap197819(pen_, Gdiplus::DashCapFlat);
        gp::GdipSetPenLineJoin(pen_, Gdiplus::LineJoinRound);
    }
    ~Pen() {
        if (pen_) gp::GdipDeletePen(pen_);
    }
    Pen(const Pen&) = delete;
    Pen& operator=(const Pen&) = delete;
    Gdiplus::GpPen* get() const { return pen_; }

private:
    Gdiplus::GpPen* pen_ = nullptr;
};

class Brush {
public:
    explicit Brush(Colour colour) {
        if (gp::GdipCreateSolidFill(argb(colour), &brush_) != Ok) brush_ = nullptr;
    }
    ~Brush() {
        if (brush_) gp::GdipDeleteBrush(brush_);
    }
    Brush(const Brush&) = delete;
    Brush& operator=(const Brush&) = delete;
    Gdiplus::GpBrush* get() const { return brush_; }

private:
    Gdiplus::GpSolidFill* brush_ = nullptr;
};

// The class id of GDI+'s PNG encoder.
bool pngEncoder(CLSID& clsid) {
    UINT count = 0, bytes = 0;
    if (gp::GdipGetImageEncodersSize(&count, &bytes) != Ok || bytes == 0) return false;
    std::vector<unsigned char> buffer(bytes);
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    if (gp::GdipGetImageEncoders(count, bytes, codecs) != Ok) return false;
    for (UINT i = 0; i < count; ++i) {
        if (codecs[i].MimeType && std::wcscmp(codecs[i].MimeType, L"image/png") == 0) {
            clsid = codecs[i].Clsid;
            return true;
        }
    }
    return false;
}

constexpr int kPixelsPerInch = 96;
constexpr int kPointsPerInch = 72;

}  // namespace

// ---------------------------------------------------------------- images

// The picture's pixels premultiplied, rows from the top: plain copies of the
// picture into a surface are row copies from here (the frame's background
// is copied whole at every redraw).
struct Image::Cache {
    std::vector<std::uint32_t> premultiplied;
};

Image::Image(NativeImage native, int width, int height) : native_(native), width_(width), height_(height) {}

std::unique_ptr<Image> Image::decodePng(const unsigned char* data, std::size_t size) {
    if (!data || size == 0) return nullptr;
    // The stream reads a movable global block holding a copy of the bytes;
    // the block outlives the stream and is freed here.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!block) return nullptr;
    void* locked = GlobalLock(block);
    if (!locked) {
        GlobalFree(block);
        return nullptr;
    }
    std::memcpy(locked, data, size);
    GlobalUnlock(block);
    IStream* stream = nullptr;
    if (CreateStreamOnHGlobal(block, FALSE, &stream) != S_OK || !stream) {
        GlobalFree(block);
        return nullptr;
    }
    GpBitmap* clone = nullptr;
    UINT w = 0, h = 0;
    GpBitmap* decoded = nullptr;
    if (gp::GdipCreateBitmapFromStream(stream, &decoded) == Ok && decoded) {
        gp::GdipGetImageWidth(decoded, &w);
        gp::GdipGetImageHeight(decoded, &h);
        // A copy of its own in one pixel format, independent of the stream.
        if (gp::GdipCloneBitmapAreaI(0, 0, (INT)w, (INT)h, PixelFormat32bppARGB, decoded, &clone) != Ok)
            clone = nullptr;
        gp::GdipDisposeImage(decoded);
    }
    stream->Release();
    GlobalFree(block);
    if (!clone) return nullptr;
    return std::unique_ptr<Image>(new Image(clone, (int)w, (int)h));
}

std::unique_ptr<Image> Image::blank(int width, int height) {
    GpBitmap* bitmap = nullptr;
    if (gp::GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppARGB, nullptr, &bitmap) != Ok) return nullptr;
    GpGraphics* g = nullptr;
    if (gp::GdipGetImageGraphicsContext(bitmap, &g) == Ok) {
        gp::GdipGraphicsClear(g, 0);
        gp::GdipDeleteGraphics(g);
    }
    return std::unique_ptr<Image>(new Image(bitmap, width, height));
}

Image::~Image() {
    if (native_) gp::GdipDisposeImage(native_);
}

// ---------------------------------------------------------------- surfaces

struct Surface::Impl {
    HDC dc = nullptr;
    HBITMAP dib = nullptr;
    HGDIOBJ previous = nullptr;  // selected before the DIB, restored at release
    std::uint8_t* bits = nullptr;
    int width = 0, height = 0;
    // GDI+ drawing on the same pixels, made at its first use.
    GpBitmap* pixels = nullptr;
    GpGraphics* graphics = nullptr;

    bool make(int w, int h) {
        if (w <= 0 || h <= 0) return false;
        dc = CreateCompatibleDC(nullptr);
        if (!dc) return false;
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = -h;  // rows from the top
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        info.bmiHeader.biSizeImage = (DWORD)(w * h * 4);
        void* memory = nullptr;
        dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &memory, nullptr, 0);
        if (!dib || !memory) {
            if (dib) DeleteObject(dib);
            dib = nullptr;
            DeleteDC(dc);
            dc = nullptr;
            return false;
        }
        bits = static_cast<std::uint8_t*>(memory);
        std::memset(bits, 0, (std::size_t)w * (std::size_t)h * 4);
        previous = SelectObject(dc, dib);
        width = w;
        height = h;
        return true;
    }

    ~Impl() {
        if (graphics) gp::GdipDeleteGraphics(graphics);
        if (pixels) gp::GdipDisposeImage(pixels);
        if (dc) {
            SelectObject(dc, previous);
            DeleteDC(dc);
        }
        if (dib) DeleteObject(dib);
    }

    // Before GDI reads or writes the pixels: whatever GDI+ drew is there.
    void forGdi() {
        if (graphics) gp::GdipFlush(graphics, Gdiplus::FlushIntentionSync);
    }
    // Before GDI+ or the caller touch the pixels: whatever GDI drew is there.
    void forMemory() {
        GdiFlush();
        forGdi();
    }
    // GDI+ drawing on the pixels (null for an empty surface).
    GpGraphics* draw(Gdiplus::CompositingMode mode) {
        if (!bits) return nullptr;
        GdiFlush();
        if (!graphics) {
            if (gp::GdipCreateBitmapFromScan0(width, height, width * 4, PixelFormat32bppPARGB, bits, &pixels) != Ok) {
                pixels = nullptr;
                return nullptr;
            }
            if (gp::GdipGetImageGraphicsContext(pixels, &graphics) != Ok) {
                graphics = nullptr;
                return nullptr;
            }
            // Pixel centres at half-integer positions: integer coordinates
            // lie on pixel edges, so pictures are copied pixel for pixel and
            // rectangles cover whole pixels.
            gp::GdipSetPixelOffsetMode(graphics, Gdiplus::PixelOffsetModeHalf);
            gp::GdipSetInterpolationMode(graphics, Gdiplus::InterpolationModeNearestNeighbor);
            gp::GdipSetSmoothingMode(graphics, Gdiplus::SmoothingModeAntiAlias);
            gp::GdipSetTextRenderingHint(graphics, Gdiplus::TextRenderingHintAntiAlias);
            gp::GdipSetPageUnit(graphics, Gdiplus::UnitPixel);
        }
        gp::GdipSetCompositingMode(graphics, mode);
        return graphics;
    }
};

Surface::Surface(int width, int height) : impl_(std::make_unique<Impl>()) {
    if (impl_->make(width, height)) {
        width_ = width;
        height_ = height;
    }
}

Surface::Surface(const Image* image) : impl_(std::make_unique<Impl>()) {
    if (!image || !impl_->make(image->width(), image->height())) return;
    width_ = image->width();
    height_ = image->height();
    // The picture's pixels premultiplied, row by row into the DIB.
    Gdiplus::BitmapData data{};
    const Gdiplus::Rect all(0, 0, width_, height_);
    if (gp::GdipBitmapLockBits(image->native(), &all, Gdiplus::ImageLockModeRead, PixelFormat32bppPARGB, &data) != Ok)
        return;
    const auto* from = static_cast<const std::uint8_t*>(data.Scan0);
    for (int y = 0; y < height_; ++y)
        std::memcpy(impl_->bits + (std::size_t)y * (std::size_t)width_ * 4, from + (std::ptrdiff_t)y * data.Stride,
                    (std::size_t)width_ * 4);
    gp::GdipBitmapUnlockBits(image->native(), &data);
}

Surface::~Surface() = default;

NativeSurface Surface::native() const {
    impl_->forGdi();
    return impl_->dc;
}

void Surface::clear() {
    if (!impl_->bits) return;
    impl_->forMemory();
    std::memset(impl_->bits, 0, (std::size_t)width_ * (std::size_t)height_ * 4);
}

void Surface::copy(const Surface& source, int sx, int sy, int w, int h, int dx, int dy) {
    if (!impl_->dc || !source.impl_->dc) return;
    if (!clipPart(source.width_, source.height_, width_, height_, sx, sy, w, h, dx, dy)) return;
    impl_->forGdi();
    source.impl_->forGdi();
    BitBlt(impl_->dc, dx, dy, w, h, source.impl_->dc, sx, sy, SRCCOPY);
}

void Surface::blend(const Surface& source, int sx, int sy, int w, int h, int dx, int dy) {
    if (!impl_->dc || !source.impl_->dc) return;
    if (!clipPart(source.width_, source.height_, width_, height_, sx, sy, w, h, dx, dy)) return;
    impl_->forGdi();
    source.impl_->forGdi();
    BLENDFUNCTION blend{};
    blend.BlendOp = AC_SRC_OVER;
    blend.BlendFlags = 0;
    blend.SourceConstantAlpha = 255;
    blend.AlphaFormat = AC_SRC_ALPHA;
    AlphaBlend(impl_->dc, dx, dy, w, h, source.impl_->dc, sx, sy, w, h, blend);
}

void Surface::copy(const Image& source, int sx, int sy, int w, int h, int dx, int dy) {
    if (!impl_->bits || !clipPart(source.width(), source.height(), width_, height_, sx, sy, w, h, dx, dy)) return;
    if (!source.cache_) {
        auto cache = std::make_unique<Image::Cache>();
        Gdiplus::BitmapData data{};
        const Gdiplus::Rect all(0, 0, source.width(), source.height());
        if (gp::GdipBitmapLockBits(source.native(), &all, Gdiplus::ImageLockModeRead, PixelFormat32bppPARGB, &data) !=
            Ok)
            return;
        cache->premultiplied.resize((std::size_t)source.width() * (std::size_t)source.height());
        for (int y = 0; y < source.height(); ++y)
            std::memcpy(&cache->premultiplied[(std::size_t)y * (std::size_t)source.width()],
                        static_cast<const std::uint8_t*>(data.Scan0) + (std::ptrdiff_t)y * data.Stride,
                        (std::size_t)source.width() * 4);
        gp::GdipBitmapUnlockBits(source.native(), &data);
        source.cache_ = std::move(cache);
    }
    impl_->forMemory();
    const std::uint32_t* from = source.cache_->premultiplied.data();
    for (int y = 0; y < h; ++y)
        std::memcpy(impl_->bits + ((std::size_t)(dy + y) * (std::size_t)width_ + (std::size_t)dx) * 4,
                    from + (std::size_t)(sy + y) * (std::size_t)source.width() + (std::size_t)sx, (std::size_t)w * 4);
}

void Surface::blend(const Image& source, int sx, int sy, int w, int h, int dx, int dy) {
    if (!clipPart(source.width(), source.height(), width_, height_, sx, sy, w, h, dx, dy)) return;
    if (GpGraphics* g = impl_->draw(Gdiplus::CompositingModeSourceOver))
        gp::GdipDrawImageRectRectI(g, source.native(), dx, dy, w, h, sx, sy, w, h, Gdiplus::UnitPixel, nullptr,
                                   nullptr, nullptr);
}

void Surface::fillRect(int x, int y, int w, int h, Colour colour) {
    if (w <= 0 || h <= 0) return;
    if (GpGraphics* g = impl_->draw(Gdiplus::CompositingModeSourceOver)) {
        Brush brush(colour);
        if (brush.get()) gp::GdipFillRectangleI(g, brush.get(), x, y, w, h);
    }
}

void Surface::strokeBezier(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3,
                           double width, Colour colour) {
    if (GpGraphics* g = impl_->draw(Gdiplus::CompositingModeSourceOver)) {
        Pen pen(colour, width);
        if (pen.get())
            gp::GdipDrawBezier(g, pen.get(), (Gdiplus::REAL)x0, (Gdiplus::REAL)y0, (Gdiplus::REAL)x1,
                               (Gdiplus::REAL)y1, (Gdiplus::REAL)x2, (Gdiplus::REAL)y2, (Gdiplus::REAL)x3,
                               (Gdiplus::REAL)y3);
    }
}

void Surface::strokeEllipse(double x, double y, double w, double h, double width, Colour colour) {
    if (GpGraphics* g = impl_->draw(Gdiplus::CompositingModeSourceOver)) {
        Pen pen(colour, width);
        if (pen.get())
            gp::GdipDrawEllipse(g, pen.get(), (Gdiplus::REAL)x, (Gdiplus::REAL)y, (Gdiplus::REAL)w,
                                (Gdiplus::REAL)h);
    }
}

void Surface::strokeLines(const double* segments, int count, double width, Colour colour) {
    if (count <= 0) return;
    GpGraphics* g = impl_->draw(Gdiplus::CompositingModeSourceOver);
    if (!g) return;
    // One path of separate figures, stroked once.
    Gdiplus::GpPath* path = nullptr;
    if (gp::GdipCreatePath(Gdiplus::FillModeAlternate, &path) != Ok) return;
    for (int i = 0; i < count; ++i) {
        const double* s = segments + 4 * i;
        gp::GdipStartPathFigure(path);
        gp::GdipAddPathLine(path, (Gdiplus::REAL)s[0], (Gdiplus::REAL)s[1], (Gdiplus::REAL)s[2], (Gdiplus::REAL)s[3]);
    }
    Pen pen(colour, width);
    if (pen.get()) gp::GdipDrawPath(g, pen.get(), path);
    gp::GdipDeletePath(path);
}

void Surface::drawText(const wchar_t* text, int x, int y, int w, int h, const char* family, double points,
                       Colour colour) {
    if (!text || !text[0] || w <= 0 || h <= 0) return;
    GpGraphics* g = impl_->draw(Gdiplus::CompositingModeSourceOver);
    if (!g) return;
    wchar_t name[LF_FACESIZE] = {};
    MultiByteToWideChar(CP_ACP, 0, family ? family : "", -1, name, LF_FACESIZE - 1);
    // The family, else the generic sans-serif face.
    Gdiplus::GpFontFamily* face = nullptr;
    if (gp::GdipCreateFontFamilyFromName(name, nullptr, &face) != Ok) face = nullptr;
    if (!face && gp::GdipGetGenericFontFamilySansSerif(&face) != Ok) face = nullptr;
    Gdiplus::GpFont* font = nullptr;
    if (face) {
        if (gp::GdipCreateFont(face, (Gdiplus::REAL)points, Gdiplus::FontStyleRegular, Gdiplus::UnitPoint, &font) != Ok)
            font = nullptr;
    }
    if (!font) {
        // Neither is installed: the face of the system's user-interface font
        // at the same size.
        LOGFONTW lf{};
        GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
        lf.lfHeight = -MulDiv((int)(points + 0.5), kPixelsPerInch, kPointsPerInch);
        lf.lfWidth = 0;
        lf.lfWeight = FW_NORMAL;
        if (gp::GdipCreateFontFromLogfontW(impl_->dc, &lf, &font) != Ok) font = nullptr;
    }
    Gdiplus::GpStringFormat* format = nullptr;
    if (font && gp::GdipCreateStringFormat(0, LANG_NEUTRAL, &format) == Ok) {
        gp::GdipSetStringFormatAlign(format, Gdiplus::StringAlignmentCenter);
        gp::GdipSetStringFormatLineAlign(format, Gdiplus::StringAlignmentCenter);
        Brush brush(colour);
        const Gdiplus::RectF box((Gdiplus::REAL)x, (Gdiplus::REAL)y, (Gdiplus::REAL)w, (Gdiplus::REAL)h);
        gp::GdipSetClipRect(g, box.X, box.Y, box.Width, box.Height, Gdiplus::CombineModeReplace);
        if (brush.get()) gp::GdipDrawString(g, text, -1, font, &box, format, brush.get());
        gp::GdipResetClip(g);
        gp::GdipDeleteStringFormat(format);
    }
    if (font) gp::GdipDeleteFont(font);
    if (face) gp::GdipDeleteFontFamily(face);
}

Surface::Pixels::Pixels(Surface& surface) : surface_(surface) {
    surface.impl_->forMemory();
    data_ = surface.impl_->bits;
    stride_ = surface.width_ * 4;
}

Surface::Pixels::~Pixels() = default;

bool Surface::writePng(const char* path) const {
    if (!impl_->bits || !path) return false;
    CLSID png{};
    if (!pngEncoder(png)) return false;
    wchar_t wide[MAX_PATH] = {};
    if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH) == 0) return false;
    impl_->forMemory();
    GpBitmap* pixels = nullptr;
    if (gp::GdipCreateBitmapFromScan0(width_, height_, width_ * 4, PixelFormat32bppPARGB, impl_->bits, &pixels) != Ok)
        return false;
    const bool saved = gp::GdipSaveImageToFile(pixels, wide, &png, nullptr) == Ok;
    gp::GdipDisposeImage(pixels);
    return saved;
}

// ---------------------------------------------------------------- sessions

ComponentSession::ComponentSession() {
    // S_FALSE (already started on this thread) is counted too.
    started_ = SUCCEEDED(OleInitialize(nullptr));
}

ComponentSession::~ComponentSession() {
    if (started_) OleUninitialize();
}

GraphicsSession::GraphicsSession() {
    // Version 1, no debug callback, with GDI+'s background thread and the
    // external codecs.
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) == Ok) token_ = (std::uintptr_t)token;
}

GraphicsSession::~GraphicsSession() {
    if (token_) Gdiplus::GdiplusShutdown((ULONG_PTR)token_);
}

}  // namespace gfx
