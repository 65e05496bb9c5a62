// The drawing services of the kit and the rack screen: decoded pictures,
// pixel layers in memory, and the few operations the editor draws with (block
// copies, per-pixel alpha blending, filled rectangles, anti-aliased strokes,
// text, direct pixel access). Two backends implement them: Cairo on Linux
// (Graphics_cairo.cpp) and GDI with GDI+ and AlphaBlend on Windows
// (Graphics_win32.cpp). Everything here runs on the user-interface thread.
//
// Sizes, positions and rectangles are given in units: the editor's own
// pixels (855 x 550 for the whole editor). Every picture and surface has a
// scale, the pixels it holds per unit: 1 for the editor at 100 %, 1.25 at
// 125 %, 2 at 200 %. A surface of w x h units at scale s holds
// pixelsFor(w, s) x pixelsFor(h, s) pixels; unit x begins at pixel
// pixelsFor(x, s), so rectangles that meet in units meet in pixels. Between
// surfaces and pictures of the same scale whose positions differ by whole
// pixels, copies and blends move pixels unchanged; everything else is
// resampled with the graphics library's own filtering, each pixel taken only
// from the source rectangle (its edges are extended, never its neighbours
// read). Strokes, text and rectangles are drawn at the surface's scale.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

// The backend's own types behind an image and a surface, for the window code
// and for tests that look at pixels.
#if defined(_WIN32)
struct HDC__;
namespace Gdiplus {
class GpBitmap;
}
namespace gfx {
using NativeImage = Gdiplus::GpBitmap*;  // a GDI+ bitmap, 32 bits per pixel, straight alpha
using NativeSurface = HDC__*;            // a memory context with the surface's DIB section selected
}  // namespace gfx
#else
typedef struct _cairo_surface cairo_surface_t;
namespace gfx {
using NativeImage = cairo_surface_t*;    // an ARGB32 image surface
using NativeSurface = cairo_surface_t*;  // an ARGB32 image surface
}  // namespace gfx
#endif

namespace gfx {

// A colour with straight (not premultiplied) alpha, each channel 0..255.
struct Colour {
    int r = 0, g = 0, b = 0, a = 255;
};

// The pixel where a position of units begins at a scale: round(units x
// scale), halves up.
inline int pixelsFor(double units, double scale) { return (int)std::floor(units * scale + 0.5); }

// A rectangle in units.
struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
};

// How text is set: family (the generic sans-serif face when it is missing),
// size in points (1/72 inch at 96 pixels per inch, at scale 1), weight, and
// whether it starts at the rectangle's left edge or is centred in it. It is
// always centred vertically.
struct TextStyle {
    const char* family = "Arial";
    double points = 10.0;
    bool bold = false;
    bool alignLeft = false;
};

// A picture decoded from PNG bytes: read only, drawn whole or in parts onto
// surfaces.
class Image {
public:
    // The picture, or null when the bytes are not a PNG that decodes. scale:
    // the pixels the picture has per unit (1, or 2 for a picture drawn at
    // twice the size); its pixel size is then taken as twice its size in
    // units.
    static std::unique_ptr<Image> decodePng(const unsigned char* data, std::size_t size, int scale = 1);
    // A fully transparent picture, at scale 1.
    static std::unique_ptr<Image> blank(int width, int height);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // Size in units.
    int width() const { return width_ / scale_; }
    int height() const { return height_ / scale_; }
    int pixelWidth() const { return width_; }
    int pixelHeight() const { return height_; }
    int scale() const { return scale_; }
    NativeImage native() const { return native_; }

    // What the backend derives from the picture for its own drawing, made at
    // first use.
    struct Cache;

private:
    Image(NativeImage native, int width, int height);
    NativeImage native_;
    int width_, height_;  // pixels
    int scale_ = 1;
    mutable std::unique_ptr<Cache> cache_;
    friend class Surface;
};

// Pixels in memory that can be drawn on: 32 bits per pixel with
// premultiplied alpha, blue, green, red, alpha in memory order, rows from the
// top. Rectangles are (x, y, width, height) in units; parts outside either
// surface are left out.
class Surface {
public:
    // All pixels zero (transparent black): width x height units at the
    // scale (pixels per unit).
    Surface(int width, int height, double scale = 1.0);
    // A copy of the picture's pixels, premultiplied (a sprite), at the
    // picture's scale. Empty (0 x 0) when image is null.
    explicit Surface(const Image* image);
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    // Size in units.
    int width() const { return width_; }
    int height() const { return height_; }
    int pixelWidth() const { return pixelWidth_; }
    int pixelHeight() const { return pixelHeight_; }
    double scale() const { return scale_; }
    NativeSurface native() const;

