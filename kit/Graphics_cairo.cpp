// The drawing services on Cairo: images and surfaces are ARGB32 image
// surfaces (premultiplied, native byte order), drawn through one Cairo
// context per surface.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kit/Graphics.h"

namespace gfx {

namespace {

// The PNG bytes still to be read. position never passes size, since readBytes refuses a request
// that would take it there. The bytes are borrowed, so they must outlive the decoding call.
struct ByteReader {
    const unsigned char* data;
    std::size_t size;
    std::size_t position;
};

cairo_status_t readBytes(void* closure, unsigned char* out, unsigned int length) {
    auto* r = static_cast<ByteReader*>(closure);
    // Comparing with what is left, rather than adding length to position, cannot overflow. With
    // size 10 and position 8, a request for 4 finds 2 left and fails with nothing copied.
    if (r->size - r->position < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, r->data + r->position, length);
    r->position += length;
    return CAIRO_STATUS_SUCCESS;
}

// A source pattern for pixel-exact copies from src: no filtering between
// pixels. Made once per surface or image; each copy only moves its origin.
cairo_pattern_t* makePattern(cairo_surface_t* src) {
    cairo_pattern_t* p = cairo_pattern_create_for_surface(src);
    cairo_pattern_set_filter(p, CAIRO_FILTER_NEAREST);
    return p;
}

// What a copy or blend reads: the source's pixels, their size and scale, and
// the pattern for pixel-exact copies from them.
struct Source {
    cairo_surface_t* surface;
    cairo_pattern_t* exact;
    int width, height;  // units
    int pixelWidth, pixelHeight;
    double scale;
};

bool isWhole(double v) { return std::fabs(v - std::round(v)) < 1e-9; }

// A picture of its own that resampled parts go through on their way to a
// surface (kept with the surface, grown as needed).
struct Scratch {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    cairo_pattern_t* pattern = nullptr;
    int width = 0, height = 0;

