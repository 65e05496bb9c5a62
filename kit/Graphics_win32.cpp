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

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "kit/Graphics.h"

namespace gfx {

namespace {

namespace gp = Gdiplus::DllExports;
using Gdiplus::GpBitmap;
using Gdiplus::GpGraphics;
using Gdiplus::Ok;

bool isWhole(double v) { return std::fabs(v - std::round(v)) < 1e-9; }

// How a copy or blend of (sx, sy, w, h) at (dx, dy) (units) between a source
// and a target of the given scales and pixel sizes goes: the target pixels
// it paints (within the clip, when there is one), and either a whole-pixel
// offset from target to source pixels (same scale, positions apart by whole
// pixels) or the part of the source to resample, with the target pixels the
// whole part covers. False when nothing is painted.
struct Plan {
    int x0, y0, x1, y1;  // target pixels painted
    bool exact;
    int kx, ky;              // exact: source pixel = target pixel + k
    int px, py, pw, ph;      // resampled: the source part in pixels
    int fx0, fy0, fx1, fy1;  // resampled: the target pixels of the whole part
};

bool makePlan(double st, int targetW, int targetH, double ss, int unitsW, int unitsH, int sourceW, int sourceH, int sx,
              int sy, int w, int h, int dx, int dy, const Rect* clip, Plan& p) {
    if (sx < 0) {
        w += sx;
        dx -= sx;
        sx = 0;
    }
    if (sy < 0) {
        h += sy;
        dy -= sy;
        sy = 0;
    }
    if (w > unitsW - sx) w = unitsW - sx;
    if (h > unitsH - sy) h = unitsH - sy;
    if (w <= 0 || h <= 0) return false;
    p.fx0 = pixelsFor(dx, st), p.fx1 = pixelsFor(dx + w, st);
    p.fy0 = pixelsFor(dy, st), p.fy1 = pixelsFor(dy + h, st);
    p.x0 = std::max(p.fx0, 0), p.x1 = std::min(p.fx1, targetW);
    p.y0 = std::max(p.fy0, 0), p.y1 = std::min(p.fy1, targetH);
    if (clip) {
        p.x0 = std::max(p.x0, pixelsFor(clip->x, st));
        p.x1 = std::min(p.x1, pixelsFor(clip->x + clip->w, st));
        p.y0 = std::max(p.y0, pixelsFor(clip->y, st));
        p.y1 = std::min(p.y1, pixelsFor(clip->y + clip->h, st));
    }
    if (p.x1 <= p.x0 || p.y1 <= p.y0) return false;
    const double kx = (sx - dx) * st, ky = (sy - dy) * st;
    p.exact = ss == st && isWhole(kx) && isWhole(ky);
    if (p.exact) {
        p.kx = (int)std::lround(kx);
        p.ky = (int)std::lround(ky);
        // Within the source (the cut in units keeps it there).
        p.x0 = std::max(p.x0, -p.kx), p.x1 = std::min(p.x1, sourceW - p.kx);
        p.y0 = std::max(p.y0, -p.ky), p.y1 = std::min(p.y1, sourceH - p.ky);
        return p.x1 > p.x0 && p.y1 > p.y0;
    }
    p.px = (int)std::lround(sx * ss), p.py = (int)std::lround(sy * ss);
    p.pw = std::min((int)std::lround(w * ss), sourceW - p.px);
    p.ph = std::min((int)std::lround(h * ss), sourceH - p.py);
    return p.pw > 0 && p.ph > 0;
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
constexpr double kPi = 3.14159265358979323846;

// A path of a rectangle with rounded corners, in pixels; null when it
// cannot be made. Deleted by the caller.
Gdiplus::GpPath* roundedPath(double x, double y, double w, double h, double r) {
    Gdiplus::GpPath* path = nullptr;
    if (gp::GdipCreatePath(Gdiplus::FillModeAlternate, &path) != Ok) return nullptr;
    r = std::max(0.0, std::min(r, std::min(w, h) * 0.5));
    const auto R = [](double v) { return (Gdiplus::REAL)v; };
    const double d = 2 * r;
    if (d <= 0) {
        gp::GdipAddPathRectangle(path, R(x), R(y), R(w), R(h));
        return path;
    }
    gp::GdipAddPathArc(path, R(x + w - d), R(y), R(d), R(d), 270, 90);
    gp::GdipAddPathArc(path, R(x + w - d), R(y + h - d), R(d), R(d), 0, 90);
    gp::GdipAddPathArc(path, R(x), R(y + h - d), R(d), R(d), 90, 90);
    gp::GdipAddPathArc(path, R(x), R(y), R(d), R(d), 180, 90);
    gp::GdipClosePathFigure(path);
    (void)kPi;
    return path;
}

}  // namespace

// ---------------------------------------------------------------- images

// The picture's pixels premultiplied, rows from the top: plain copies of the
// picture into a surface are row copies from here (the frame's background
// is copied whole at every redraw).
struct Image::Cache {
    std::vector<std::uint32_t> premultiplied;
};

Image::Image(NativeImage native, int width, int height) : native_(native), width_(width), height_(height) {}

std::unique_ptr<Image> Image::decodePng(const unsigned char* data, std::size_t size, int scale) {
    if (!data || size == 0 || scale < 1) return nullptr;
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
    auto image = std::unique_ptr<Image>(new Image(clone, (int)w, (int)h));
    image->scale_ = scale;
    return image;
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

Surface::Surface(int width, int height, double scale) : impl_(std::make_unique<Impl>()) {
    if (!(scale > 0)) scale = 1.0;
    const int pw = pixelsFor(width, scale), ph = pixelsFor(height, scale);
    if (impl_->make(pw, ph)) {
        width_ = width;
        height_ = height;
        pixelWidth_ = pw;
        pixelHeight_ = ph;
        scale_ = scale;
    }
}

Surface::Surface(const Image* image) : impl_(std::make_unique<Impl>()) {
    if (!image || !impl_->make(image->pixelWidth(), image->pixelHeight())) return;
    width_ = image->width();
    height_ = image->height();
    pixelWidth_ = image->pixelWidth();
    pixelHeight_ = image->pixelHeight();
    scale_ = image->scale();
    // The picture's pixels premultiplied, row by row into the DIB.
    Gdiplus::BitmapData data{};
    const Gdiplus::Rect all(0, 0, pixelWidth_, pixelHeight_);
    if (gp::GdipBitmapLockBits(image->native(), &all, Gdiplus::ImageLockModeRead, PixelFormat32bppPARGB, &data) != Ok)
        return;
    const auto* from = static_cast<const std::uint8_t*>(data.Scan0);
    for (int y = 0; y < pixelHeight_; ++y)
        std::memcpy(impl_->bits + (std::size_t)y * (std::size_t)pixelWidth_ * 4, from + (std::ptrdiff_t)y * data.Stride,
                    (std::size_t)pixelWidth_ * 4);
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
    std::memset(impl_->bits, 0, (std::size_t)pixelWidth_ * (std::size_t)pixelHeight_ * 4);
}

namespace {

// The picture's pixels premultiplied, made at first use.
const std::uint32_t* premultipliedPixels(const Image& source, std::unique_ptr<Image::Cache>& cache) {
    if (cache) return cache->premultiplied.data();
    auto made = std::make_unique<Image::Cache>();
    Gdiplus::BitmapData data{};
    const int w = source.pixelWidth(), h = source.pixelHeight();
    const Gdiplus::Rect all(0, 0, w, h);
    if (gp::GdipBitmapLockBits(source.native(), &all, Gdiplus::ImageLockModeRead, PixelFormat32bppPARGB, &data) != Ok)
        return nullptr;
    made->premultiplied.resize((std::size_t)w * (std::size_t)h);
    for (int y = 0; y < h; ++y)
        std::memcpy(&made->premultiplied[(std::size_t)y * (std::size_t)w],
                    static_cast<const std::uint8_t*>(data.Scan0) + (std::ptrdiff_t)y * data.Stride, (std::size_t)w * 4);
    gp::GdipBitmapUnlockBits(source.native(), &data);
    cache = std::move(made);
    return cache->premultiplied.data();
}

// Resamples the plan's source part (premultiplied pixels with the row
// stride in pixels) into the target with GDI+'s high-quality filter. The
// whole part is drawn, one pixel wider on every side so that the edge
// pixels are fully covered (the part's edges are mirrored beyond it), and
// only the pixels of the plan change.
void resample(GpGraphics* g, const std::uint32_t* pixels, int stride, const Plan& p, double st, double ss, int dx,
              int dy, bool copy) {
    GpBitmap* part = nullptr;
    const std::uint32_t* first = pixels + (std::size_t)p.py * (std::size_t)stride + (std::size_t)p.px;
    if (gp::GdipCreateBitmapFromScan0(p.pw, p.ph, stride * 4, PixelFormat32bppPARGB,
                                      reinterpret_cast<BYTE*>(const_cast<std::uint32_t*>(first)), &part) != Ok)
        return;
    Gdiplus::GpImageAttributes* attributes = nullptr;
    if (gp::GdipCreateImageAttributes(&attributes) == Ok)
        gp::GdipSetImageAttributesWrapMode(attributes, Gdiplus::WrapModeTileFlipXY, 0, FALSE);
    gp::GdipSetCompositingMode(g, copy ? Gdiplus::CompositingModeSourceCopy : Gdiplus::CompositingModeSourceOver);
    gp::GdipSetInterpolationMode(g, Gdiplus::InterpolationModeHighQualityBilinear);
    gp::GdipSetClipRectI(g, p.x0, p.y0, p.x1 - p.x0, p.y1 - p.y0, Gdiplus::CombineModeReplace);
    // Target pixel t lies at unit t / st, which is pixel (t / st - dx) ss of
    // the part (its first unit is the copy's first).
    const double tx0 = p.fx0 - 1, ty0 = p.fy0 - 1, tw = p.fx1 - p.fx0 + 2, th = p.fy1 - p.fy0 + 2;
    const double sx0 = (tx0 / st - dx) * ss, sy0 = (ty0 / st - dy) * ss;
    gp::GdipDrawImageRectRect(g, part, (Gdiplus::REAL)tx0, (Gdiplus::REAL)ty0, (Gdiplus::REAL)tw, (Gdiplus::REAL)th,
                              (Gdiplus::REAL)sx0, (Gdiplus::REAL)sy0, (Gdiplus::REAL)(tw / st * ss),
                              (Gdiplus::REAL)(th / st * ss), Gdiplus::UnitPixel, attributes, nullptr, nullptr);
    gp::GdipResetClip(g);
    gp::GdipSetInterpolationMode(g, Gdiplus::InterpolationModeNearestNeighbor);
    gp::GdipSetCompositingMode(g, Gdiplus::CompositingModeSourceOver);
    if (attributes) gp::GdipDisposeImageAttributes(attributes);
    gp::GdipDisposeImage(part);
}

}  // namespace

void Surface::paintSurface(const Surface& source, int sx, int sy, int w, int h, int dx, int dy, const Rect* clip,
                           bool copy) {
    if (!impl_->dc || !source.impl_->dc) return;
    Plan p;
    if (!makePlan(scale_, pixelWidth_, pixelHeight_, source.scale_, source.width_, source.height_, source.pixelWidth_,
                  source.pixelHeight_, sx, sy, w, h, dx, dy, clip, p))
        return;
    if (!p.exact) {
        source.impl_->forMemory();
        if (GpGraphics* g = impl_->draw(Gdiplus::CompositingModeSourceOver))
            resample(g, reinterpret_cast<const std::uint32_t*>(source.impl_->bits), source.pixelWidth_, p, scale_,
                     source.scale_, dx, dy, copy);
        return;
    }
    impl_->forGdi();
    source.impl_->forGdi();
    const int cw = p.x1 - p.x0, ch = p.y1 - p.y0;
    if (copy) {
        BitBlt(impl_->dc, p.x0, p.y0, cw, ch, source.impl_->dc, p.x0 + p.kx, p.y0 + p.ky, SRCCOPY);
        return;
    }
    BLENDFUNCTION blend{};
    blend.BlendOp = AC_SRC_OVER;
    blend.BlendFlags = 0;
    blend.SourceConstantAlpha = 255;
    blend.AlphaFormat = AC_SRC_ALPHA;
    AlphaBlend(impl_->dc, p.x0, p.y0, cw, ch, source.impl_->dc, p.x0 + p.kx, p.y0 + p.ky, cw, ch, blend);
}

void Surface::paintImage(const Image& source, int sx, int sy, int w, int h, int dx, int dy, const Rect* clip,
                         bool copy) {
    if (!impl_->bits) return;
    Plan p;
    if (!makePlan(scale_, pixelWidth_, pixelHeight_, source.scale(), source.width(), source.height(),
                  source.pixelWidth(), source.pixelHeight(), sx, sy, w, h, dx, dy, clip, p))
        return;
    if (!p.exact) {
        const std::uint32_t* pixels = premultipliedPixels(source, source.cache_);
        if (!pixels) return;
        if (GpGraphics* g = impl_->draw(Gdiplus::CompositingModeSourceOver))
            resample(g, pixels, source.pixelWidth(), p, scale_, source.scale(), dx, dy, copy);
        return;
    }
    const int cw = p.x1 - p.x0, ch = p.y1 - p.y0;
    if (copy) {
        const std::uint32_t* from = premultipliedPixels(source, source.cache_);
        if (!from) return;
        impl_->forMemory();
        for (int y = 0; y < ch; ++y)
            std::memcpy(
                impl_->bits + ((std::size_t)(p.y0 + y) * (std::size_t)pixelWidth_ + (std::size_t)p.x0) * 4,
                from + (std::size_t)(p.y0 + p.ky + y) * (std::size_t)source.pixelWidth() + (std::size_t)(p.x0 + p.kx),
                (std::size_t)cw * 4);
        return;
    }
    if (GpGraphics* g = impl_->draw(Gdiplus::CompositingModeSourceOver))
        gp::GdipDrawImageRectRectI(g, source.native(), p.x0, p.y0, cw, ch, p.x0 + p.kx, p.y0 + p.ky, cw, ch,
                                   Gdiplus::UnitPixel, nullptr, nullptr, nullptr);
}

void Surface::fillRect(int x, int y, int w, int h, Colour colour) {
    if (w <= 0 || h <= 0) return;
    const int x0 = pixelsFor(x, scale_), x1 = pixelsFor(x + w, scale_);
    const int y0 = pixelsFor(y, scale_), y1 = pixelsFor(y + h, scale_);
    if (GpGraphics* g = impl_->draw(Gdiplus::CompositingModeSourceOver)) {
        Brush brush(colour);
        if (brush.get()) gp::GdipFillRectangleI(g, brush.get(), x0, y0, x1 - x0, y1 - y0);
    }
}

void Surface::fillRoundedRect(double x, double y, double w, double h, double r, Colour colour) {
    if (w <= 0 || h <= 0) return;
    GpGraphics* g = impl_->draw(Gdiplus::CompositingModeSourceOver);
    if (!g) return;
    const double s = scale_;
    Gdiplus::GpPath* path = roundedPath(x * s, y * s, w * s, h * s, r * s);
    if (!path) return;
    Brush brush(colour);
    if (brush.get()) gp::GdipFillPath(g, brush.get(), path);
    gp::GdipDeletePath(path);
}

void Surface::strokeRoundedRect(double x, double y, double w, double h, double r, double width, Colour colour) {
    if (w <= 0 || h <= 0) return;
    GpGraphics* g = impl_->draw(Gdiplus::CompositingModeSourceOver);
    if (!g) return;
    const double s = scale_;
    Gdiplus::GpPath* path = roundedPath(x * s, y * s, w * s, h * s, r * s);
    if (!path) return;
    Pen pen(colour, width * s);
    if (pen.get()) gp::GdipDrawPath(g, pen.get(), path);
    gp::GdipDeletePath(path);
}

void Surface::strokeBezier(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3,
                           double width, Colour colour) {
    const double s = scale_;
    if (GpGraphics* g = impl_->draw(Gdiplus::CompositingModeSourceOver)) {
        Pen pen(colour, width * s);
        if (pen.get())
            gp::GdipDrawBezier(g, pen.get(), (Gdiplus::REAL)(x0 * s), (Gdiplus::REAL)(y0 * s), (Gdiplus::REAL)(x1 * s),
                               (Gdiplus::REAL)(y1 * s), (Gdiplus::REAL)(x2 * s), (Gdiplus::REAL)(y2 * s),
                               (Gdiplus::REAL)(x3 * s), (Gdiplus::REAL)(y3 * s));
    }
}

void Surface::strokeEllipse(double x, double y, double w, double h, double width, Colour colour) {
    const double s = scale_;
    if (GpGraphics* g = impl_->draw(Gdiplus::CompositingModeSourceOver)) {
        Pen pen(colour, width * s);
        if (pen.get())
            gp::GdipDrawEllipse(g, pen.get(), (Gdiplus::REAL)(x * s), (Gdiplus::REAL)(y * s), (Gdiplus::REAL)(w * s),
                                (Gdiplus::REAL)(h * s));
    }
}

void Surface::strokeLines(const double* segments, int count, double width, Colour colour) {
    if (count <= 0) return;
    GpGraphics* g = impl_->draw(Gdiplus::CompositingModeSourceOver);
    if (!g) return;
    const double s = scale_;
    // One path of separate figures, stroked once.
    Gdiplus::GpPath* path = nullptr;
    if (gp::GdipCreatePath(Gdiplus::FillModeAlternate, &path) != Ok) return;
    for (int i = 0; i < count; ++i) {
        const double* l = segments + 4 * i;
        gp::GdipStartPathFigure(path);
        gp::GdipAddPathLine(path, (Gdiplus::REAL)(l[0] * s), (Gdiplus::REAL)(l[1] * s), (Gdiplus::REAL)(l[2] * s),
                            (Gdiplus::REAL)(l[3] * s));
    }
    Pen pen(colour, width * s);
    if (pen.get()) gp::GdipDrawPath(g, pen.get(), path);
    gp::GdipDeletePath(path);
}

void Surface::drawText(const wchar_t* text, int x, int y, int w, int h, const char* family, double points,
                       Colour colour) {
    TextStyle style;
    style.family = family;
    style.points = points;
    drawText(text, x, y, w, h, style, colour);
}

void Surface::drawText(const wchar_t* text, int x, int y, int w, int h, const TextStyle& style, Colour colour) {
    if (!text || !text[0] || w <= 0 || h <= 0) return;
    GpGraphics* g = impl_->draw(Gdiplus::CompositingModeSourceOver);
    if (!g) return;
    const double s = scale_;
    const double points = style.points * s;
    const int weight = style.bold ? Gdiplus::FontStyleBold : Gdiplus::FontStyleRegular;
    wchar_t name[LF_FACESIZE] = {};
    MultiByteToWideChar(CP_ACP, 0, style.family ? style.family : "", -1, name, LF_FACESIZE - 1);
    // The family, else the generic sans-serif face.
    Gdiplus::GpFontFamily* face = nullptr;
    if (gp::GdipCreateFontFamilyFromName(name, nullptr, &face) != Ok) face = nullptr;
    if (!face && gp::GdipGetGenericFontFamilySansSerif(&face) != Ok) face = nullptr;
    Gdiplus::GpFont* font = nullptr;
    if (face) {
        if (gp::GdipCreateFont(face, (Gdiplus::REAL)points, weight, Gdiplus::UnitPoint, &font) != Ok) font = nullptr;
    }
    if (!font) {
        // Neither is installed: the face of the system's user-interface font
        // at the same size.
        LOGFONTW lf{};
        GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
        lf.lfHeight = -MulDiv((int)(points + 0.5), kPixelsPerInch, kPointsPerInch);
        lf.lfWidth = 0;
        lf.lfWeight = style.bold ? FW_BOLD : FW_NORMAL;
        if (gp::GdipCreateFontFromLogfontW(impl_->dc, &lf, &font) != Ok) font = nullptr;
    }
    Gdiplus::GpStringFormat* format = nullptr;
    if (font && gp::GdipCreateStringFormat(0, LANG_NEUTRAL, &format) == Ok) {
        gp::GdipSetStringFormatAlign(format,
                                     style.alignLeft ? Gdiplus::StringAlignmentNear : Gdiplus::StringAlignmentCenter);
        gp::GdipSetStringFormatLineAlign(format, Gdiplus::StringAlignmentCenter);
        Brush brush(colour);
        const int x0 = pixelsFor(x, s), x1 = pixelsFor(x + w, s), y0 = pixelsFor(y, s), y1 = pixelsFor(y + h, s);
        const Gdiplus::RectF box((Gdiplus::REAL)x0, (Gdiplus::REAL)y0, (Gdiplus::REAL)(x1 - x0),
                                 (Gdiplus::REAL)(y1 - y0));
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
    stride_ = surface.pixelWidth_ * 4;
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
    if (gp::GdipCreateBitmapFromScan0(pixelWidth_, pixelHeight_, pixelWidth_ * 4, PixelFormat32bppPARGB, impl_->bits,
                                      &pixels) != Ok)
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
