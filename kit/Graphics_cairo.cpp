// The drawing services on Cairo: images and surfaces are ARGB32 image
// surfaces (premultiplied, native byte order), drawn through one Cairo
// context per surface.
#include <cairo.h>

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

// Paints the part (sx, sy, w, h) of the pattern's surface at (dx, dy) with
// the operator, pixel for pixel: integer offsets, no scaling. The operator
// and source stay set on the context; every other operation sets its own.
void paintPart(cairo_t* cr, cairo_pattern_t* pattern, int sx, int sy, int w, int h, int dx, int dy,
               cairo_operator_t op) {
    // A null pattern comes from an image without a native surface; such a copy, like an empty one,
    // does nothing.
    if (!pattern || w <= 0 || h <= 0) return;
    cairo_matrix_t m;
    // The pattern matrix leads from target to source coordinates, hence source minus target. With
    // sx 10 and dx 50 the shift is -40, so target column 50 reads source column 10.
    cairo_matrix_init_translate(&m, sx - dx, sy - dy);
    cairo_pattern_set_matrix(pattern, &m);
    cairo_set_operator(cr, op);
    cairo_set_source(cr, pattern);
    cairo_rectangle(cr, dx, dy, w, h);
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

std::unique_ptr<Image> Image::decodePng(const unsigned char* data, std::size_t size) {
    if (!data || size == 0) return nullptr;
    ByteReader reader{data, size, 0};
    cairo_surface_t* decoded = cairo_image_surface_create_from_png_stream(readBytes, &reader);
    // Cairo reports failure through the status of a surface object, not a null pointer, so the
    // failed surface still has to be released.
    if (cairo_surface_status(decoded) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(decoded);
        return nullptr;
    }
    const int w = cairo_image_surface_get_width(decoded);
    const int h = cairo_image_surface_get_height(decoded);
    // Already in the common layout: the image takes over the decoded surface, which is therefore
    // not destroyed here.
    if (cairo_image_surface_get_format(decoded) == CAIRO_FORMAT_ARGB32)
        return std::unique_ptr<Image>(new Image(decoded, w, h));
    // A picture without alpha (or a grey one) is converted, so every image
    // has the same premultiplied 32-bit layout.
    cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(argb);
    cairo_set_source_surface(cr, decoded, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(decoded);
    return std::unique_ptr<Image>(new Image(argb, w, h));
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
    cairo_t* cr = nullptr;                // made at the first drawing operation
    cairo_pattern_t* pattern = nullptr;   // the surface as a source, made at its first use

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
// Fills the image's cache at the first use and returns the same pattern afterwards. The cache
// keeps ownership, so callers must not destroy the result.
cairo_pattern_t* imageSource(const Image& image, std::unique_ptr<Image::Cache>& cache) {
    if (!image.native()) return nullptr;
    if (!cache) cache = std::make_unique<Image::Cache>();
    if (!cache->pattern) cache->pattern = makePattern(image.native());
    return cache->pattern;
}
}  // namespace

Surface::Surface(int width, int height) : impl_(std::make_unique<Impl>()), width_(width), height_(height) {
    impl_->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);  // zero-filled
}

Surface::Surface(const Image* image) : impl_(std::make_unique<Impl>()) {
    if (!image) {
        // Without an image there is still a surface of 0 x 0, so the other methods have something
        // to work on.
        impl_->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 0, 0);
        return;
    }
    width_ = image->width();
    height_ = image->height();
    impl_->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
    cairo_surface_t* src = image->native();
    // Direct access to pixels needs pending drawing finished first, and Cairo told of the change
    // afterwards by the mark-dirty call below.
    cairo_surface_flush(src);
    const unsigned char* from = cairo_image_surface_get_data(src);
    unsigned char* to = cairo_image_surface_get_data(impl_->surface);
    const int fromStride = cairo_image_surface_get_stride(src);
    const int toStride = cairo_image_surface_get_stride(impl_->surface);
    // Row by row, because each surface has its own stride; only the width times 4 bytes of real
    // pixels are copied.
    for (int y = 0; y < height_; ++y) std::memcpy(to + y * toStride, from + y * fromStride, (std::size_t)width_ * 4);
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

void Surface::copy(const Surface& source, int sx, int sy, int w, int h, int dx, int dy) {
    // SOURCE replaces the target pixels, alpha included, where blend composites over them. Though
    // the source is const, its pattern may be created here and its origin is moved.
    paintPart(impl_->context(), source.impl_->source(), sx, sy, w, h, dx, dy, CAIRO_OPERATOR_SOURCE);
}

void Surface::copy(const Image& source, int sx, int sy, int w, int h, int dx, int dy) {
    paintPart(impl_->context(), imageSource(source, source.cache_), sx, sy, w, h, dx, dy, CAIRO_OPERATOR_SOURCE);
}

void Surface::blend(const Surface& source, int sx, int sy, int w, int h, int dx, int dy) {
    // OVER leaves the target visible through translucent source pixels.
    paintPart(impl_->context(), source.impl_->source(), sx, sy, w, h, dx, dy, CAIRO_OPERATOR_OVER);
}

void Surface::blend(const Image& source, int sx, int sy, int w, int h, int dx, int dy) {
    paintPart(impl_->context(), imageSource(source, source.cache_), sx, sy, w, h, dx, dy, CAIRO_OPERATOR_OVER);
}

void Surface::fillRect(int x, int y, int w, int h, Colour colour) {
    cairo_t* cr = impl_->context();
    cairo_save(cr);
    // Set explicitly, since an earlier copy may have left SOURCE on the context; a translucent
    // colour has to blend.
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    setColour(cr, colour);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
    cairo_restore(cr);
}

void Surface::strokeBezier(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3,
                           double width, Colour colour) {
    cairo_t* cr = impl_->context();
    beginStroke(cr, width, colour);
    cairo_move_to(cr, x0, y0);
    cairo_curve_to(cr, x1, y1, x2, y2, x3, y3);
    endStroke(cr);
}

void Surface::strokeEllipse(double x, double y, double w, double h, double width, Colour colour) {
    cairo_t* cr = impl_->context();
    beginStroke(cr, width, colour);
    // Keeps the arc from being joined by a line to an earlier current point.
    cairo_new_sub_path(cr);
    if (w == h) {
        cairo_arc(cr, x + w * 0.5, y + h * 0.5, w * 0.5, 0.0, kTwoPi);
    } else {
        // A unit circle stretched to the box; the pen keeps its round shape
        // because the stroke happens after the scaling is undone.
        cairo_save(cr);
        // The last transformation applies first: the circle is scaled, then moved. For a 40 x 20
        // box at the origin, the circle's point (1, 0) becomes (20, 0), then (40, 10).
        cairo_translate(cr, x + w * 0.5, y + h * 0.5);
        cairo_scale(cr, w * 0.5, h * 0.5);
        cairo_arc(cr, 0.0, 0.0, 1.0, 0.0, kTwoPi);
        cairo_restore(cr);
    }
    endStroke(cr);
}

// Each segment takes four doubles, x and y of its start and then of its end, so the array must
// hold 4 * count values. All segments form one path stroked once, so a translucent colour doesn't
// darken where they cross.
void Surface::strokeLines(const double* segments, int count, double width, Colour colour) {
    if (count <= 0) return;
    cairo_t* cr = impl_->context();
    beginStroke(cr, width, colour);
    for (int i = 0; i < count; ++i) {
        const double* s = segments + 4 * i;
        cairo_move_to(cr, s[0], s[1]);
        cairo_line_to(cr, s[2], s[3]);
    }
    endStroke(cr);
}

void Surface::drawText(const wchar_t* text, int x, int y, int w, int h, const char* family, double points,
                       Colour colour) {
    char utf8[256];
    toUtf8(text, utf8, sizeof utf8);
    if (!utf8[0]) return;
    cairo_t* cr = impl_->context();
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    // Fontconfig gives the generic sans-serif face when the family is not
    // there.
    cairo_select_font_face(cr, family, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, points * kPixelsPerPoint);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    cairo_text_extents_t te;
    cairo_text_extents(cr, utf8, &te);
    // Centres by the advance width, so a text wider than the box overhangs equally on both sides
    // and is clipped there.
    const double tx = x + w * 0.5 - te.x_advance * 0.5;
    // The baseline follows from the font's ascent and descent, not the glyphs present, so
    // different texts in one font line up. With y 0, h 20, ascent 11 and descent 3 it lies at 10 +
    // 4 = 14, and the line spans 3 to 17.
    const double ty = y + h * 0.5 + (fe.ascent - fe.descent) * 0.5;
    // Clipping uses up this rectangle as its path, and the final restore lifts the clip.
    cairo_rectangle(cr, x, y, w, h);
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