    // At least w x h pixels.
    void reserve(int w, int h) {
        if (surface && w <= width && h <= height) return;
        release();
        width = std::max(w, width);
        height = std::max(h, height);
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        cr = cairo_create(surface);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        pattern = makePattern(surface);
    }
    void release() {
        if (pattern) cairo_pattern_destroy(pattern);
        if (cr) cairo_destroy(cr);
        if (surface) cairo_surface_destroy(surface);
        pattern = nullptr, cr = nullptr, surface = nullptr;
    }
    ~Scratch() { release(); }
};

// Paints the part (sx, sy, w, h) of the source at (dx, dy) of the target
// (units) with the operator, only inside clip when there is one. The part is
// first cut to the source. Where the two scales are equal and the positions
// differ by whole pixels, the pixels are taken as they are (integer offsets,
// no filtering); otherwise the part is resampled with Cairo's bilinear filter
// from a view of the source limited to the part, whose edges it extends. The
// target pixels painted are always whole: from the pixel where the part's
// first unit begins up to the one where the unit after its last begins. The
// operator and source stay set on the context; every other operation sets
// its own.
//
// Cairo (pixman) resamples by ways that depend on the pixels painted (where
// it starts stepping through the source in fixed point, whether the edges
// are reached), so the same target pixel may come out a step apart when
// another part of the copy is painted. A resampled part is therefore always
// resampled whole into the scratch picture, whatever the clip; then the
// clip's pixels go from there to the target as they are.
void paintPart(cairo_t* cr, double targetScale, const Source& src, int sx, int sy, int w, int h, int dx, int dy,
               const Rect* clip, cairo_operator_t op, Scratch& scratch) {
    if (!src.surface || w <= 0 || h <= 0) return;
    const double ss = src.scale, st = targetScale;
    // Cut to the source's units.
    const int srcW = src.width, srcH = src.height;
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
    if (w > srcW - sx) w = srcW - sx;
    if (h > srcH - sy) h = srcH - sy;
    if (w <= 0 || h <= 0) return;
    int x0 = pixelsFor(dx, st), x1 = pixelsFor(dx + w, st);
    int y0 = pixelsFor(dy, st), y1 = pixelsFor(dy + h, st);
    if (clip) {
        x0 = std::max(x0, pixelsFor(clip->x, st));
        x1 = std::min(x1, pixelsFor(clip->x + clip->w, st));
        y0 = std::max(y0, pixelsFor(clip->y, st));
        y1 = std::min(y1, pixelsFor(clip->y + clip->h, st));
    }
    if (x1 <= x0 || y1 <= y0) return;
    const double kx = (sx - dx) * st, ky = (sy - dy) * st;
    if (ss == st && isWhole(kx) && isWhole(ky)) {
        cairo_matrix_t m;
        cairo_matrix_init_translate(&m, std::round(kx), std::round(ky));
        cairo_pattern_set_matrix(src.exact, &m);
        cairo_set_operator(cr, op);
        cairo_set_source(cr, src.exact);
        cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
        cairo_fill(cr);
        return;
    }
    const int px = (int)std::lround(sx * ss), py = (int)std::lround(sy * ss);
    const int pw = std::min((int)std::lround(w * ss), src.pixelWidth - px);
    const int ph = std::min((int)std::lround(h * ss), src.pixelHeight - py);
    if (pw <= 0 || ph <= 0) return;
    // The whole part's pixels.
    const int fx0 = pixelsFor(dx, st), fy0 = pixelsFor(dy, st);
    const int fw = pixelsFor(dx + w, st) - fx0, fh = pixelsFor(dy + h, st) - fy0;
    scratch.reserve(fw, fh);
    cairo_surface_t* part = cairo_surface_create_for_rectangle(src.surface, px, py, pw, ph);
    cairo_pattern_t* p = cairo_pattern_create_for_surface(part);
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    // Bilinear: the double-size pictures have no detail finer than two
    // pixels, so between the scales of 1 and 2 no source pixel is passed
    // over, and it is three times as fast as Cairo's box filter.
    cairo_pattern_set_filter(p, CAIRO_FILTER_BILINEAR);
    // Target pixel t lies at unit t / st, which is source unit t / st - dx
    // + sx, which is pixel (t / st - dx) ss of the part; scratch pixel i is
    // target pixel fx0 + i.
    cairo_matrix_t m;
    cairo_matrix_init(&m, ss / st, 0.0, 0.0, ss / st, (fx0 / st - dx) * ss, (fy0 / st - dy) * ss);
    cairo_pattern_set_matrix(p, &m);
    cairo_set_source(scratch.cr, p);
    cairo_rectangle(scratch.cr, 0, 0, fw, fh);
    cairo_fill(scratch.cr);
    cairo_set_source_rgba(scratch.cr, 0, 0, 0, 0);  // lets go of the part
    cairo_pattern_destroy(p);
    cairo_surface_destroy(part);
    cairo_surface_flush(scratch.surface);
    cairo_matrix_init_translate(&m, -fx0, -fy0);
    cairo_pattern_set_matrix(scratch.pattern, &m);
    cairo_set_operator(cr, op);
    cairo_set_source(cr, scratch.pattern);
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    cairo_fill(cr);
}

// Cairo takes channels from 0 to 1, not premultiplied by alpha, and premultiplies them itself.
void setColour(cairo_t* cr, Colour c) { cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0); }

// Stroke state shared by every anti-aliased stroke.
void beginStroke(cairo_t* cr, double width, Colour colour) {
    // Opens a state that endStroke closes, so each call needs its partner; the path is built
    // between the two.
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    setColour(cr, colour);
    cairo_set_line_width(cr, width);
}

void endStroke(cairo_t* cr) {
    // Stroking also empties the path, so the next operation on the shared context starts with
    // none.
    cairo_stroke(cr);
    cairo_restore(cr);
}

// UTF-8 of a wide text.
void toUtf8(const wchar_t* w, char* out, std::size_t size) {
    std::size_t n = 0;
    // Keeps room for a three-byte character and the terminator, so a long text is cut between
    // characters, never inside one. With size 256 the last character can start at byte 251 and end
    // at 253, leaving 254 for the zero.
    for (; *w && n + 4 < size; ++w) {
        const unsigned c = (unsigned)*w;
        if (c < 0x80) {
            out[n++] = (char)c;
        } else if (c < 0x800) {
            out[n++] = (char)(0xC0 | (c >> 6));
            out[n++] = (char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // U+20AC, for example, becomes E2 82 AC: the top 4 bits, then two groups of 6.
            out[n++] = (char)(0xE0 | (c >> 12));
            out[n++] = (char)(0x80 | ((c >> 6) & 0x3F));
            out[n++] = (char)(0x80 | (c & 0x3F));
        }
    }
    out[n] = 0;
}

// Turns font points into pixels at 96 per inch: 9 points are 12 pixels.
constexpr double kPixelsPerPoint = 96.0 / 72.0;
constexpr double kTwoPi = 6.283185307179586;

}  // namespace

// ---------------------------------------------------------------- images

// Cairo draws from the image surface itself, through one pattern.
struct Image::Cache {
    cairo_pattern_t* pattern = nullptr;
    // The pattern holds its own reference to the image surface, so the surface lives until both
    // the image and this cache have let go.
    ~Cache() {
        if (pattern) cairo_pattern_destroy(pattern);
    }
};

Image::Image(NativeImage native, int width, int height) : native_(native), width_(width), height_(height) {}

std::unique_ptr<Image> Image::decodePng(const unsigned char* data, std::size_t size, int scale) {
    if (!data || size == 0 || scale < 1) return nullptr;
    ByteReader reader{data, size, 0};
    cairo_surface_t* decoded = cairo_image_surface_create_from_png_stream(readBytes, &reader);
    if (cairo_surface_status(decoded) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(decoded);
        return nullptr;
    }
    const int w = cairo_image_surface_get_width(decoded);
    const int h = cairo_image_surface_get_height(decoded);
    cairo_surface_t* argb = decoded;
    if (cairo_image_surface_get_format(decoded) != CAIRO_FORMAT_ARGB32) {
        // A picture without alpha (or a grey one) is converted, so every
        // image has the same premultiplied 32-bit layout.
        argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t* cr = cairo_create(argb);
        cairo_set_source_surface(cr, decoded, 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(decoded);
    }
    auto image = std::unique_ptr<Image>(new Image(argb, w, h));
    image->scale_ = scale;
    return image;
}

std::unique_ptr<Image> Image::blank(int width, int height) {
    // Image surfaces start zero-filled.
    return std::unique_ptr<Image>(
        new Image(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height), width, height));
}

Image::~Image() {
    if (native_) cairo_surface_destroy(native_);
}

// ---------------------------------------------------------------- surfaces

struct Surface::Impl {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;               // made at the first drawing operation
    cairo_pattern_t* pattern = nullptr;  // the surface as a source, made at its first use
    Scratch scratch;                     // resampled parts on their way here