    // Every pixel transparent black.
    void clear();
    // Replaces the pixels of (dx, dy, w, h) with those of source from (sx, sy),
    // alpha included. With a clip, only the pixels inside the clip rectangle
    // change; they become what the whole copy would give them.
    void copy(const Surface& source, int sx, int sy, int w, int h, int dx, int dy) {
        paintSurface(source, sx, sy, w, h, dx, dy, nullptr, true);
    }
    void copy(const Image& source, int sx, int sy, int w, int h, int dx, int dy) {
        paintImage(source, sx, sy, w, h, dx, dy, nullptr, true);
    }
    void copy(const Surface& source, int sx, int sy, int w, int h, int dx, int dy, const Rect& clip) {
        paintSurface(source, sx, sy, w, h, dx, dy, &clip, true);
    }
    void copy(const Image& source, int sx, int sy, int w, int h, int dx, int dy, const Rect& clip) {
        paintImage(source, sx, sy, w, h, dx, dy, &clip, true);
    }
    // Blends that part of source over what is there (per-pixel alpha).
    void blend(const Surface& source, int sx, int sy, int w, int h, int dx, int dy) {
        paintSurface(source, sx, sy, w, h, dx, dy, nullptr, false);
    }
    void blend(const Image& source, int sx, int sy, int w, int h, int dx, int dy) {
        paintImage(source, sx, sy, w, h, dx, dy, nullptr, false);
    }
    void blend(const Surface& source, int sx, int sy, int w, int h, int dx, int dy, const Rect& clip) {
        paintSurface(source, sx, sy, w, h, dx, dy, &clip, false);
    }
    void blend(const Image& source, int sx, int sy, int w, int h, int dx, int dy, const Rect& clip) {
        paintImage(source, sx, sy, w, h, dx, dy, &clip, false);
    }
    // Blends the colour over the rectangle.
    void fillRect(int x, int y, int w, int h, Colour colour);
    // A rectangle with corners rounded to radius r, anti-aliased, blended
    // over what is there: filled, or its outline stroked with the width.
    void fillRoundedRect(double x, double y, double w, double h, double r, Colour colour);
    void strokeRoundedRect(double x, double y, double w, double h, double r, double width, Colour colour);

    // Anti-aliased strokes with round caps, blended over what is there.
    // A cubic Bezier curve from (x0, y0) through the control points
    // (x1, y1), (x2, y2) to (x3, y3).
    void strokeBezier(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3,
                      double width, Colour colour);
    // The ellipse in the box (x, y, w, h).
    void strokeEllipse(double x, double y, double w, double h, double width, Colour colour);
    // count separate segments, 4 numbers each (x0, y0, x1, y1), drawn as one
    // stroke (where they cross, the colour is laid once).
    void strokeLines(const double* segments, int count, double width, Colour colour);

    // text (NUL-terminated) centred horizontally and vertically in the
    // rectangle and clipped to it, in the font family (the generic sans-serif
    // face when the family is missing) at the size in points (1/72 inch at 96
    // pixels per inch, at scale 1).
    void drawText(const wchar_t* text, int x, int y, int w, int h, const char* family, double points, Colour colour);
    // The same in a style of its own (weight, alignment).
    void drawText(const wchar_t* text, int x, int y, int w, int h, const TextStyle& style, Colour colour);

    // Direct access to the pixels (pixel coordinates) for as long as the
    // object lives; no other operation on the surface meanwhile.
    class Pixels {
    public:
        explicit Pixels(Surface& surface);
        ~Pixels();
        Pixels(const Pixels&) = delete;
        Pixels& operator=(const Pixels&) = delete;
        std::uint8_t* row(int y) const { return data_ + (std::size_t)y * (std::size_t)stride_; }
        // One pixel as 0xAARRGGBB (premultiplied).
        std::uint32_t at(int x, int y) const { return reinterpret_cast<const std::uint32_t*>(row(y))[x]; }

    private:
        Surface& surface_;
        std::uint8_t* data_;
        int stride_;
    };

    // Writes the pixels to path as a PNG file. False when it cannot.
    bool writePng(const char* path) const;

    struct Impl;

private:
    // One copy (or blend) of a part of a surface or picture.
    void paintSurface(const Surface& source, int sx, int sy, int w, int h, int dx, int dy, const Rect* clip, bool copy);
    void paintImage(const Image& source, int sx, int sy, int w, int h, int dx, int dy, const Rect* clip, bool copy);

    std::unique_ptr<Impl> impl_;
    int width_ = 0, height_ = 0;            // units
    int pixelWidth_ = 0, pixelHeight_ = 0;  // pixels
    double scale_ = 1.0;
};

// Start-up of the system's component services for the calling thread (OLE on
// Windows) for as long as the object lives; nothing with Cairo. Made on the
// thread that builds the plug-in.
class ComponentSession {
public:
    ComponentSession();
    ~ComponentSession();
    ComponentSession(const ComponentSession&) = delete;
    ComponentSession& operator=(const ComponentSession&) = delete;

private:
    bool started_ = false;
};

// Start-up of the drawing services (GDI+ on Windows, with its token) for as
// long as the object lives; nothing with Cairo. Every image and surface is
// made and released inside such a session. Made on the thread that builds
// the plug-in.
class GraphicsSession {
public:
    GraphicsSession();
    ~GraphicsSession();
    GraphicsSession(const GraphicsSession&) = delete;
    GraphicsSession& operator=(const GraphicsSession&) = delete;

private:
    std::uintptr_t token_ = 0;
};

}  // namespace gfx