    // The context keeps its state between calls, and paintPart leaves its operator and source set.
    // A new drawing operation must therefore set whatever it depends on.
    cairo_t* context() {
        if (!cr) cr = cairo_create(surface);
        return cr;
    }
    cairo_pattern_t* source() {
        if (!pattern) pattern = makePattern(surface);
        return pattern;
    }
    // Pattern and context each hold a reference to the surface, which is freed when the last of
    // the three is released.
    ~Impl() {
        if (pattern) cairo_pattern_destroy(pattern);
        if (cr) cairo_destroy(cr);
        if (surface) cairo_surface_destroy(surface);
    }
};

namespace {

Source sourceOf(const Image& image, std::unique_ptr<Image::Cache>& cache) {
    if (!image.native()) return {nullptr, nullptr, 0, 0, 0, 0, 1.0};
    if (!cache) cache = std::make_unique<Image::Cache>();
    if (!cache->pattern) cache->pattern = makePattern(image.native());
    return {image.native(),     cache->pattern,      image.width(),        image.height(),
            image.pixelWidth(), image.pixelHeight(), (double)image.scale()};
}

// A path of a rectangle with rounded corners, in pixels.
void roundedPath(cairo_t* cr, double x, double y, double w, double h, double r) {
    r = std::max(0.0, std::min(r, std::min(w, h) * 0.5));
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kTwoPi / 4, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kTwoPi / 4);
    cairo_arc(cr, x + r, y + h - r, r, kTwoPi / 4, kTwoPi / 2);
    cairo_arc(cr, x + r, y + r, r, kTwoPi / 2, kTwoPi * 3 / 4);
    cairo_close_path(cr);
}

}  // namespace

Surface::Surface(int width, int height, double scale)
    : impl_(std::make_unique<Impl>()), width_(width), height_(height), scale_(scale > 0 ? scale : 1.0) {
    pixelWidth_ = pixelsFor(width, scale_);
    pixelHeight_ = pixelsFor(height, scale_);
    impl_->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth_, pixelHeight_);  // zero-filled
}

Surface::Surface(const Image* image) : impl_(std::make_unique<Impl>()) {
    if (!image) {
        impl_->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 0, 0);
        return;
    }
    width_ = image->width();
    height_ = image->height();
    pixelWidth_ = image->pixelWidth();
    pixelHeight_ = image->pixelHeight();
    scale_ = image->scale();
    impl_->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth_, pixelHeight_);
    cairo_surface_t* src = image->native();
    cairo_surface_flush(src);
    const unsigned char* from = cairo_image_surface_get_data(src);
    unsigned char* to = cairo_image_surface_get_data(impl_->surface);
    const int fromStride = cairo_image_surface_get_stride(src);
    const int toStride = cairo_image_surface_get_stride(impl_->surface);
    for (int y = 0; y < pixelHeight_; ++y)
        std::memcpy(to + y * toStride, from + y * fromStride, (std::size_t)pixelWidth_ * 4);
    cairo_surface_mark_dirty(impl_->surface);
}

// Defaulted here, where Impl is a complete type, as destroying the unique_ptr requires.
Surface::~Surface() = default;

// Ownership stays with this object; no reference is added for the caller.
NativeSurface Surface::native() const { return impl_->surface; }

void Surface::clear() {
    cairo_t* cr = impl_->context();
    cairo_save(cr);
    // Sets every pixel to transparent zero. The save and restore keep this operator from reaching
    // later drawing.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_restore(cr);
}

namespace {
Source sourceOf(const Surface& s, cairo_pattern_t* exact) {
    return {s.native(), exact, s.width(), s.height(), s.pixelWidth(), s.pixelHeight(), s.scale()};
}
}  // namespace

void Surface::paintSurface(const Surface& source, int sx, int sy, int w, int h, int dx, int dy, const Rect* clip,
                           bool copy) {
    paintPart(impl_->context(), scale_, sourceOf(source, source.impl_->source()), sx, sy, w, h, dx, dy, clip,
              copy ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER, impl_->scratch);
}

void Surface::paintImage(const Image& source, int sx, int sy, int w, int h, int dx, int dy, const Rect* clip,
                         bool copy) {
    paintPart(impl_->context(), scale_, sourceOf(source, source.cache_), sx, sy, w, h, dx, dy, clip,
              copy ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER, impl_->scratch);
}

void Surface::fillRect(int x, int y, int w, int h, Colour colour) {
    if (w <= 0 || h <= 0) return;
    const int x0 = pixelsFor(x, scale_), x1 = pixelsFor(x + w, scale_);
    const int y0 = pixelsFor(y, scale_), y1 = pixelsFor(y + h, scale_);
    cairo_t* cr = impl_->context();
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    setColour(cr, colour);
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    cairo_fill(cr);
    cairo_restore(cr);
}

void Surface::fillRoundedRect(double x, double y, double w, double h, double r, Colour colour) {
    if (w <= 0 || h <= 0) return;
    const double s = scale_;
    cairo_t* cr = impl_->context();
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);
    setColour(cr, colour);
    roundedPath(cr, x * s, y * s, w * s, h * s, r * s);
    cairo_fill(cr);
    cairo_restore(cr);
}

void Surface::strokeRoundedRect(double x, double y, double w, double h, double r, double width, Colour colour) {
    if (w <= 0 || h <= 0) return;
    const double s = scale_;
    cairo_t* cr = impl_->context();
    beginStroke(cr, width * s, colour);
    roundedPath(cr, x * s, y * s, w * s, h * s, r * s);
    endStroke(cr);
}

void Surface::strokeBezier(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3,
                           double width, Colour colour) {
    const double s = scale_;
    cairo_t* cr = impl_->context();
    beginStroke(cr, width * s, colour);
    cairo_move_to(cr, x0 * s, y0 * s);
    cairo_curve_to(cr, x1 * s, y1 * s, x2 * s, y2 * s, x3 * s, y3 * s);
    endStroke(cr);
}

void Surface::strokeEllipse(double x, double y, double w, double h, double width, Colour colour) {
    const double s = scale_;
    x *= s, y *= s, w *= s, h *= s;
    cairo_t* cr = impl_->context();
    beginStroke(cr, width * s, colour);
    cairo_new_sub_path(cr);
    if (w == h) {
        cairo_arc(cr, x + w * 0.5, y + h * 0.5, w * 0.5, 0.0, kTwoPi);
    } else {
        // A unit circle stretched to the box; the pen keeps its round shape
        // because the stroke happens after the scaling is undone.
        cairo_save(cr);
        cairo_translate(cr, x + w * 0.5, y + h * 0.5);
        cairo_scale(cr, w * 0.5, h * 0.5);
        cairo_arc(cr, 0.0, 0.0, 1.0, 0.0, kTwoPi);
        cairo_restore(cr);
    }
    endStroke(cr);
}

void Surface::strokeLines(const double* segments, int count, double width, Colour colour) {
    if (count <= 0) return;
    const double s = scale_;
    cairo_t* cr = impl_->context();
    beginStroke(cr, width * s, colour);
    for (int i = 0; i < count; ++i) {
        const double* g = segments + 4 * i;
        cairo_move_to(cr, g[0] * s, g[1] * s);
        cairo_line_to(cr, g[2] * s, g[3] * s);
    }
    endStroke(cr);
}

void Surface::drawText(const wchar_t* text, int x, int y, int w, int h, const char* family, double points,
                       Colour colour) {
    TextStyle style;
    style.family = family;
    style.points = points;
    drawText(text, x, y, w, h, style, colour);
}

void Surface::drawText(const wchar_t* text, int x, int y, int w, int h, const TextStyle& style, Colour colour) {
    char utf8[256];
    toUtf8(text, utf8, sizeof utf8);
    if (!utf8[0] || w <= 0 || h <= 0) return;
    const double s = scale_;
    cairo_t* cr = impl_->context();
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    // Fontconfig gives the generic sans-serif face when the family is not
    // there.
    cairo_select_font_face(cr, style.family, CAIRO_FONT_SLANT_NORMAL,
                           style.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, style.points * kPixelsPerPoint * s);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    cairo_text_extents_t te;
    cairo_text_extents(cr, utf8, &te);
    const double tx = style.alignLeft ? x * s : (x + w * 0.5) * s - te.x_advance * 0.5;
    const double ty = (y + h * 0.5) * s + (fe.ascent - fe.descent) * 0.5;
    const int x0 = pixelsFor(x, s), x1 = pixelsFor(x + w, s), y0 = pixelsFor(y, s), y1 = pixelsFor(y + h, s);
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    cairo_clip(cr);
    setColour(cr, colour);
    cairo_move_to(cr, tx, ty);
    cairo_show_text(cr, utf8);
    cairo_restore(cr);
}

// Opens direct access to the pixels, which lasts as long as this object. It keeps a reference to
// the surface, so it must not outlive it.
Surface::Pixels::Pixels(Surface& surface) : surface_(surface) {
    cairo_surface_t* s = surface.impl_->surface;
    cairo_surface_flush(s);
    data_ = cairo_image_surface_get_data(s);
    stride_ = cairo_image_surface_get_stride(s);
}

// Tells Cairo the pixels may have changed, so drawing after this point doesn't rely on anything it
// kept from before.
Surface::Pixels::~Pixels() { cairo_surface_mark_dirty(surface_.impl_->surface); }

bool Surface::writePng(const char* path) const {
    return cairo_surface_write_to_png(impl_->surface, path) == CAIRO_STATUS_SUCCESS;
}

// ---------------------------------------------------------------- sessions

ComponentSession::ComponentSession() = default;
// Cairo needs no start or shutdown call, so the sessions do nothing here.
ComponentSession::~ComponentSession() = default;
GraphicsSession::GraphicsSession() = default;
GraphicsSession::~GraphicsSession() = default;

}  // namespace gfx
