// Editor artwork, drawn with Cairo: a dark rack of brushed panels with light
// print, one accent colour per module type, silver input jacks and coloured
// output jacks on light plates. Every control well, slot, jack and lamp socket
// of the rack panel sits exactly on the screen area that the editor blends the
// matching sprite onto, so the tables below follow the editor's rack layout.
#include "tools/artwork/Artwork.h"

#include <cairo.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/ParamLayout.h"
#include "core/Parameter.h"
#include "editor/RackLayout.h"

namespace artwork {
namespace {

// Draws the editor's pictures and saves them as numbered PNG files, and can put a sample window
// together from those files. The table in drawings() ties each picture's number and size to a
// drawing function; writeAllImages makes a Canvas for each entry and scale, runs the function and
// passes the surface to writePng. writePreview goes the other way: it loads the files and blends
// them as an editor would, so the files must have been written before. Panel and sprites agree
// because both take their positions from the editor's layout table and their angles and cap
// heights from the same helpers, knobAngle, stripFrame and switchCapY.
constexpr double kPi = 3.14159265358979323846;

// ---------------------------------------------------------------- colours

struct Rgb {
    // Channels run from 0 to 1, the range Cairo expects, and are not premultiplied; alpha is
    // passed apart from the colour.
    double r, g, b;
};

// Takes the usual 0..255 channel values; rgb(255, 0, 51) becomes 1.0, 0.0, 0.2.
constexpr Rgb rgb(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0}; }

// Straight line between two colours: t = 0 gives a, t = 1 gives b. t is not clamped, so callers
// keep it within 0..1 or the channels can leave their range.
Rgb mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// Moves each channel the fraction t of its way to white: a channel of 0.6 with t = 0.25 becomes
// 0.7.
Rgb lighter(Rgb a, double t) { return mix(a, rgb(255, 255, 255), t); }

Rgb darker(Rgb a, double t) { return mix(a, rgb(0, 0, 0), t); }

// Replaces the context's current source. After filling with a gradient this call is what switches
// the next stroke or fill back to a flat colour, so its place between the drawing calls matters.
void setColour(cairo_t* cr, Rgb c, double alpha = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

void addStop(cairo_pattern_t* p, double offset, Rgb c, double alpha = 1.0) {
    cairo_pattern_add_color_stop_rgba(p, offset, c.r, c.g, c.b, alpha);
}

const Rgb kRack = rgb(11, 11, 13);
const Rgb kPanelTop = rgb(55, 57, 63);
const Rgb kPanelBottom = rgb(41, 43, 48);
const Rgb kPrint = rgb(222, 223, 227);
const Rgb kPrintDim = rgb(160, 162, 168);
// Scale numbers: lighter than the dim print, so that even their thin,
// anti-aliased strokes stand out from the panel by more than 4.5 : 1.
const Rgb kPrintScale = rgb(196, 198, 204);
const Rgb kTick = rgb(196, 198, 204);
const Rgb kWhite = rgb(255, 255, 255);
const Rgb kBlack = rgb(0, 0, 0);

// Module types in code order.
enum Type { kEmpty, kVco, kVcf, kVca, kAdsr, kLfo, kMisc, kSeq, kTypeCount };

// Indexed by Type, like kAccent below. A new module type needs an entry at the same position in
// both tables, and its own case in modulePanel.
const char* const kTypeNames[kTypeCount] = {"EMPTY", "VCO", "VCF", "VCA", "ADSR", "LFO", "MISC", "SEQ"};

const Rgb kAccent[kTypeCount] = {
    rgb(128, 131, 140),  // EMPTY: neutral
    rgb(246, 148, 48),   // VCO: orange
    rgb(72, 172, 242),   // VCF: blue
    rgb(112, 206, 104),  // VCA: green
    rgb(238, 204, 72),   // ADSR: yellow
    rgb(182, 124, 242),  // LFO: violet
    rgb(240, 92, 112),   // MISC: red
    rgb(62, 206, 194),   // SEQ: teal
};
const Rgb kOutputAccent = rgb(214, 218, 228);
const Rgb kKeyboardCv = rgb(60, 206, 60);    // the keyboard CV cable colour family (green)
const Rgb kKeyboardGate = rgb(80, 96, 240);  // the keyboard Gate cable colour family (blue)

// ---------------------------------------------------------------- canvas

// A picture of width x height units drawn at scale pixels per unit: every
// drawing below is in units; Cairo takes it to the pixels.
class Canvas {
public:
    // The surface is made in pixels, the context works in units: 855 x 550 at scale 2 gives 1710 x
    // 1100 pixels. The initialisers run in the order of the member declarations, and cr_ needs
    // surface_ to exist, so that order must stay. Failure is not reported here; Cairo returns an
    // object in an error state, and writeAllImages asks for the surface's status before it draws.
    Canvas(int width, int height, int scale = 1)
        : scale_(scale),
          surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * scale, height * scale)),
          cr_(cairo_create(surface_)) {
        if (scale != 1) cairo_scale(cr_, scale, scale);
        // Grey antialiasing keeps coloured subpixel fringes out of the text, which would look
        // wrong once a picture is blended elsewhere. Full hinting with whole-pixel metrics keeps
        // small print sharp. The context copies the options, so they can be destroyed straight
        // away.
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
        cairo_set_font_options(cr_, options);
        cairo_font_options_destroy(options);
    }
    ~Canvas() {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    // The destructor releases the surface and the context, so a copied Canvas would release both a
    // second time.
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // The context and the surface stay owned by the Canvas; callers draw with them but must not
    // destroy or keep them.
    cairo_t* cr() const { return cr_; }
    cairo_surface_t* surface() const { return surface_; }
    int scale() const { return scale_; }

private:
    // Pixels per unit. Code that writes pixels itself, as brushed does, has to multiply by it,
    // because the context's scaling does not reach the raw memory.
    int scale_;
    cairo_surface_t* surface_;
    cairo_t* cr_;
};

// ---------------------------------------------------------------- PNG writing
// Always 8-bit RGBA, also for fully opaque pictures (Cairo's own writer would
// drop the alpha channel of those), written with libpng.
bool writePng(cairo_surface_t* surface, const std::string& path, std::string* error) {
    // The pixel memory is read directly below, so Cairo must first finish whatever drawing it
    // still holds back.
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
    // Rows are found through the stride, which Cairo may make longer than four bytes per pixel;
    // the output buffer has no such padding.
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* pixels = cairo_image_surface_get_data(surface);
    std::vector<unsigned char> rgba(static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(pixels + static_cast<std::size_t>(y) * stride);
        unsigned char* out = rgba.data() + static_cast<std::size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x) {
            const uint32_t p = row[x];  // premultiplied, native-endian ARGB
            const unsigned a = p >> 24;
            unsigned c[3] = {(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF};
            // Cairo stores colour multiplied by alpha, PNG wants it plain, so each channel is
            // divided again with rounding: alpha 128 and stored value 64 give (64 * 255 + 64) /
            // 128 = 128. Fully transparent pixels have no colour to recover and become 0, which
            // also avoids dividing by zero. The limit of 255 covers a channel that is larger than
            // its alpha.
            for (unsigned& v : c) v = a == 0 ? 0 : std::min(255u, (v * 255 + a / 2) / a);
            // Written byte by byte as R, G, B, A, so the result does not depend on the machine's
            // byte order, although the pixel was read as a native 32-bit word.
            out[x * 4 + 0] = static_cast<unsigned char>(c[0]);
            out[x * 4 + 1] = static_cast<unsigned char>(c[1]);
            out[x * 4 + 2] = static_cast<unsigned char>(c[2]);
            out[x * 4 + 3] = static_cast<unsigned char>(a);
        }
    }
    // libpng's simplified interface wants the structure zeroed and the version set before any
    // other use.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    // The 0 asks for no conversion to 8 bits, since the samples already are; the row stride is
    // counted in components, width * 4; there is no colour map. A result of 0 means failure, and
    // the reason is then in image.message.
    const bool ok = png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), width * 4, nullptr) != 0;
    if (!ok && error != nullptr) *error = "cannot write " + path + ": " + image.message;
    png_image_free(&image);
    return ok;
}

// ---------------------------------------------------------------- noise and texture

uint32_t hash3(uint32_t a, uint32_t b, uint32_t c) {
    // Unsigned arithmetic wraps by definition, so the same three inputs give the same 32 bits on
    // every platform. That is what makes textures and screw angles come out the same in each run.
    // The offsets added to b and c keep zero inputs from cancelling those terms, and the shifts
    // and multiplications spread each input bit over the word.
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

// Maps the hash to -0.5..0.5: hash 0 gives -0.5 and 4294967295 gives 0.5. Different seeds give
// unrelated layers over the same coordinates.
double noise(uint32_t a, uint32_t b, uint32_t seed) { return hash3(a, b, seed) / 4294967295.0 - 0.5; }

// Fills a rectangle (units) with opaque brushed metal: a gradient from top
// to bottom with fine streaks running along the brushing direction. The
// streaks are a pattern of units, so that every scale shows the same
// texture; at a larger scale each pixel adds a fine grain of its own.
void brushed(Canvas& c, int x0, int y0, int w, int h, Rgb top, Rgb bottom, bool vertical, uint32_t seed,
             double strength = 1.0) {
    // Writes the surface's memory itself, past Cairo's scaling, clipping and blending. The
    // rectangle must therefore lie inside the surface, and whatever was there is replaced, so a
    // panel is brushed before anything is printed on it. The flush here and the dirty mark at the
    // end keep Cairo's own view of the pixels in step.
    cairo_surface_t* surface = c.surface();
    const int k = c.scale();
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int pj = 0; pj < h * k; ++pj) {
        const int j = pj / k;
        uint32_t* row = reinterpret_cast<uint32_t*>(data + static_cast<std::size_t>(y0 * k + pj) * stride);
        // The pixel's centre, in units from the first unit's centre.
        const double at = (pj + 0.5) / k - 0.5;
        // At scale 1 this position is simply the row number. At scale 2 the first two pixel rows
        // lie at -0.25 and 0.25, so the first one is clamped to the top colour. A rectangle one
        // unit high has no gradient and would divide by zero, hence the test of h.
        const Rgb base = mix(top, bottom, h > 1 ? std::clamp(at / double(h - 1), 0.0, 1.0) : 0.0);
        for (int pi = 0; pi < w * k; ++pi) {
            const int i = pi / k;
            // The brushing direction decides which coordinate counts as across the streaks and
            // which runs along them; the rest of the loop needs no second version for horizontal
            // metal.
            const uint32_t across = vertical ? i : j, along = vertical ? j : i;
            // Depends on the position across alone, so it is constant along the whole length and
            // forms a line. The second term shares its value between two neighbouring units, which
            // gives wider lines among the fine ones.
            const double streak = noise(across, 0, seed) * 0.55 + noise(across >> 1, 1, seed) * 0.35;
            // Lets a streak change slowly along its length: a random value stands at each multiple
            // of 23 units and is interpolated between. Position 30 lies between knots 1 and 2,
            // with f = 7 / 23.
            const double slow0 = noise(across, along / 23, seed + 1), slow1 = noise(across, along / 23 + 1, seed + 1);
            const double f = (along % 23) / 23.0;
            const double slow = slow0 + (slow1 - slow0) * f;
            double fine = noise(across, along, seed + 2);
            // At a larger scale the unit's own grain would show as square blocks, so it is
            // weakened and mixed with grain taken from the absolute pixel position.
            if (k > 1) fine = fine * 0.6 + noise((uint32_t)(x0 * k + pi), (uint32_t)(y0 * k + pj), seed + 3) * 0.8;
            // The change in brightness, the same for the three channels so that the metal keeps
            // its hue. At strength 1 and scale 1 the terms reach at most 3.15 + 2.5 + 1.5, about 7
            // levels out of 255 either way.
            const double d = strength * (streak * 7.0 + slow * 5.0 + fine * 3.0) / 255.0;
            auto channel = [&](double v) {
                return static_cast<uint32_t>(std::clamp(std::lround((v + d) * 255.0), 0L, 255L));
            };
            // Alpha is always full, so the stored colour needs no premultiplying.
            row[x0 * k + pi] = 0xFF000000u | channel(base.r) << 16 | channel(base.g) << 8 | channel(base.b);
        }
    }
    // Tells Cairo which pixels changed behind its back. The rectangle is in pixels, not in units,
    // hence the factor k.
    cairo_surface_mark_dirty_rectangle(surface, x0 * k, y0 * k, w * k, h * k);
}

// ---------------------------------------------------------------- text

enum class Align { Left, Centre, Right };

const char* const kFontFamily = "DejaVu Sans Condensed";  // any sans-serif will do where this is missing

// Draws text with its baseline at y; spacing adds extra pixels between letters.
void text(cairo_t* cr, double x, double y, const std::string& s, double size, Rgb colour, Align align = Align::Left,
          bool bold = false, double spacing = 0.0, double alpha = 1.0) {
    cairo_select_font_face(cr, kFontFamily, CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    // Two ways to measure and draw: without extra spacing the string is handled whole, otherwise
    // letter by letter with the advances kept for the drawing loop. The letter loop takes single
    // bytes, so a spaced string has to be plain ASCII; a multi-byte character would be torn apart.
    std::vector<double> advances;
    double total = 0;
    if (spacing == 0.0) {
        cairo_text_extents_t e;
        cairo_text_extents(cr, s.c_str(), &e);
        total = e.x_advance;
    }
    for (char c : s) {
        if (spacing == 0.0) break;
        const char one[2] = {c, 0};
        cairo_text_extents_t e;
        cairo_text_extents(cr, one, &e);
        advances.push_back(e.x_advance);
        total += e.x_advance;
    }
    // n letters have n - 1 gaps: "VCO" with spacing 0.6 gets 1.2 more. The empty string is
    // excluded because size() - 1 would wrap to a huge number.
    if (!s.empty()) total += spacing * double(s.size() - 1);
    double start = x;
    if (align == Align::Centre) start = x - total / 2;
    if (align == Align::Right) start = x - total;
    // Rounded after the alignment shift, since centring can produce any fraction. Glyphs then
    // start on whole units, where hinting gives clean stems.
    start = std::round(start);
    y = std::round(y);
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 0)
            setColour(cr, kBlack, 0.45 * alpha);  // a faint shadow keeps small print crisp on metal
        else
            setColour(cr, colour, alpha);
        // The first pass is drawn one unit lower in black, the second puts the letters over it. In
        // the other order the shadow would darken the print.
        const double dy = pass == 0 ? 1 : 0;
        if (spacing == 0.0) {  // whole string: keeps the font's kerning
            cairo_move_to(cr, start, y + dy);
            cairo_show_text(cr, s.c_str());
            continue;
        }
        double pen = start;
        for (std::size_t i = 0; i < s.size(); ++i) {
            const char one[2] = {s[i], 0};
            cairo_move_to(cr, pen, y + dy);
            cairo_show_text(cr, one);
            pen += advances[i] + spacing;
        }
    }
}

// Measures in the same two ways as text(), so that a caller can place things beside a string
// before drawing it. The two must stay alike, or the rules that header() draws would run into its
// letters. It leaves the context with the measured font selected.
double textWidth(cairo_t* cr, const std::string& s, double size, bool bold, double spacing = 0.0) {
    cairo_select_font_face(cr, kFontFamily, CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    if (spacing == 0.0) {
        cairo_text_extents_t e;
        cairo_text_extents(cr, s.c_str(), &e);
        return e.x_advance;
    }
    double total = 0;
    for (char c : s) {
        const char one[2] = {c, 0};
        cairo_text_extents_t e;
        cairo_text_extents(cr, one, &e);
        total += e.x_advance;
    }
    return total + (s.empty() ? 0 : spacing * double(s.size() - 1));
}

// Plain control label (light print).
void label(cairo_t* cr, double x, double y, const std::string& s, Align align = Align::Centre, Rgb c = kPrint) {
    text(cr, x, y, s, 7.5, c, align);
}

// Section header: bold capitals, letter-spaced, with engraved rules to both sides
// between x0 and x1 when rules is set.
void header(cairo_t* cr, double x0, double x1, double y, const std::string& s, Rgb colour, bool rules = true) {
    const double size = 7.0, spacing = 0.8;
    const double w = textWidth(cr, s, size, true, spacing);
    const double centre = (x0 + x1) / 2;
    text(cr, centre, y, s, size, colour, Align::Centre, true, spacing);
    if (!rules) return;
    // A line one unit wide is centred on its coordinate, so the half puts it on exactly one pixel
    // row: a baseline of 40 gives 37.5, which fills row 37. On a whole number it would spread over
    // two rows at half strength.
    const double ly = std::round(y) - 2.5;
    cairo_set_line_width(cr, 1.0);
    setColour(cr, colour, 0.45);
    // Both rules keep 3 units away from the text, whose width includes the letter spacing. They
    // are collected as two parts of one path and stroked together.
    cairo_move_to(cr, x0, ly);
    cairo_line_to(cr, centre - w / 2 - 3, ly);
    cairo_move_to(cr, centre + w / 2 + 3, ly);
    cairo_line_to(cr, x1, ly);
    cairo_stroke(cr);
}

// Text reading from bottom to top, centred on (x, yCentre); x is the baseline.
void verticalText(cairo_t* cr, double x, double yCentre, const std::string& s, Rgb colour) {
    // Moves the origin to the wanted point and turns a quarter counter-clockwise, so that text()
    // can draw at 0, 0 as usual. The point is rounded before turning, because the rounding inside
    // text() only acts on the turned coordinates. The shadow, one unit down in text(), comes out
    // one unit to the right here.
    cairo_save(cr);
    cairo_translate(cr, std::round(x), std::round(yCentre));
    cairo_rotate(cr, -kPi / 2);
    text(cr, 0, 0, s, 7.0, colour, Align::Centre, true, 0.8);
    cairo_restore(cr);
}

// ---------------------------------------------------------------- shapes

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    // Only builds the path; the caller fills or strokes it. Starting a new sub-path stops Cairo
    // from joining the first arc to a point left from earlier drawing. The four arcs run clockwise
    // from the top right, Cairo adds the straight sides between them. r should not exceed half of
    // the shorter side.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 1.5 * kPi);
    cairo_close_path(cr);
}

// Path only, like roundedRect. Without the new sub-path a line would be drawn from the current
// point to the circle's right edge.
void circle(cairo_t* cr, double cx, double cy, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
}

// A soft round shadow under a part lit from the top left.
void softShadow(cairo_t* cr, double cx, double cy, double r, double strength = 0.55) {
    // Full strength up to 0.6 r, then fading to nothing at r, so the filled circle shows no edge.
    // Callers shift the centre a little to the right and down, which places the light at the top
    // left.
    cairo_pattern_t* p = cairo_pattern_create_radial(cx, cy, r * 0.6, cx, cy, r);
    addStop(p, 0, kBlack, strength);
    addStop(p, 1, kBlack, 0);
    cairo_set_source(cr, p);
    circle(cr, cx, cy, r);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

// Horizontal engraved line: a dark groove with a light lower lip.
void groove(cairo_t* cr, double x0, double x1, int y) {
    // The half unit puts each line on one pixel row: the dark line fills row y, the light one row
    // y + 1.
    cairo_set_line_width(cr, 1.0);
    setColour(cr, kBlack, 0.55);
    cairo_move_to(cr, x0, y + 0.5);
    cairo_line_to(cr, x1, y + 0.5);
    cairo_stroke(cr);
    setColour(cr, kWhite, 0.07);
    cairo_move_to(cr, x0, y + 1.5);
    cairo_line_to(cr, x1, y + 1.5);
    cairo_stroke(cr);
}

// Draws shadow, domed head, rim and a cross slot, from back to front. The seed picks the angle of
// the cross from 0 to 89 degrees, which is enough because a cross looks the same after a quarter
// turn. Callers derive seeds from the position, so a screw keeps its angle from one run to the
// next. Each slot arm is drawn in light first and then in dark with a small shift, which leaves a
// bright lower edge.
void screw(cairo_t* cr, double cx, double cy, double r, uint32_t seed) {
    softShadow(cr, cx + 0.4, cy + 0.7, r + 1.4, 0.6);
    cairo_pattern_t* p = cairo_pattern_create_radial(cx - r * 0.35, cy - r * 0.45, r * 0.1, cx, cy, r);
    addStop(p, 0, rgb(226, 228, 232));
    addStop(p, 0.6, rgb(150, 152, 158));
    addStop(p, 1, rgb(88, 90, 96));
    cairo_set_source(cr, p);
    circle(cr, cx, cy, r);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    setColour(cr, kBlack, 0.6);
    cairo_set_line_width(cr, 0.6);
    circle(cr, cx, cy, r - 0.3);
    cairo_stroke(cr);
    const double a = (hash3(seed, 7, 11) % 90) * kPi / 180.0;  // each screw turned its own way
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    for (int k = 0; k < 2; ++k) {
        const double ang = a + k * kPi / 2, dx = std::cos(ang) * r * 0.72, dy = std::sin(ang) * r * 0.72;
        setColour(cr, kWhite, 0.3);
        cairo_set_line_width(cr, 0.9);
        cairo_move_to(cr, cx - dx + 0.4, cy - dy + 0.5);
        cairo_line_to(cr, cx + dx + 0.4, cy + dy + 0.5);
        cairo_stroke(cr);
        setColour(cr, rgb(28, 28, 31));
        cairo_move_to(cr, cx - dx, cy - dy);
        cairo_line_to(cr, cx + dx, cy + dy);
        cairo_stroke(cr);
    }
}

// ---------------------------------------------------------------- rack layout
// The control areas of the rack, as the editor places them: x offsets within a
// module column (column left edge = 15 + 75 * column) or absolute positions for
// the output column and the bottom bar.

enum class Control { Slider, Knob, Switch, SmallKnob, Toggle, Input, Output, Lamp, Switch3, LargeKnob };

struct Place {
    Control control;
    // Top left corner of the area. x is relative to the column when it comes from moduleParts and
    // absolute when it comes from fixedParts, so the drawing functions take the final x as a
    // separate argument.
    int x, y;
    int steps;    // positions shown (0 = continuous)
    float value;  // value the control gets when the module is created; used by the preview
};

struct Size {
    int w, h;
};

// Size of the area on the screen, which is also the size of one frame in the matching sprite
// strip. blendStrip divides the strip's height by it to count frames, so a wrong height would
// select wrong frames. Small knobs, toggles, jacks and lamps share the default of 15 x 15.
Size controlSize(Control c) {
    switch (c) {
    case Control::Slider:
        return {15, 80};
    case Control::Knob:
        return {30, 30};
    case Control::Switch:
        return {15, 50};
    case Control::Switch3:
        return {15, 30};
    case Control::LargeKnob:
        return {50, 50};
    default:
        return {15, 15};
    }
}

constexpr int kWindowWidth = 855, kWindowHeight = 550;
constexpr int kOutputX = 765;
constexpr int kKeyboardW = 420, kKeyboardH = 55;

// The controls of a module panel and of the fixed sections, taken from the
// editor's own layout table, so the artwork always matches where the editor
// draws and hit-tests.
bool placeOf(int kind, int x, int y, int steps, float value, Place& out) {
    using P = Control;
    // Translates the editor's area kinds into the ones drawn here. On false, out is left untouched
    // and the caller drops the area. Jacks and lamps get no steps and no value, because the
    // layout's numbers for those are not used in drawing.
    switch (kind) {
    case kAreaSlider:
        out = {P::Slider, x, y, steps, value};
        return true;
    case kAreaKnob:
        out = {P::Knob, x, y, steps, value};
        return true;
    case kAreaSwitch:
        out = {P::Switch, x, y, steps, value};
        return true;
    case kAreaSmallKnob:
        out = {P::SmallKnob, x, y, steps, value};
        return true;
    case kAreaToggle:
        out = {P::Toggle, x, y, 2, value};
        return true;  // always two frames
    case kAreaInput:
        out = {P::Input, x, y, 0, 0};
        return true;
    case kAreaOutput:
        out = {P::Output, x, y, 0, 0};
        return true;
    case kAreaLamp:
        out = {P::Lamp, x, y, 0, 0};
        return true;
    case kAreaSwitch3:
        out = {P::Switch3, x, y, steps, value};
        return true;
    case kAreaLargeKnob:
        out = {P::LargeKnob, x, y, steps, value};
        return true;
    default:
        return false;  // title bars and the keyboard are drawn on their own
    }
}

// Offsets within the module's column.
std::vector<Place> moduleParts(int type) {
    std::vector<Place> v;
    // Starts at 1, so entry 0 of a slot is never drawn as a control. Entries of zero width are
    // skipped as unused. The order of the table is kept, and writePreview counts along it to vary
    // its sample values.
    for (int j = 1; j < kAreasPerSlot; ++j) {
        const LayoutEntry& e = moduleLayout(type, j);
        Place p;
        if (e.width > 0 && placeOf(e.kind, e.xOffset, e.y, e.steps, e.defaultValue, p)) v.push_back(p);
    }
    return v;
}

// Output column and bottom bar, absolute positions.
std::vector<Place> fixedParts() {
    // Static so that the table of the whole window does not go on the stack; it is handed to
    // initialAreas again on each call.
    static ScreenArea areas[kAreaCount];
    initialAreas(areas);
    std::vector<Place> v;
    // The areas of the module slots come first in the table and are passed over; the fixed ones
    // follow until the end mark or the end of the array.
    for (int i = kNumSlots * kAreasPerSlot; i < kAreaCount && areas[i].kind != kAreaEnd; ++i) {
        const ScreenArea& a = areas[i];
        Place p;
        if (a.width > 0 && placeOf(a.kind, a.x, a.y, a.steps, a.defaultValue, p)) v.push_back(p);
    }
    return v;
}

// ---------------------------------------------------------------- strip geometry
// Frame f of an n-frame knob strip points at -150 + 300 * f / (n - 1) degrees,
// clockwise from twelve o'clock: from seven o'clock to five o'clock.
double knobAngle(int frame, int frames) { return (-150.0 + 300.0 * frame / (frames - 1)) * kPi / 180.0; }

// Frame shown for position k of a control with the given steps in a strip of
// the given frames (the editor's strip rule).
int stripFrame(int k, int steps, int frames) {
    // Needs at least two steps. With 5 steps and 30 frames, position 1 gives 0.25 * 30 = 7.5, cut
    // to frame 7, and position 2 gives frame 15. The last position has v = 1, where the product
    // would be 30, one past the strip, so it is set to the last frame.
    const double v = double(k) / (steps - 1);
    return v >= 1 ? frames - 1 : int(frames * v);
}

// Switch caps slide from the bottom (frame 0) to the top (last frame). The
// 30-frame strip serves both 5- and 6-position switches (frames 0, 7, 15, 22, 29
// and 0, 6, 12, 18, 24, 29), so its travel passes through anchors that space
// both sets evenly; the 5-frame strip moves linearly. Returns the cap centre
// within the cell.
double switchTravel(int frame, int frames) {
    // The result runs from 0 at the bottom to 1 at the top. In the 5-frame strip a 3-position
    // switch uses frames 0, 2 and 4, which a straight line already spaces evenly.
    if (frames != 30) return double(frame) / (frames - 1);
    static const double anchorFrame[9] = {0, 6, 7, 12, 15, 18, 22, 24, 29};
    static const double anchorTravel[9] = {0, 0.2, 0.25, 0.4, 0.5, 0.6, 0.75, 0.8, 1};
    // Finds the pair of anchors around the frame; k stops at 7 so that k + 1 remains inside the
    // tables. Frame 7 ends with k = 1 between anchors 6 and 7, t = 1, and a travel of 0.25, a
    // quarter of the way as position 1 of 5 requires.
    int k = 0;
    while (k < 7 && frame > anchorFrame[k + 1]) ++k;
    const double t = (frame - anchorFrame[k]) / (anchorFrame[k + 1] - anchorFrame[k]);
    return anchorTravel[k] + (anchorTravel[k + 1] - anchorTravel[k]) * t;
}

// The cap's centre stays 5 units away from both ends of the cell. In a cell of 50, frame 0 gives
// 45, frame 15 gives 25 and frame 29 gives 5. The sprite strip, the ticks on the panel and the
// labels beside them use this one function, so a change moves them together.
double switchCapY(int frame, int frames, int cellHeight) {
    return (cellHeight - 5.0) - (cellHeight - 10.0) * switchTravel(frame, frames);
}

// ---------------------------------------------------------------- panel parts

void hexagon(cairo_t* cr, double cx, double cy, double r) {
    // The first corner lies at angle 0, so the nut has points at the left and right and flat sides
    // at the top and bottom.
    for (int k = 0; k < 6; ++k) {
        const double a = k * kPi / 3;
        if (k == 0)
            cairo_move_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
        else
            cairo_line_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
    }
    cairo_close_path(cr);
}

void jackHole(cairo_t* cr, double cx, double cy) {
    cairo_pattern_t* p = cairo_pattern_create_radial(cx + 0.6, cy + 0.8, 0.2, cx, cy, 3.2);
    addStop(p, 0, rgb(2, 2, 3));
    addStop(p, 0.75, rgb(12, 12, 14));
    addStop(p, 1, rgb(40, 40, 44));
    cairo_set_source(cr, p);
    circle(cr, cx, cy, 3.2);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    setColour(cr, kWhite, 0.22);
    cairo_set_line_width(cr, 0.7);
    cairo_new_sub_path(cr);
    // Cairo's angles grow clockwise on the screen because y points down, so this arc covers the
    // lower edge, where light from above would catch.
    cairo_arc(cr, cx, cy, 3.0, 0.1 * kPi, 0.9 * kPi);
    cairo_stroke(cr);
}

// Fills a whole disc; it becomes a ring when the caller covers its middle. Swapping the two shades
// makes the edge look sunken instead of raised.
void metalRing(cairo_t* cr, double cx, double cy, double r, bool inverted) {
    cairo_pattern_t* p = cairo_pattern_create_linear(cx - r, cy - r, cx + r, cy + r);
    addStop(p, 0, inverted ? rgb(96, 98, 104) : rgb(222, 224, 229));
    addStop(p, 1, inverted ? rgb(214, 216, 221) : rgb(98, 100, 106));
    cairo_set_source(cr, p);
    circle(cr, cx, cy, r);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

// Panel jack on the 15 x 15 area at (x, y). Inputs: silver hex nut. Outputs:
// a round nut in the given colour around a silver bushing.
void jack(cairo_t* cr, double x, double y, bool output, Rgb ring) {
    // Built from back to front: shadow, nut, metal ring, dark disc, hole. Each layer is smaller
    // than the one under it and leaves a rim of it visible. The ring colour matters for outputs
    // alone; inputs are drawn in silver whatever is passed.
    const double cx = x + 7.5, cy = y + 7.5;
    softShadow(cr, cx + 0.6, cy + 1.0, 8.4, 0.6);
    if (output) {
        cairo_pattern_t* p = cairo_pattern_create_radial(cx - 2.5, cy - 3, 0.5, cx, cy, 7.4);
        addStop(p, 0, lighter(ring, 0.45));
        addStop(p, 0.7, ring);
        addStop(p, 1, darker(ring, 0.35));
        cairo_set_source(cr, p);
        circle(cr, cx, cy, 7.3);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
        setColour(cr, darker(ring, 0.6), 0.9);
        cairo_set_line_width(cr, 0.7);
        circle(cr, cx, cy, 7.0);
        cairo_stroke(cr);
        metalRing(cr, cx, cy, 5.1, false);
    } else {
        cairo_pattern_t* p = cairo_pattern_create_linear(cx - 6, cy - 6, cx + 6, cy + 6);
        addStop(p, 0, rgb(214, 216, 221));
        addStop(p, 1, rgb(104, 106, 112));
        cairo_set_source(cr, p);
        hexagon(cr, cx, cy, 7.2);
        // Preserving the path lets the same outline be stroked next. The gradient can be destroyed
        // at once, as the context holds its own reference until setColour replaces it.
        cairo_fill_preserve(cr);
        cairo_pattern_destroy(p);
        setColour(cr, rgb(22, 22, 25), 0.8);
        cairo_set_line_width(cr, 0.7);
        cairo_stroke(cr);
        metalRing(cr, cx, cy, 5.0, true);
    }
    setColour(cr, rgb(44, 45, 49));
    circle(cr, cx, cy, 4.0);
    cairo_fill(cr);
    jackHole(cr, cx, cy);
}

// Scale ticks around a knob: n ticks from seven to five o'clock between radii r0 and r1.
void knobScale(cairo_t* cr, double cx, double cy, double r0, double r1, int n, double alpha = 0.7) {
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int k = 0; k < n; ++k) {
        const double a = knobAngle(k, n);
        // The two ends and, for an odd count, the middle are drawn longer and stronger: with 11
        // ticks these are 0, 5 and 10. An even count has no middle tick.
        const bool major = k == 0 || k == n - 1 || 2 * k == n - 1;
        const double ra = major ? r0 - 0.8 : r0;
        setColour(cr, kTick, major ? alpha : alpha * 0.75);
        cairo_set_line_width(cr, major ? 1.1 : 0.8);
        // Angle 0 points up and y grows downward, hence sine for x and minus cosine for y.
        cairo_move_to(cr, cx + ra * std::sin(a), cy - ra * std::cos(a));
        cairo_line_to(cr, cx + r1 * std::sin(a), cy - r1 * std::cos(a));
        cairo_stroke(cr);
    }
}

// A shallow round well under a knob, so a knob seems set into the panel.
void knobWell(cairo_t* cr, double cx, double cy, double r) {
    cairo_pattern_t* p = cairo_pattern_create_linear(cx, cy - r, cx, cy + r);
    addStop(p, 0, kBlack, 0.35);
    addStop(p, 1, kWhite, 0.06);
    cairo_set_source(cr, p);
    circle(cr, cx, cy, r);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

// A stepped knob gets one tick per position, a continuous one 11. The ticks lie between radius
// 12.6 and 14.4: outside the knob sprite of radius 11, which would hide them, and inside the 30 x
// 30 area.
void knobPlace(cairo_t* cr, double x, double y, int steps) {
    const double cx = x + 15, cy = y + 15;
    knobWell(cr, cx, cy, 11.8);
    knobScale(cr, cx, cy, 12.6, 14.4, steps > 0 ? steps : 11);
}

// 25 ticks match the 25 frames of the large knob strip, and both use knobAngle, so the marker
// points exactly at a tick in each frame, 12.5 degrees apart.
void largeKnobPlace(cairo_t* cr, double x, double y) {
    const double cx = x + 25, cy = y + 25;
    knobWell(cr, cx, cy, 21.3);
    knobScale(cr, cx, cy, 22.3, 24.4, 25);
}

// The area is filled almost completely by the knob, so there is no room for a scale; a single dot
// above the area marks the middle position.
void smallKnobPlace(cairo_t* cr, double x, double y) {
    const double cx = x + 7.5, cy = y + 7.5;
    knobWell(cr, cx, cy, 6.8);
    // centre mark just above the area
    setColour(cr, kTick, 0.8);
    circle(cr, cx, y - 1.4, 0.9);
    cairo_fill(cr);
}

// Fader slot: a 3 pixel groove along the travel of the handle centre
// (area y + 10 .. y + 70) with a scale on both sides.
void sliderPlace(cairo_t* cr, int x, int y) {
    cairo_set_line_width(cr, 1.0);
    for (int k = 0; k <= 10; ++k) {
        // Eleven ticks, 6 units apart, over the handle's 60 units of travel. The half unit makes
        // each tick fill one pixel row; the top one lands on row y + 10, where the handle's index
        // line lies at full value.
        const double ty = y + 10 + 6 * k + 0.5;
        const bool major = k % 5 == 0;
        setColour(cr, kTick, major ? 0.75 : 0.45);
        cairo_move_to(cr, x + (major ? 0.5 : 1.5), ty);
        cairo_line_to(cr, x + 4, ty);
        cairo_move_to(cr, x + 11, ty);
        cairo_line_to(cr, x + (major ? 14.5 : 13.5), ty);
        cairo_stroke(cr);
    }
    roundedRect(cr, x + 5.5, y + 5, 4, 70, 1.5);
    setColour(cr, rgb(6, 6, 7));
    cairo_fill(cr);
    setColour(cr, kWhite, 0.13);
    cairo_move_to(cr, x + 5.5, y + 75.5);
    cairo_line_to(cr, x + 9.5, y + 75.5);
    cairo_stroke(cr);
    setColour(cr, kBlack, 0.5);
    cairo_move_to(cr, x + 5.5, y + 4.5);
    cairo_line_to(cr, x + 9.5, y + 4.5);
    cairo_stroke(cr);
}

// The ticks of a switch's positions run from x + 15 to here; what names the
// positions starts at kSwitchLabelX, a gap wide enough that a tick never
// reads as a minus sign of its number.
constexpr double kSwitchTickEnd = 17.5;
constexpr double kSwitchLabelX = 21.0;

// Switch slot and the ticks of its positions on the right of the area.
void switchPlace(cairo_t* cr, int x, int y, int height, int steps) {
    roundedRect(cr, x + 4.5, y + 1.5, 6, height - 3, 3);
    setColour(cr, rgb(6, 6, 7));
    cairo_fill_preserve(cr);
    setColour(cr, kWhite, 0.1);
    cairo_set_line_width(cr, 0.8);
    cairo_stroke(cr);
    // The height tells which strip will be blended here: 50 goes with the 30-frame strip, 30 with
    // the 5-frame one. Ticks are computed through the same frame rule as the caps, so a tick
    // stands level with the cap's centre: for 5 steps in a height of 50 at 45, 35, 25, 15 and 5.
    const int frames = height == 50 ? 30 : 5;
    setColour(cr, kTick, 0.8);
    cairo_set_line_width(cr, 1.0);
    for (int k = 0; k < steps; ++k) {
        const double ty = y + switchCapY(stripFrame(k, steps, frames), frames, height);
        cairo_move_to(cr, x + 15, ty);
        cairo_line_to(cr, x + kSwitchTickEnd, ty);
    }
    cairo_stroke(cr);
}

void toggleWell(cairo_t* cr, int x, int y) {
    roundedRect(cr, x + 0.5, y + 0.5, 14, 14, 2.5);
    setColour(cr, rgb(8, 8, 9));
    cairo_fill_preserve(cr);
    setColour(cr, kWhite, 0.12);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
}

const Rgb kLensDark = rgb(58, 16, 13);

// level runs from 0 for unlit to 1 for full glow. The halo is left out at 0, so the first frame of
// the strip matches the lens printed on the panel. The bright centre follows the square of the
// level, so at 0.5 it has gone just a quarter of the way and turns pale late. The halo's radius of
// 7.5 reaches the edge of the 15 x 15 cell but not into the next frame.
void lampLens(cairo_t* cr, double cx, double cy, double level) {
    const Rgb body = mix(kLensDark, rgb(255, 64, 36), level);
    const Rgb hot = mix(rgb(96, 30, 24), rgb(255, 226, 190), level * level);
    if (level > 0) {
        cairo_pattern_t* g = cairo_pattern_create_radial(cx, cy, 2.5, cx, cy, 7.5);
        addStop(g, 0, rgb(255, 80, 40), 0.75 * level);
        addStop(g, 1, rgb(255, 60, 30), 0);
        cairo_set_source(cr, g);
        circle(cr, cx, cy, 7.5);
        cairo_fill(cr);
        cairo_pattern_destroy(g);
    }
    cairo_pattern_t* p = cairo_pattern_create_radial(cx - 0.6, cy - 0.8, 0.3, cx, cy, 3.9);
    addStop(p, 0, hot);
    addStop(p, 0.55, body);
    addStop(p, 1, darker(body, 0.35));
    cairo_set_source(cr, p);
    circle(cr, cx, cy, 3.9);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    setColour(cr, kWhite, 0.35 + 0.3 * level);
    circle(cr, cx - 1.2, cy - 1.4, 0.9);
    cairo_fill(cr);
}

// Prints the socket with an unlit lens in it, so the panel looks complete even before a lamp frame
// is blended over it.
void lampPlace(cairo_t* cr, int x, int y) {
    const double cx = x + 7.5, cy = y + 7.5;
    softShadow(cr, cx + 0.4, cy + 0.7, 6.6, 0.5);
    metalRing(cr, cx, cy, 5.5, false);
    setColour(cr, rgb(20, 20, 22));
    circle(cr, cx, cy, 4.4);
    cairo_fill(cr);
    lampLens(cr, cx, cy, 0.0);
}

// A light plate behind a group of outputs, tinted with the module's colour.
void outputPlate(cairo_t* cr, double x, double y, double w, double h, Rgb accent) {
    // Drawn half a unit inside the given rectangle, so that the outline, one unit wide, covers
    // whole pixels and stays within it.
    roundedRect(cr, x + 0.5, y + 0.5, w - 1, h - 1, 3);
    cairo_pattern_t* p = cairo_pattern_create_linear(0, y, 0, y + h);
    addStop(p, 0, mix(rgb(82, 85, 92), accent, 0.22));
    addStop(p, 1, mix(rgb(66, 68, 75), accent, 0.18));
    cairo_set_source(cr, p);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(p);
    setColour(cr, accent, 0.55);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
}

// Draws the panel's side of a control: the well, slot or jack that remains visible around the
// moving sprite. The x argument is absolute and replaces p.x, which may be relative to a column.
// The accent reaches the jacks alone, and a 3-position switch is given its 3 ticks whatever
// p.steps holds.
void drawPlace(cairo_t* cr, const Place& p, int x, Rgb accent) {
    switch (p.control) {
    case Control::Slider:
        sliderPlace(cr, x, p.y);
        break;
    case Control::Knob:
        knobPlace(cr, x, p.y, p.steps);
        break;
    case Control::LargeKnob:
        largeKnobPlace(cr, x, p.y);
        break;
    case Control::SmallKnob:
        smallKnobPlace(cr, x, p.y);
        break;
    case Control::Switch:
        switchPlace(cr, x, p.y, 50, p.steps);
        break;
    case Control::Switch3:
        switchPlace(cr, x, p.y, 30, 3);
        break;
    case Control::Toggle:
        toggleWell(cr, x, p.y);
        break;
    case Control::Input:
        jack(cr, x, p.y, false, accent);
        break;
    case Control::Output:
        jack(cr, x, p.y, true, accent);
        break;
    case Control::Lamp:
        lampPlace(cr, x, p.y);
        break;
    }
}

// ---------------------------------------------------------------- icons

enum class Wave { Random, Sine, Triangle, Square, SawDown, SawUp };

// Small waveform picture in the box (x, y, w, h). The sine is one smooth
// cycle whose first half goes downward, as the oscillator starts; the
// triangle one pointed peak from the bottom corners, so that the two are told
// apart at a glance even at 10 x 5 pixels.
void waveIcon(cairo_t* cr, double x, double y, double w, double h, Wave wave, Rgb c) {
    // Saved and restored because the icon changes the line join, cap and width, which would
    // otherwise carry over into the drawing that follows.
    cairo_save(cr);
    cairo_set_line_width(cr, 1.0);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    setColour(cr, c);
    // Heights are measured from the middle line; since y points down, subtracting moves up.
    const double mid = y + h / 2, amp = h / 2;
    switch (wave) {
    case Wave::Random: {
        // Four held levels, fixed so that the icon is the same wherever it appears. Each level is
        // a horizontal stretch followed by a vertical jump to the next one, except after the last.
        const double levels[4] = {0.3, -0.8, 0.9, -0.2};
        cairo_move_to(cr, x, mid - levels[0] * amp);
        for (int k = 0; k < 4; ++k) {
            cairo_line_to(cr, x + w * (k + 1) / 4, mid - levels[k] * amp);
            if (k < 3) cairo_line_to(cr, x + w * (k + 1) / 4, mid - levels[k + 1] * amp);
        }
        break;
    }
    case Wave::Sine:
        for (int k = 0; k <= 24; ++k) {
            // Adding the sine in a system where y points down makes the first half of the cycle go
            // downward.
            const double t = k / 24.0, yy = mid + std::sin(2 * kPi * t) * amp;
            if (k == 0)
                cairo_move_to(cr, x + w * t, yy);
            else
                cairo_line_to(cr, x + w * t, yy);
        }
        break;
    case Wave::Triangle:
        cairo_move_to(cr, x, mid + amp);
        cairo_line_to(cr, x + w * 0.5, mid - amp);
        cairo_line_to(cr, x + w, mid + amp);
        break;
    case Wave::Square:
        cairo_move_to(cr, x, mid + amp);
        cairo_line_to(cr, x + w / 2, mid + amp);
        cairo_line_to(cr, x + w / 2, mid - amp);
        cairo_line_to(cr, x + w, mid - amp);
        break;
    case Wave::SawDown:  // two teeth, so that the ramp direction reads at this size
    case Wave::SawUp: {
        // The start of a tooth: the top for a falling ramp, the bottom for a rising one. Each
        // tooth runs to the opposite side and jumps back, so the two directions need no separate
        // code.
        const double from = wave == Wave::SawDown ? -amp : amp;
        cairo_move_to(cr, x, mid + from);
        for (int k = 1; k <= 2; ++k) {
            cairo_line_to(cr, x + w * k / 2, mid - from);
            cairo_line_to(cr, x + w * k / 2, mid + from);
        }
        break;
    }
    }
    cairo_stroke(cr);
    cairo_restore(cr);
}

// Envelope shape (attack, decay, sustain, release), upside down when inverted.
void envelopeIcon(cairo_t* cr, double x, double y, double w, double h, bool inverted, Rgb c) {
    // The line the envelope rests on and the direction it rises in. The inverted shape hangs from
    // the top of the box, so both change together and the points below serve for either.
    const double base = inverted ? y : y + h, sign = inverted ? 1 : -1;
    cairo_set_line_width(cr, 1.0);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    setColour(cr, c);
    cairo_move_to(cr, x, base);
    cairo_line_to(cr, x + w * 0.22, base + sign * h);
    cairo_line_to(cr, x + w * 0.42, base + sign * h * 0.55);
    cairo_line_to(cr, x + w * 0.72, base + sign * h * 0.55);
    cairo_line_to(cr, x + w, base);
    cairo_stroke(cr);
}

void noiseIcon(cairo_t* cr, double x, double y, double w, double h, Rgb c) {
    cairo_set_line_width(cr, 0.9);
    setColour(cr, c, 0.9);
    const int n = int(w);
    for (int k = 0; k <= n; ++k) {
        // Fixed arguments give the same jagged line in each run. Doubling brings the noise to
        // -1..1, so the trace uses the full height h.
        const double v = noise(k, 3, 99) * 2;
        if (k == 0)
            cairo_move_to(cr, x, y + h / 2 + v * h / 2);
        else
            cairo_line_to(cr, x + k, y + h / 2 + v * h / 2);
    }
    cairo_stroke(cr);
}

// Signal-flow arrow between two points, drawn as a thin engraved line with a head.
void flowArrow(cairo_t* cr, double x0, double y0, double x1, double y1, Rgb c) {
    cairo_set_line_width(cr, 1.0);
    setColour(cr, c, 0.55);
    cairo_move_to(cr, x0, y0);
    // Stops 3 units before the tip, so that the line does not show through beyond the point. The
    // head is built for an arrow going right; other directions would need a turned head.
    cairo_line_to(cr, x1 - 3, y1);
    cairo_stroke(cr);
    cairo_move_to(cr, x1, y1);
    cairo_line_to(cr, x1 - 3.5, y1 - 2);
    cairo_line_to(cr, x1 - 3.5, y1 + 2);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// ---------------------------------------------------------------- title bars

constexpr int kTitleHeight = 20;  // the bar itself; its cell has 5 more rows of shadow
constexpr int kTitleCellHeight = 25;
constexpr int kMenuButtonWidth = 20;  // the rightmost 20 pixels of a module title open its menu

// Title bar of width w at (x, y): the name, an accent stripe and, for modules,
// the menu button; followed by a soft shadow over the 5 rows below it.
void titleBar(cairo_t* cr, int x, int y, int w, const std::string& name, Rgb accent, bool button, bool dim) {
    // The clip confines gradient, stripe and button to the 20 rows of the bar, and cairo_paint
    // relies on it, since it would otherwise cover the whole picture. The restore further down
    // lifts the clip before the shadow is drawn, which lies in the 5 rows below the bar.
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, kTitleHeight);
    cairo_clip(cr);
    cairo_pattern_t* p = cairo_pattern_create_linear(0, y, 0, y + kTitleHeight);
    addStop(p, 0, rgb(40, 41, 46));
    addStop(p, 1, rgb(21, 22, 25));
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
    cairo_set_line_width(cr, 1.0);
    setColour(cr, kWhite, 0.14);
    cairo_move_to(cr, x, y + 0.5);
    cairo_line_to(cr, x + w, y + 0.5);
    cairo_stroke(cr);
    setColour(cr, accent);
    cairo_rectangle(cr, x + 1, y + kTitleHeight - 2, w - 2, 2);
    cairo_fill(cr);
    setColour(cr, lighter(accent, 0.4), 0.8);
    cairo_rectangle(cr, x + 1, y + kTitleHeight - 2, w - 2, 0.5);
    cairo_fill(cr);
    // accent tab before the name
    setColour(cr, accent, dim ? 0.5 : 1.0);
    cairo_rectangle(cr, x + 5, y + 5, 2, 9);
    cairo_fill(cr);
    text(cr, x + 10, y + 13.5, name, 10.0, dim ? rgb(150, 152, 160) : rgb(240, 241, 244), Align::Left, true, 0.6);
    if (button) {
        // The button's cell is the last 20 units of the bar; the visible button is smaller, 15 x
        // 13, with a gap around it.
        const int bx = x + w - kMenuButtonWidth;
        cairo_pattern_t* b = cairo_pattern_create_linear(0, y + 2, 0, y + 17);
        addStop(b, 0, rgb(70, 72, 79));
        addStop(b, 1, rgb(40, 41, 46));
        roundedRect(cr, bx + 2.5, y + 2.5, 15, 13, 2);
        cairo_set_source(cr, b);
        cairo_fill_preserve(cr);
        cairo_pattern_destroy(b);
        setColour(cr, kBlack, 0.7);
        cairo_stroke(cr);
        setColour(cr, kWhite, 0.18);
        cairo_move_to(cr, bx + 4, y + 3.5);
        cairo_line_to(cr, bx + 16, y + 3.5);
        cairo_stroke(cr);
        setColour(cr, rgb(226, 228, 232));
        cairo_move_to(cr, bx + 6.5, y + 7.5);
        cairo_line_to(cr, bx + 13.5, y + 7.5);
        cairo_line_to(cr, bx + 10, y + 11.5);
        cairo_close_path(cr);
        cairo_fill(cr);
    }
    setColour(cr, kBlack, 0.75);  // seams at both ends
    cairo_rectangle(cr, x, y, 1, kTitleHeight);
    cairo_rectangle(cr, x + w - 1, y, 1, kTitleHeight);
    cairo_fill(cr);
    cairo_restore(cr);
    // Drawn as translucent black, so it darkens whatever lies below: the panel in the rack
    // picture, or nothing yet in the title cells, where it stays translucent for later blending.
    cairo_pattern_t* s = cairo_pattern_create_linear(0, y + kTitleHeight, 0, y + kTitleCellHeight);
    addStop(s, 0, kBlack, 0.5);
    addStop(s, 1, kBlack, 0.0);
    cairo_set_source(cr, s);
    cairo_rectangle(cr, x, y + kTitleHeight, w, kTitleCellHeight - kTitleHeight);
    cairo_fill(cr);
    cairo_pattern_destroy(s);
}

// The EMPTY title is the dimmed one, yet it keeps its menu button.
void moduleTitle(cairo_t* cr, int x, int y, int type) {
    titleBar(cr, x, y, kSlotColumnWidth, kTypeNames[type], kAccent[type], true, type == kEmpty);
}

// ---------------------------------------------------------------- module panels

// What each module type prints around its controls. Under: drawn before the
// controls (plates, rules); over: after them (labels, icons).
struct PanelPrint {
    // Bundles what the print functions share, so that they can state x as an offset within the
    // column. y needs no conversion, because columns start at the top of the picture.
    cairo_t* cr;
    int x0;  // column left edge
    Rgb accent;
    Rgb headColour;  // section header colour

    double X(double dx) const { return x0 + dx; }
    void rule(int y) const { groove(cr, X(4), X(71), y); }
    void plate(double x, double y, double w, double h) const { outputPlate(cr, X(x), y, w, h, accent); }
    void lbl(double x, double y, const std::string& s, Align a = Align::Centre) const { label(cr, X(x), y, s, a); }
    void head(double xa, double xb, double y, const std::string& s, bool rules = true) const {
        header(cr, X(xa), X(xb), y, s, headColour, rules);
    }
    // Numbers 1..3 under or over a row of three jacks or sliders at x 10, 30, 50.
    void numbers(double y) const {
        // Centres 20 units apart: 17.5, 37.5 and 57.5, the middles of 15-unit areas starting at
        // 10, 30 and 50.
        for (int k = 0; k < 3; ++k) lbl(17.5 + 20 * k, y, std::to_string(k + 1));
    }
};

// Called twice by modulePanel, like the other print functions: with over false it lays the plate
// and the grooves and returns, with over true it adds the print. Coordinates are those of the
// control areas in the layout table; moving a control there means moving its print here.
void printVco(const PanelPrint& p, bool over) {
    cairo_t* cr = p.cr;
    if (!over) {
        p.plate(46, 41, 24, 32);
        p.rule(165);
        p.rule(303);
        return;
    }
    p.head(8, 47, 49, "PWM", false);
    p.lbl(58, 51, "Out");
    p.lbl(17.5, 160, "Mod");
    p.lbl(37.5, 160, "Manu");
    p.lbl(17.5, 177, "Oct");
    p.lbl(47.5, 177, "Form");
    // Position 0 is the lowest, so the texts run upward from -2 to +2. A null entry leaves its
    // position with a tick but no number.
    const char* oct[5] = {"-2", nullptr, "0", nullptr, "+2"};
    const Wave forms[5] = {Wave::Random, Wave::Sine, Wave::Triangle, Wave::Square, Wave::SawDown};
    for (int k = 0; k < 5; ++k) {
        // 180 is the top of both switches. Going through stripFrame and switchCapY puts each label
        // beside the place where the cap will rest: y 225 for position 0 up to 185 for position 4.
        const double cy = 180 + switchCapY(stripFrame(k, 5, 30), 30, 50);
        if (oct[k] != nullptr) label(cr, p.X(10 + kSwitchLabelX), cy + 2.5, oct[k], Align::Left);
        // The icon's strokes are a pixel wide: their left edge on the label x.
        waveIcon(cr, p.X(40 + kSwitchLabelX + 0.5), cy - 3, 10, 6, forms[k], kPrint);
    }
    p.lbl(35, 241, "Pitch");
    label(cr, p.X(19), 300, "-12", Align::Right, kPrintScale);
    label(cr, p.X(51), 300, "+12", Align::Left, kPrintScale);
    p.lbl(28, 321, "Sync", Align::Left);
    p.lbl(37, 345, "FM in", Align::Right);
    p.numbers(459);
    p.head(10, 65, 469, "MOD");
}

// The two module types share their signal inputs, level controls and modulation row. The flag
// selects the part between: filter modes and resonance, or gain and the amplifier symbol. The
// output plate also sits 50 units higher for the amplifier.
void printVcfVca(const PanelPrint& p, bool over, bool filter) {
    cairo_t* cr = p.cr;
    if (!over) {
        if (filter)
            p.plate(46, 293, 24, 30);
        else
            p.plate(46, 243, 24, 30);
        p.rule(165);
        return;
    }
    p.head(6, 69, 40, "SIG");
    p.numbers(51);
    p.lbl(37.5, 160, "Level");
    if (filter) {
        const char* modes[3] = {"LPF", "BPF", "HPF"};  // position 0 is the bottom one
        // The three positions lie at 205, 195 and 185; the extra 2.5 turns the cap's centre into a
        // text baseline, so that the letters look centred on it.
        for (int k = 0; k < 3; ++k)
            p.lbl(15 + kSwitchLabelX, 180 + switchCapY(stripFrame(k, 3, 5), 5, 30) + 2.5, modes[k], Align::Left);
        p.lbl(44, 248, "Freq", Align::Left);
        p.lbl(44, 288, "Reso", Align::Left);
        p.lbl(58, 302, "Out");
        p.lbl(47.5, 332, "ToReso");
    } else {
        p.lbl(44, 193, "Default", Align::Left);
        p.lbl(44, 202, "Gain", Align::Left);
        p.lbl(58, 252, "Out");
        // amplifier symbol feeding the output
        cairo_set_line_width(cr, 1.0);
        setColour(cr, kPrintDim, 0.9);
        cairo_move_to(cr, p.X(17.5), 252.5);
        cairo_line_to(cr, p.X(17.5), 272.5);
        cairo_line_to(cr, p.X(34.5), 262.5);
        cairo_close_path(cr);
        cairo_stroke(cr);
        cairo_move_to(cr, p.X(25.5), 213);
        cairo_line_to(cr, p.X(25.5), 257.5);
        cairo_stroke(cr);
        flowArrow(cr, p.X(35), 262.5, p.X(47), 262.5, kPrint);
        p.lbl(47.5, 332, "Cascade");
    }
    p.numbers(459);
    p.head(10, 65, 469, "MOD");
}

void printAdsr(const PanelPrint& p, bool over) {
    cairo_t* cr = p.cr;
    // Two equal envelopes, the second 215 units lower; t is added to each y, so an edit here
    // changes both. The groove that parts them is drawn once after the loop.
    for (int e = 0; e < 2; ++e) {
        const int t = 215 * e;
        if (!over) {
            p.plate(27, 208 + t, 43, 40);
            continue;
        }
        const char* names[4] = {"A", "D", "S", "R"};
        for (int k = 0; k < 4; ++k) text(cr, p.X(51), 59 + 40 * k + t, names[k], 10.0, kPrint, Align::Centre, true);
        p.lbl(48.5, 217 + t, "Out");
        envelopeIcon(cr, p.X(32), 239 + t, 11, 5, true, kPrint);
        envelopeIcon(cr, p.X(52), 239 + t, 11, 5, false, kPrint);
        p.lbl(17.5, 245 + t, "Trig");
    }
    if (!over) p.rule(251);
}

void printLfo(const PanelPrint& p, bool over) {
    cairo_t* cr = p.cr;
    // Two equal oscillators, their switches starting at 40 and 255. Everything else is placed
    // relative to t, so a section moves as one piece.
    for (int s = 0; s < 2; ++s) {
        const int t = 40 + 215 * s;  // top of the section's Form switch
        if (!over) {
            p.plate(27, t + 164, 43, 44);
            continue;
        }
        // Listed from the lowest switch position to the highest. Unlike the VCO's list this one
        // has a sixth entry, the rising saw, and uses the 6-position frames of the same 30-frame
        // strip.
        const Wave order[6] = {Wave::Random, Wave::Sine, Wave::Triangle, Wave::Square, Wave::SawDown, Wave::SawUp};
        for (int k = 0; k < 6; ++k) {
            const double cy = t + switchCapY(stripFrame(k, 6, 30), 30, 50);
            waveIcon(cr, p.X(15 + kSwitchLabelX + 0.5), cy - 2.5, 10, 5, order[k], kPrint);
        }
        p.lbl(49, t + 11, "Form", Align::Left);
        p.lbl(44, t + 93, "Freq", Align::Left);
        p.lbl(34, t + 120, "Tempo", Align::Left);
        p.lbl(34, t + 129, "Sync", Align::Left);
        p.lbl(48.5, t + 174, "Out");
        p.lbl(37.5, t + 205, "1/10");
        p.lbl(57.5, t + 205, "1/1");
        p.lbl(17.5, t + 205, "Trig");
    }
    if (!over) p.rule(251);
}

void printMisc(const PanelPrint& p, bool over) {
    cairo_t* cr = p.cr;
    // Tops of the four output jacks. Both passes read this list, so a plate and its caption cannot
    // drift apart: the plate starts 4 units above the jack, the caption's baseline is 24 below.
    const int outs[4] = {80, 170, 235, 330};
    if (!over) {
        for (int y : outs) p.plate(46, y - 4, 24, 31);
        return;
    }
    for (int y : outs) p.lbl(58, y + 24, "Out");
    p.head(5, 70, 70, "RING");
    p.lbl(28, 91, "In 1", Align::Left);
    p.lbl(28, 121, "In 2", Align::Left);
    // multiplier sign
    cairo_set_line_width(cr, 1.0);
    setColour(cr, kPrint, 0.9);
    circle(cr, p.X(58), 118.5, 4.5);
    cairo_stroke(cr);
    cairo_move_to(cr, p.X(58) - 3.2, 118.5 - 3.2);
    cairo_line_to(cr, p.X(58) + 3.2, 118.5 + 3.2);
    cairo_move_to(cr, p.X(58) - 3.2, 118.5 + 3.2);
    cairo_line_to(cr, p.X(58) + 3.2, 118.5 - 3.2);
    cairo_stroke(cr);
    p.head(5, 70, 158, "NOISE");
    noiseIcon(cr, p.X(8), 172, 32, 11, kPrint);
    flowArrow(cr, p.X(40), 177.5, p.X(47), 177.5, kPrint);
    p.head(5, 70, 224, "S/H");
    p.lbl(28, 246, "In", Align::Left);
    p.lbl(28, 276, "Trig", Align::Left);
    p.head(5, 70, 319, "INVERTER");
    p.lbl(17.5, 355, "In");
    // inverter symbol between the jacks
    setColour(cr, kPrint, 0.9);
    cairo_move_to(cr, p.X(28.5), 332.5);
    cairo_line_to(cr, p.X(28.5), 342.5);
    cairo_line_to(cr, p.X(37.5), 337.5);
    cairo_close_path(cr);
    cairo_stroke(cr);
    circle(cr, p.X(40), 337.5, 2);
    cairo_stroke(cr);
    flowArrow(cr, p.X(42), 337.5, p.X(47), 337.5, kPrint);
}

void printSeq(const PanelPrint& p, bool over) {
    cairo_t* cr = p.cr;
    if (!over) {
        // One plate spans the trigger-free part of the bottom row, with both outputs on it; their
        // captions are printed at the same y as the input's.
        p.plate(27, 426, 43, 38);
        p.rule(159);
        return;
    }
    p.lbl(17.5, 64, "Tempo");
    p.lbl(17.5, 72, "Sync");
    p.lbl(17.5, 109, "Free");
    p.lbl(17.5, 117, "Run");
    verticalText(cr, p.X(70), 75, "RATE", p.headColour);
    const char* modes[3] = {"Step", "Gap", "Smooth"};  // position 0 is the bottom one
    for (int k = 0; k < 3; ++k)
        p.lbl(10 + kSwitchLabelX, 125 + switchCapY(stripFrame(k, 3, 5), 5, 30) + 2.5, modes[k], Align::Left);
    // Step numbers beside eight controls 32 units apart, with baselines from 176 to 400.
    for (int k = 0; k < 8; ++k) p.lbl(66.5, 176 + 32 * k, std::to_string(k + 1));
    p.lbl(17.5, 459, "Trig");
    p.lbl(37.5, 459, "1/10");
    p.lbl(57.5, 459, "1/1");
}

void printEmpty(const PanelPrint& p, bool over) {
    // A blanking plate has no controls to print over, so the second pass has nothing to do.
    if (over) return;
    cairo_t* cr = p.cr;
    for (int k = 0; k < 7; ++k) {  // ventilation slots of a blanking plate
        roundedRect(cr, p.X(17.5), 206.5 + 10 * k, 40, 4, 2);
        setColour(cr, rgb(8, 8, 9));
        cairo_fill_preserve(cr);
        setColour(cr, kWhite, 0.09);
        cairo_set_line_width(cr, 1.0);
        cairo_stroke(cr);
    }
}

// Light on the left edge, dark on the right and bottom edges, in keeping with the light from the
// top left.
void plateEdges(cairo_t* cr, int x, int w) {
    cairo_set_line_width(cr, 1.0);
    setColour(cr, kWhite, 0.09);
    cairo_move_to(cr, x + 0.5, 0);
    cairo_line_to(cr, x + 0.5, kRackHeight);
    cairo_stroke(cr);
    setColour(cr, kBlack, 0.45);
    cairo_move_to(cr, x + w - 0.5, 0);
    cairo_line_to(cr, x + w - 0.5, kRackHeight);
    cairo_move_to(cr, x, kRackHeight - 0.5);
    cairo_line_to(cr, x + w, kRackHeight - 0.5);
    cairo_stroke(cr);
}

// The empty panel of a module type in the column starting at x0 (75 x 480).
void modulePanel(Canvas& c, int x0, int type) {
    // The order matters. Rack colour first, which shows as a dark seam because the metal leaves
    // one unit free on each side; then metal, plates and grooves, control wells, print, screws,
    // and finally the title, whose bar and shadow must cover the panel's top.
    cairo_t* cr = c.cr();
    setColour(cr, kRack);
    cairo_rectangle(cr, x0, 0, kSlotColumnWidth, kRackHeight);
    cairo_fill(cr);
    brushed(c, x0 + 1, 0, kSlotColumnWidth - 2, kRackHeight, kPanelTop, kPanelBottom, true, 1000 + type);
    plateEdges(cr, x0 + 1, kSlotColumnWidth - 2);
    const Rgb accent = kAccent[type];
    const PanelPrint print{cr, x0, accent, lighter(accent, 0.25)};
    // Run once before and once after the controls. A type without a case of its own gets the
    // blanking plate.
    auto decorate = [&](bool over) {
        switch (type) {
        case kVco:
            printVco(print, over);
            break;
        case kVcf:
            printVcfVca(print, over, true);
            break;
        case kVca:
            printVcfVca(print, over, false);
            break;
        case kAdsr:
            printAdsr(print, over);
            break;
        case kLfo:
            printLfo(print, over);
            break;
        case kMisc:
            printMisc(print, over);
            break;
        case kSeq:
            printSeq(print, over);
            break;
        default:
            printEmpty(print, over);
            break;
        }
    };
    decorate(false);
    // Offsets within the column become absolute here. The accent colours the output jacks.
    for (const Place& p : moduleParts(type)) drawPlace(cr, p, x0 + p.x, accent);
    decorate(true);
    for (double sx : {6.5, 68.5})
        for (double sy : {27.5, 471.5}) screw(cr, x0 + sx, sy, 2.6, uint32_t(type * 31 + sx * 7 + sy));
    moduleTitle(cr, x0, 0, type);
}

// ---------------------------------------------------------------- output column, rail, bottom bar

void outputColumn(Canvas& c) {
    cairo_t* cr = c.cr();
    // The column takes what is left of the window, 855 - 765 = 90 units, and so is wider than a
    // module.
    const int x0 = kOutputX, w = kWindowWidth - kOutputX;
    setColour(cr, kRack);
    cairo_rectangle(cr, x0, 0, w, kRackHeight);
    cairo_fill(cr);
    brushed(c, x0 + 1, 0, w - 1, kRackHeight, kPanelTop, kPanelBottom, true, 2000);
    plateEdges(cr, x0 + 1, w - 1);
    const Rgb head = kOutputAccent;
    for (int y : {177, 295, 382, 441}) groove(cr, x0 + 3, x0 + w - 3, y);
    // fixedParts returns the output column and the bottom bar together; x tells them apart here,
    // while bottomBar selects by y.
    for (const Place& p : fixedParts())
        if (p.x >= kOutputX) drawPlace(cr, p, p.x, kOutputAccent);
    verticalText(cr, x0 + 7.5, 110, "MIX", head);
    verticalText(cr, x0 + 7.5, 235, "DELAY", head);
    verticalText(cr, x0 + 7.5, 337, "CHORUS", head);
    verticalText(cr, x0 + 7.5, 410, "MASTER", head);
    for (int k = 0; k < 3; ++k) label(cr, 782.5 + 20 * k, 46, std::to_string(k + 1));
    label(cr, 836, 61, "In", Align::Left);
    label(cr, 836, 81, "Pan", Align::Left);
    label(cr, 836, 133, "Vol", Align::Left);
    label(cr, 810, 203, "Time", Align::Left);
    label(cr, 810, 238, "Level", Align::Left);
    label(cr, 810, 273, "Fdbk", Align::Left);
    label(cr, 810, 323, "Level", Align::Left);
    label(cr, 810, 358, "Rate", Align::Left);
    label(cr, 790, 436, "Vol");
    label(cr, 822.5, 432, "Pan");
    label(cr, 795, 461, "Cables", Align::Left);
    for (double sx : {771.0, 848.5})
        for (double sy : {27.5, 471.5}) screw(cr, sx, sy, 2.6, uint32_t(sx + sy));
    titleBar(cr, x0, 0, w, "OUTPUT", kOutputAccent, false, false);
}

void leftRail(Canvas& c) {
    cairo_t* cr = c.cr();
    brushed(c, 0, 0, kRackLeft, kRackHeight, rgb(78, 80, 86), rgb(58, 60, 65), true, 3000);
    cairo_set_line_width(cr, 1.0);
    setColour(cr, kBlack, 0.6);
    cairo_move_to(cr, kRackLeft - 0.5, 0);
    cairo_line_to(cr, kRackLeft - 0.5, kRackHeight);
    cairo_stroke(cr);
    setColour(cr, kWhite, 0.12);
    cairo_move_to(cr, 0.5, 0);
    cairo_line_to(cr, 0.5, kRackHeight);
    cairo_stroke(cr);
    // A row of mounting holes, 16 units apart, ending short of the rail's lower edge.
    for (int y = 10; y < kRackHeight - 6; y += 16) {
        roundedRect(cr, 4.5, y + 0.5, 6, 5, 1);
        setColour(cr, rgb(10, 10, 11));
        cairo_fill_preserve(cr);
        setColour(cr, kWhite, 0.12);
        cairo_stroke(cr);
    }
    for (double y : {28.5, 236.5, 460.5}) screw(cr, 7.5, y, 3.4, uint32_t(y));
}

// The on-screen keyboard, 420 x 55 at the origin: 35 white keys 12 pixels wide;
// black keys in 7 pixel columns (semitone d at x 7d) 32 pixels tall. Lit keys
// use warm amber.
void keyboard(cairo_t* cr, bool lit) {
    for (int k = 0; k < 35; ++k) {
        // 35 white keys of 12 units and 60 semitones of 7 units both make 420, and an octave is 84
        // in either count. Black keys can therefore be placed by semitone while white ones are
        // placed by position.
        const double x = 12 * k;
        cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, 55);
        if (lit) {
            addStop(p, 0, rgb(240, 168, 84));
            // Two stops almost at the same place make a sharp edge near y 47, the front lip of the
            // key.
            addStop(p, 0.85, rgb(255, 214, 150));
            addStop(p, 0.86, rgb(238, 170, 96));
            addStop(p, 1, rgb(196, 124, 56));
        } else {
            addStop(p, 0, rgb(206, 203, 194));
            addStop(p, 0.85, rgb(246, 244, 238));
            addStop(p, 0.86, rgb(222, 219, 210));
            addStop(p, 1, rgb(170, 167, 158));
        }
        cairo_rectangle(cr, x, 0, 12, 55);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
        setColour(cr, lit ? rgb(120, 70, 30) : rgb(96, 94, 88));
        cairo_rectangle(cr, x, 0, 1, 55);
        cairo_fill(cr);
        setColour(cr, kWhite, lit ? 0.35 : 0.55);
        cairo_rectangle(cr, x + 1, 0, 1, 55);
        cairo_fill(cr);
    }
    for (int d = 0; d < 60; ++d) {
        const int s = d % 12;
        // Keeps the semitones of an octave that are black keys. They are drawn after the white
        // ones, since they overlap them: the first, d = 1, covers x 7 to 14 and so straddles the
        // border at 12.
        if (s != 1 && s != 3 && s != 6 && s != 8 && s != 10) continue;
        const double x = 7 * d;
        // shadow on the white keys to the right of and below the black key
        cairo_pattern_t* sh = cairo_pattern_create_linear(x + 7, 0, x + 10, 0);
        addStop(sh, 0, kBlack, 0.35);
        addStop(sh, 1, kBlack, 0);
        cairo_set_source(cr, sh);
        cairo_rectangle(cr, x + 7, 0, 3, 33);
        cairo_fill(cr);
        cairo_pattern_destroy(sh);
        setColour(cr, kBlack, 0.22);
        cairo_rectangle(cr, x + 1, 32, 8, 2);
        cairo_fill(cr);
        // body, top face and front bevel
        setColour(cr, lit ? rgb(120, 56, 8) : rgb(12, 12, 14));
        cairo_rectangle(cr, x, 0, 7, 32);
        cairo_fill(cr);
        cairo_pattern_t* top = cairo_pattern_create_linear(0, 0, 0, 27);
        addStop(top, 0, lit ? rgb(196, 100, 30) : rgb(34, 34, 38));
        addStop(top, 1, lit ? rgb(236, 140, 50) : rgb(58, 58, 64));
        cairo_set_source(cr, top);
        cairo_rectangle(cr, x + 1, 0, 5, 27);
        cairo_fill(cr);
        cairo_pattern_destroy(top);
        cairo_pattern_t* front = cairo_pattern_create_linear(0, 27, 0, 32);
        addStop(front, 0, lit ? rgb(255, 186, 100) : rgb(92, 92, 98));
        addStop(front, 1, lit ? rgb(170, 86, 20) : rgb(30, 30, 33));
        cairo_set_source(cr, front);
        cairo_rectangle(cr, x + 1, 27, 5, 4);
        cairo_fill(cr);
        cairo_pattern_destroy(front);
        setColour(cr, kWhite, lit ? 0.35 : 0.16);
        cairo_rectangle(cr, x + 1, 1, 1, 25);
        cairo_fill(cr);
    }
}

void bottomBar(Canvas& c) {
    cairo_t* cr = c.cr();
    const int y0 = kRackHeight;
    // Brushed horizontally, unlike the upright panels above it. This must come first, because it
    // overwrites the pixels of the whole bar.
    brushed(c, 0, y0, kWindowWidth, kWindowHeight - y0, rgb(58, 60, 66), rgb(38, 40, 44), false, 4000);
    cairo_set_line_width(cr, 1.0);
    setColour(cr, kWhite, 0.16);
    cairo_move_to(cr, 0, y0 + 0.5);
    cairo_line_to(cr, kWindowWidth, y0 + 0.5);
    cairo_stroke(cr);
    // keyboard recess with a felt strip above the keys
    roundedRect(cr, kKeyboardX - 3, kKeyboardY - 6, kKeyboardW + 6, 70, 2);
    setColour(cr, rgb(8, 8, 9));
    cairo_fill(cr);
    cairo_pattern_t* felt = cairo_pattern_create_linear(0, kKeyboardY - 4, 0, kKeyboardY);
    addStop(felt, 0, rgb(110, 22, 28));
    addStop(felt, 1, rgb(58, 10, 14));
    cairo_set_source(cr, felt);
    cairo_rectangle(cr, kKeyboardX, kKeyboardY - 4, kKeyboardW, 4);
    cairo_fill(cr);
    cairo_pattern_destroy(felt);
    cairo_save(cr);
    // keyboard() draws at the origin, so that the same code also makes the separate picture of lit
    // keys. The shift puts it in place here.
    cairo_translate(cr, kKeyboardX, kKeyboardY);
    keyboard(cr, false);
    cairo_restore(cr);
    // keyboard outputs
    outputPlate(cr, 17, 486, 57, 44, kOutputAccent);
    // These two jacks have colours of their own, so they are drawn by hand, and the loop below
    // leaves outputs out to keep from painting over them.
    jack(cr, 55, 490, true, kKeyboardCv);
    jack(cr, 55, 510, true, kKeyboardGate);
    label(cr, 51, 501, "CV", Align::Right);
    label(cr, 51, 521, "Gate", Align::Right);
    header(cr, 17, 74, 542, "KEYS", kOutputAccent, false);
    // bend range, glide and mono
    for (const Place& p : fixedParts())
        if (p.y >= kRackHeight && p.control != Control::Output) drawPlace(cr, p, p.x, kOutputAccent);
    label(cr, 555, 541, "Bend");
    label(cr, 595, 541, "Glide");
    label(cr, 627.5, 541, "Mono");
    label(cr, 555, 495, "0 - 12", Align::Centre, kPrintScale);
    // name plate
    text(cr, 750, 517, "TESSARINE", 17.0, rgb(232, 233, 237), Align::Centre, true, 3.0);
    text(cr, 750, 530, "POLYPHONIC MODULAR SYNTHESIZER", 6.5, kPrintDim, Align::Centre, false, 0.9);
    for (int t = 1; t < kTypeCount; ++t) {
        setColour(cr, kAccent[t]);
        // One short bar per module type, without EMPTY: seven marks at a pitch of 9, starting at
        // 750 - 31.5 = 718.5.
        cairo_rectangle(cr, 750 - 7 * 9 / 2.0 + 9 * (t - 1), 536, 7, 2);
        cairo_fill(cr);
    }
    for (double sx : {7.5, 847.5})
        for (double sy : {492.5, 537.5}) screw(cr, sx, sy, 2.8, uint32_t(sx * 3 + sy));
}

void drawRack(Canvas& c) {
    cairo_t* cr = c.cr();
    setColour(cr, kRack);
    cairo_paint(cr);
    leftRail(c);
    // Column n shows the panel of type n, and the last two columns are EMPTY. writePreview depends
    // on this: it finds the panel of a type by copying the column with that number.
    for (int column = 0; column < 10; ++column) modulePanel(c, columnX(column), column < kTypeCount ? column : kEmpty);
    outputColumn(c);
    bottomBar(c);
}

// ---------------------------------------------------------------- sprites

// Knob with a knurled black skirt of radius r, a dark metal cap and a white
// pointer at angle a (radians clockwise from twelve o'clock).
void knob(cairo_t* cr, double cx, double cy, double r, double a, int ridges) {
    softShadow(cr, cx + 0.8, cy + 1.6, r + 2.2, 0.7);
    cairo_pattern_t* skirt = cairo_pattern_create_linear(0, cy - r, 0, cy + r);
    addStop(skirt, 0, rgb(66, 67, 72));
    addStop(skirt, 1, rgb(16, 16, 18));
    cairo_set_source(cr, skirt);
    circle(cr, cx, cy, r);
    cairo_fill(cr);
    cairo_pattern_destroy(skirt);
    // Small knobs pass 0 and stay smooth. The ridges are counted from the pointer's angle, so the
    // grip turns along with it from frame to frame.
    if (ridges > 0) {
        cairo_set_line_width(cr, r > 8 ? 0.8 : 0.6);
        for (int k = 0; k < ridges; ++k) {
            const double b = a + 2 * kPi * k / ridges, s = std::sin(b), c = -std::cos(b);
            // This is 0 for a ridge at the upper left and 1 opposite to it, so the white drawn
            // below falls from 0.19 to 0.05 around the knob.
            const double light = 0.5 - 0.5 * std::cos(b + kPi / 4);  // ridges facing the light are brighter
            setColour(cr, kWhite, 0.05 + 0.14 * (1 - light));
            cairo_move_to(cr, cx + s * (r - 2.3), cy + c * (r - 2.3));
            cairo_line_to(cr, cx + s * (r - 0.4), cy + c * (r - 0.4));
            cairo_stroke(cr);
        }
    }
    setColour(cr, kBlack, 0.7);
    cairo_set_line_width(cr, 0.7);
    circle(cr, cx, cy, r - 0.35);
    cairo_stroke(cr);
    // The cap covers the inner 70 percent of the radius; the ridges lie outside it. Its shading
    // stays fixed while the pointer turns, as light on a real knob would.
    const double rc = r * 0.7;
    cairo_pattern_t* cap = cairo_pattern_create_linear(0, cy - rc, 0, cy + rc);
    addStop(cap, 0, rgb(118, 120, 127));
    addStop(cap, 0.5, rgb(74, 75, 81));
    addStop(cap, 1, rgb(42, 43, 47));
    cairo_set_source(cr, cap);
    circle(cr, cx, cy, rc);
    cairo_fill(cr);
    cairo_pattern_destroy(cap);
    cairo_pattern_t* sheen =
        cairo_pattern_create_radial(cx - rc * 0.35, cy - rc * 0.5, 0, cx - rc * 0.35, cy - rc * 0.5, rc * 0.9);
    addStop(sheen, 0, kWhite, 0.22);
    addStop(sheen, 1, kWhite, 0);
    cairo_set_source(cr, sheen);
    circle(cr, cx, cy, rc);
    cairo_fill(cr);
    cairo_pattern_destroy(sheen);
    setColour(cr, kBlack, 0.5);
    cairo_set_line_width(cr, 0.6);
    circle(cr, cx, cy, rc);
    cairo_stroke(cr);
    const double s = std::sin(a), c = -std::cos(a);
    const double w = r > 8 ? 1.7 : 1.3;
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    setColour(cr, kBlack, 0.55);
    // A wider dark line under the white one gives the pointer an outline, so it stays readable on
    // the light part of the cap.
    cairo_set_line_width(cr, w + 1.0);
    cairo_move_to(cr, cx + s * r * 0.25, cy + c * r * 0.25);
    cairo_line_to(cr, cx + s * (r - 0.9), cy + c * (r - 0.9));
    cairo_stroke(cr);
    setColour(cr, rgb(248, 248, 244));
    cairo_set_line_width(cr, w);
    cairo_move_to(cr, cx + s * r * 0.25, cy + c * r * 0.25);
    cairo_line_to(cr, cx + s * (r - 0.9), cy + c * (r - 0.9));
    cairo_stroke(cr);
}

// Outer ring of the concentric pitch knob: a ribbed skirt of radius 20.5 with a
// white marker near its rim; the middle is covered by the fine-tune knob.
void largeKnob(cairo_t* cr, double cx, double cy, double a) {
    const double r = 20.5;
    softShadow(cr, cx + 1.0, cy + 2.0, r + 2.6, 0.7);
    cairo_pattern_t* skirt = cairo_pattern_create_linear(0, cy - r, 0, cy + r);
    addStop(skirt, 0, rgb(78, 80, 86));
    addStop(skirt, 1, rgb(22, 22, 25));
    cairo_set_source(cr, skirt);
    circle(cr, cx, cy, r);
    cairo_fill(cr);
    cairo_pattern_destroy(skirt);
    cairo_set_line_width(cr, 1.4);
    for (int k = 0; k < 30; ++k) {  // grip flutes
        // The half step puts the marker in the gap between two flutes: they are 12 degrees apart,
        // so the nearest lie 6 degrees to either side. Like the ridges of the small knob they turn
        // with the angle.
        const double b = a + 2 * kPi * (k + 0.5) / 30, s = std::sin(b), c = -std::cos(b);
        setColour(cr, kBlack, 0.45);
        cairo_move_to(cr, cx + s * (r - 3.2), cy + c * (r - 3.2));
        cairo_line_to(cr, cx + s * (r - 0.3), cy + c * (r - 0.3));
        cairo_stroke(cr);
    }
    setColour(cr, kBlack, 0.7);
    cairo_set_line_width(cr, 0.8);
    circle(cr, cx, cy, r - 0.4);
    cairo_stroke(cr);
    // inner face ring between the flutes and the centre knob
    cairo_pattern_t* face = cairo_pattern_create_linear(0, cy - 16, 0, cy + 16);
    addStop(face, 0, rgb(92, 94, 100));
    addStop(face, 1, rgb(36, 37, 41));
    cairo_set_source(cr, face);
    circle(cr, cx, cy, 16.5);
    cairo_fill(cr);
    cairo_pattern_destroy(face);
    setColour(cr, rgb(14, 14, 16));
    circle(cr, cx, cy, 12.8);
    cairo_fill(cr);
    // The marker lies between radius 13.8 and 19.4, outside the dark disc of 12.8 that the centre
    // knob will sit on.
    const double s = std::sin(a), c = -std::cos(a);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    setColour(cr, kBlack, 0.5);
    cairo_set_line_width(cr, 3.2);
    cairo_move_to(cr, cx + s * 13.8, cy + c * 13.8);
    cairo_line_to(cr, cx + s * 19.4, cy + c * 19.4);
    cairo_stroke(cr);
    setColour(cr, rgb(250, 250, 246));
    cairo_set_line_width(cr, 2.2);
    cairo_move_to(cr, cx + s * 13.8, cy + c * 13.8);
    cairo_line_to(cr, cx + s * 19.4, cy + c * 19.4);
    cairo_stroke(cr);
}

// Frames are stacked downward, frame f starting at f * cell, lowest value first. The picture must
// be frames * cell high, as in 101 * 30 = 3030, because readers work out the frame count from the
// height. At least two frames are needed by knobAngle.
void knobStrip(Canvas& c, int cell, int frames, double r, int ridges) {
    for (int f = 0; f < frames; ++f) knob(c.cr(), cell / 2.0, f * cell + cell / 2.0, r, knobAngle(f, frames), ridges);
}

void largeKnobStrip(Canvas& c) {
    for (int f = 0; f < 25; ++f) largeKnob(c.cr(), 25, f * 50 + 25, knobAngle(f, 25));
}

// Fader handle in a 20 x 20 picture: the cap is centred on x 7.5 over the
// 15 pixel slot, its index line on rows 9 and 10; the shadow falls to the right.
void sliderHandle(Canvas& c) {
    cairo_t* cr = c.cr();
    // Three overlapping translucent shapes, the largest first. Where they overlap the black adds
    // up, which makes a soft shadow without a blur.
    for (int k = 3; k >= 1; --k) {
        roundedRect(cr, 1.5 + k * 0.6, 4 + k * 0.8, 13 + k * 0.8, 12 + k * 0.6, 2.5);
        setColour(cr, kBlack, 0.16);
        cairo_fill(cr);
    }
    cairo_pattern_t* body = cairo_pattern_create_linear(0, 4, 0, 16);
    addStop(body, 0, rgb(110, 112, 119));
    addStop(body, 0.45, rgb(66, 67, 73));
    addStop(body, 0.55, rgb(52, 53, 58));
    addStop(body, 1, rgb(26, 26, 29));
    roundedRect(cr, 1, 4, 13, 12, 1.8);
    cairo_set_source(cr, body);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(body);
    setColour(cr, kBlack, 0.8);
    cairo_set_line_width(cr, 0.8);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 1.0);
    for (double y : {5.5, 7.5, 12.5, 14.5}) {
        setColour(cr, kBlack, 0.4);
        cairo_move_to(cr, 2, y);
        cairo_line_to(cr, 13, y);
        cairo_stroke(cr);
        setColour(cr, kWhite, 0.1);
        cairo_move_to(cr, 2, y + 1);
        cairo_line_to(cr, 13, y + 1);
        cairo_stroke(cr);
    }
    setColour(cr, rgb(248, 248, 244));
    // The line covers rows 9 and 10 of the picture. With the picture's top at y + 60 for value 0
    // and at y for value 1, it moves from y + 69 to y + 9 and reads against the ticks of
    // sliderPlace.
    cairo_rectangle(cr, 1.5, 9, 12, 2);
    cairo_fill(cr);
}

// Switch cap for a cell of the given height, centred on the slot at cap y.
void switchCap(cairo_t* cr, double top, double capY) {
    // top is where the frame starts in the strip, capY the height within that frame. Shadow, body,
    // dark index line and highlight follow from back to front.
    const double cy = top + capY;
    roundedRect(cr, 2.8, cy - 3.2, 11, 9, 2);
    setColour(cr, kBlack, 0.4);
    cairo_fill(cr);
    cairo_pattern_t* body = cairo_pattern_create_linear(0, cy - 4, 0, cy + 4);
    addStop(body, 0, rgb(190, 192, 198));
    addStop(body, 0.5, rgb(130, 132, 138));
    addStop(body, 1, rgb(70, 72, 77));
    roundedRect(cr, 2, cy - 4, 11, 8, 1.8);
    cairo_set_source(cr, body);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(body);
    setColour(cr, kBlack, 0.75);
    cairo_set_line_width(cr, 0.7);
    cairo_stroke(cr);
    setColour(cr, rgb(20, 20, 22));
    cairo_rectangle(cr, 2.5, cy - 0.6, 10, 1.2);
    cairo_fill(cr);
    setColour(cr, kWhite, 0.45);
    cairo_rectangle(cr, 3, cy - 3.4, 9, 0.8);
    cairo_fill(cr);
}

void switchStrip(Canvas& c, int cell, int frames) {
    for (int f = 0; f < frames; ++f) switchCap(c.cr(), f * cell, switchCapY(f, frames, cell));
}

// Push button with an amber indicator: frame 0 off, frame 1 on.
void toggleStrip(Canvas& c) {
    cairo_t* cr = c.cr();
    // Both frames share the geometry and differ in colours and glow, so the button does not jump
    // when it is switched.
    for (int f = 0; f < 2; ++f) {
        const double y = f * 15, cx = 7.5, cy = y + 7.5;
        roundedRect(cr, 2.3, y + 2.8, 11.5, 11.5, 2.2);
        setColour(cr, kBlack, 0.5);
        cairo_fill(cr);
        cairo_pattern_t* body = cairo_pattern_create_linear(0, y + 2, 0, y + 13);
        addStop(body, 0, f ? rgb(80, 82, 88) : rgb(98, 100, 107));
        addStop(body, 1, f ? rgb(34, 35, 38) : rgb(40, 41, 45));
        roundedRect(cr, 2, y + 2, 11, 11, 2);
        cairo_set_source(cr, body);
        cairo_fill_preserve(cr);
        cairo_pattern_destroy(body);
        setColour(cr, kBlack, 0.8);
        cairo_set_line_width(cr, 0.7);
        cairo_stroke(cr);
        if (f) {
            cairo_pattern_t* glow = cairo_pattern_create_radial(cx, cy, 1, cx, cy, 6.5);
            addStop(glow, 0, rgb(255, 190, 60), 0.7);
            addStop(glow, 1, rgb(255, 160, 40), 0);
            cairo_set_source(cr, glow);
            circle(cr, cx, cy, 6.5);
            cairo_fill(cr);
            cairo_pattern_destroy(glow);
        }
        cairo_pattern_t* led = cairo_pattern_create_radial(cx - 0.5, cy - 0.6, 0.2, cx, cy, 2.8);
        addStop(led, 0, f ? rgb(255, 246, 210) : rgb(110, 74, 30));
        addStop(led, 0.6, f ? rgb(255, 180, 50) : rgb(66, 42, 14));
        addStop(led, 1, f ? rgb(220, 120, 20) : rgb(40, 26, 10));
        cairo_set_source(cr, led);
        circle(cr, cx, cy, 2.7);
        cairo_fill(cr);
        cairo_pattern_destroy(led);
        setColour(cr, kBlack, 0.6);
        cairo_set_line_width(cr, 0.6);
        circle(cr, cx, cy, 2.9);
        cairo_stroke(cr);
    }
}

// Lamp lens: frame 0 is the unlit lens of the panel's lamp socket; frame 30 full glow.
void lampStrip(Canvas& c) {
    // 31 frames, since both ends are included: 31 * 15 = 465 rows. The level grows by 1 / 30 per
    // frame.
    for (int f = 0; f <= 30; ++f) lampLens(c.cr(), 7.5, f * 15 + 7.5, f / 30.0);
}

// ---------------------------------------------------------------- menus

constexpr int kMenuItemTop = 5;      // first item starts 5 pixels below the menu top
constexpr int kMenuItemHeight = 15;  // items are 15 pixels tall

void menuBox(cairo_t* cr, double y, double h) {
    // The shadow is a second box shifted by 2 units; it ends at x 75, the edge of the frame. The
    // body is slightly translucent, so a trace of the rack shows through.
    roundedRect(cr, 2, y + 2, 73, h, 3);
    setColour(cr, kBlack, 0.45);
    cairo_fill(cr);
    roundedRect(cr, 0.5, y + 0.5, 72, h - 1, 3);
    setColour(cr, rgb(26, 27, 31), 0.97);
    cairo_fill_preserve(cr);
    setColour(cr, rgb(150, 153, 162));
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
}

// A list of module types in a 75 x 115 frame; highlight 0 = none, k = item k.
void typeMenuFrame(cairo_t* cr, double y, const std::vector<int>& types, int highlight) {
    menuBox(cr, y, 110);
    // Items start at y + 5 and are 15 high, so seven of them end at 110, the height of the box.
    for (std::size_t k = 0; k < types.size(); ++k) {
        const double top = y + kMenuItemTop + kMenuItemHeight * double(k);
        const int t = types[k];
        // highlight counts from 1 so that 0 can mean none; hence the + 1. The highlighted item is
        // filled with its accent colour and gets dark text, the others show a small square of that
        // colour instead.
        const bool on = highlight == int(k) + 1;
        if (on) {
            setColour(cr, kAccent[t]);
            cairo_rectangle(cr, 2, top, 70, kMenuItemHeight);
            cairo_fill(cr);
        } else {
            setColour(cr, kAccent[t]);
            cairo_rectangle(cr, 7, top + 5, 5, 5);
            cairo_fill(cr);
        }
        text(cr, 17, top + 11, kTypeNames[t], 8.5, on ? rgb(14, 14, 16) : rgb(232, 233, 237), Align::Left, true);
    }
}

void typeMenu(Canvas& c, const std::vector<int>& types) {
    // The frame number doubles as the highlighted item, so 8 frames serve a list of seven. The
    // picture is 8 * 115 = 920 high.
    for (int f = 0; f < 8; ++f) typeMenuFrame(c.cr(), f * 115, types, f);
}

// Delete menu: frame 0 the DELETE item, frame 1 highlighted; frames 2..4 a
// confirmation with OK and CANCEL (2 none, 3 OK, 4 CANCEL highlighted).
void deleteMenu(Canvas& c) {
    cairo_t* cr = c.cr();
    const Rgb red = rgb(226, 70, 70);
    for (int f = 0; f < 2; ++f) {
        const double y = f * 100;
        menuBox(cr, y, 24);
        if (f == 1) {
            setColour(cr, rgb(196, 40, 44));
            cairo_rectangle(cr, 2, y + kMenuItemTop, 70, kMenuItemHeight);
            cairo_fill(cr);
        }
        text(cr, 36.5, y + kMenuItemTop + 11, "DELETE", 8.5, f ? kWhite : red, Align::Centre, true, 0.8);
    }
    for (int f = 2; f < 5; ++f) {
        const double y = f * 100;
        menuBox(cr, y, 95);
        text(cr, 36.5, y + 17, "Delete", 8.5, rgb(232, 233, 237), Align::Centre, true);
        text(cr, 36.5, y + 28, "module?", 8.5, rgb(232, 233, 237), Align::Centre, true);
        const char* names[2] = {"OK", "CANCEL"};
        for (int b = 0; b < 2; ++b) {
            const double by = y + 40 + 24 * b;
            // Frame 3 lights the first button and frame 4 the second; frame 2 matches neither.
            const bool on = f == 3 + b;
            roundedRect(cr, 8.5, by + 0.5, 56, 18, 2.5);
            setColour(cr, on ? (b == 0 ? rgb(196, 40, 44) : rgb(150, 153, 162)) : rgb(48, 49, 55));
            cairo_fill_preserve(cr);
            setColour(cr, b == 0 ? red : rgb(150, 153, 162));
            cairo_set_line_width(cr, 1.0);
            cairo_stroke(cr);
            text(cr, 36.5, by + 12.5, names[b], 8.0, on ? (b == 0 ? kWhite : rgb(14, 14, 16)) : rgb(232, 233, 237),
                 Align::Centre, true, 0.6);
        }
    }
}

// ---------------------------------------------------------------- image set

void jackPicture(Canvas& c) { jack(c.cr(), 0, 0, false, kOutputAccent); }

void titleCells(Canvas& c) {
    // One cell per type, side by side: type t starts at x = 75 t, and 8 cells make the width of
    // 600. The shadow below each bar is part of the cell.
    for (int t = 0; t < kTypeCount; ++t) moduleTitle(c.cr(), t * kSlotColumnWidth, 0, t);
}

void litKeyboard(Canvas& c) { keyboard(c.cr(), true); }

// Joins a picture's published description with the code that draws it, so that size and content
// are edited in one place. The function receives a fresh, fully transparent Canvas of that size.
struct Drawing {
    ImageInfo info;
    std::function<void(Canvas&)> draw;
};

const std::vector<Drawing>& drawings() {
    // Built on first use and shared afterwards. For a strip the height must be the frame height
    // times the frame count, for example 30 * 50 = 1500 for the tall switch. Picture 268 has an
    // empty drawing function and so stays entirely transparent. writePreview refers to these
    // numbers directly, so renumbering here has to be followed there.
    static const std::vector<Drawing> table = {
        {{261, 855, 550, 1, true}, drawRack},
        {{263, 15, 15, 1}, jackPicture},
        {{264, 20, 20, 1, true}, sliderHandle},
        {{265, 30, 3030, 101, true}, [](Canvas& c) { knobStrip(c, 30, 101, 11.0, 24); }},
        {{267, 15, 1500, 30, true}, [](Canvas& c) { switchStrip(c, 50, 30); }},
        {{268, 855, 550, 1}, [](Canvas&) {}},
        {{269, 15, 1515, 101, true}, [](Canvas& c) { knobStrip(c, 15, 101, 5.8, 0); }},
        {{271, 75, 920, 8},
         [](Canvas& c) {
             typeMenu(c, {kEmpty, kVco, kVcf, kVca, kAdsr, kLfo, kMisc});
         }},
        {{272, 600, 25, 1, true}, titleCells},
        {{273, 15, 30, 2, true}, toggleStrip},
        {{274, 75, 920, 8, true},
         [](Canvas& c) {
             typeMenu(c, {kVco, kVcf, kVca, kAdsr, kLfo, kMisc, kSeq});
         }},
        {{275, 75, 500, 5, true}, deleteMenu},
        {{276, 420, 55, 1, true}, litKeyboard},
        {{277, 15, 465, 31, true}, lampStrip},
        {{278, 15, 150, 5, true}, [](Canvas& c) { switchStrip(c, 30, 5); }},
        {{279, 50, 1250, 25, true}, largeKnobStrip},
    };
    return table;
}

std::string imagePath(const std::string& dir, int id) { return dir + "/" + std::to_string(id) + ".png"; }

// ---------------------------------------------------------------- preview

struct Loaded {
    // Owned by the struct and released by its destructor, so writePreview can return early at any
    // point without cleaning up by hand. Null marks an id that has no picture.
    cairo_surface_t* s = nullptr;
    ~Loaded() {
        if (s != nullptr) cairo_surface_destroy(s);
    }
};

// Draws the frame that the strip rule picks for value v, like the editor.
void blendStrip(cairo_t* cr, cairo_surface_t* strip, int x, int y, int w, int h, float v, int steps) {
    // The frame count comes from the strip itself: 3030 / 30 = 101. A strip can gain frames
    // without a change here.
    const int frames = cairo_image_surface_get_height(strip) / h;
    if (steps > 1) v = quantizeToSteps(v, steps);
    // v = 0.5 of 101 frames gives 50.5, cut to frame 50. A value of 1 would give one frame too
    // many and is set to the last. Values are expected not to be negative.
    const int index = v >= 1 ? frames - 1 : int(frames * v);
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    // The strip is shifted up until the wanted frame lies on the control's area; the clip hides
    // the frames above and below.
    cairo_set_source_surface(cr, strip, x, y - index * h);
    cairo_paint(cr);
    cairo_restore(cr);
}

void copyRect(cairo_t* cr, cairo_surface_t* src, int sx, int sy, int w, int h, int dx, int dy) {
    cairo_save(cr);
    cairo_rectangle(cr, dx, dy, w, h);
    cairo_clip(cr);
    // Places the source so that its point (sx, sy) falls on (dx, dy). The picture is blended, not
    // overwritten, so translucent parts such as menu shadows let the background through.
    cairo_set_source_surface(cr, src, dx - sx, dy - sy);
    cairo_paint(cr);
    cairo_restore(cr);
}

void cable(cairo_t* cr, double x1, double y1, double x2, double y2, Rgb c) {
    // Both inner points of the curve are this one, 30 units below the lower end, which makes the
    // cable sag between its plugs. The curve is pulled toward it but does not reach it.
    const double sx = (x1 + x2) / 2, sy = std::max(y1, y2) + 30;
    // Three strokes on the same path, wide and dark to thin and light, give the cable a round
    // look.
    const double widths[3] = {5, 2, 1};
    const Rgb shades[3] = {darker(c, 0.5), c, lighter(c, 0.55)};
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int k = 0; k < 3; ++k) {
        setColour(cr, shades[k], 0.85);
        cairo_set_line_width(cr, widths[k]);
        cairo_move_to(cr, x1, y1);
        cairo_curve_to(cr, sx, sy, sx, sy, x2, y2);
        cairo_stroke(cr);
    }
}

}  // namespace

// The descriptions without the drawing functions, copied once from drawings(), so callers can
// learn ids and sizes without the means to draw.
const std::vector<ImageInfo>& imageTable() {
    static const std::vector<ImageInfo> table = [] {
        std::vector<ImageInfo> t;
        for (const Drawing& d : drawings()) t.push_back(d.info);
        return t;
    }();
    return table;
}

bool writeAllImages(const std::string& dir, std::string* error) {
    for (const Drawing& d : drawings()) {
        // Pictures marked for double size are drawn a second time at scale 2 from the same code,
        // so they gain real detail instead of being enlarged.
        for (int scale = 1; scale <= (d.info.doubleSize ? 2 : 1); ++scale) {
            Canvas c(d.info.width, d.info.height, scale);
            // Checked before drawing, because Cairo would silently ignore drawing on a failed
            // surface and the fault would show up much later, if at all.
            if (cairo_surface_status(c.surface()) != CAIRO_STATUS_SUCCESS) {
                if (error != nullptr) *error = "cannot make a drawing surface";
                return false;
            }
            d.draw(c);
            const int id = scale == 1 ? d.info.id : d.info.id + kDoubleSizeIds;
            // Stops at the first failure; files written before that remain in the directory.
            // writePng has already set the error text.
            if (!writePng(c.surface(), imagePath(dir, id), error)) return false;
        }
    }
    return true;
}

bool writePreview(const std::string& imageDir, const std::string& file, std::string* error) {
    // Indexed by picture id, so the size must stay above the highest id, now 279. Most entries
    // stay null.
    Loaded img[280];
    for (const ImageInfo& s : imageTable()) {
        img[s.id].s = cairo_image_surface_create_from_png(imagePath(imageDir, s.id).c_str());
        // On failure Cairo returns a surface in an error state, not null, so the status has to be
        // asked. Pictures of normal size are loaded here, not the double-size ones.
        if (cairo_surface_status(img[s.id].s) != CAIRO_STATUS_SUCCESS) {
            if (error != nullptr) *error = "cannot read " + imagePath(imageDir, s.id);
            return false;
        }
    }
    // Gives no sprite for jacks, because the panel picture already shows them; blend then draws
    // nothing.
    auto sprite = [&](Control p) -> cairo_surface_t* {
        switch (p) {
        case Control::Slider:
            return img[264].s;
        case Control::Knob:
            return img[265].s;
        case Control::Switch:
            return img[267].s;
        case Control::SmallKnob:
            return img[269].s;
        case Control::Toggle:
            return img[273].s;
        case Control::Switch3:
            return img[278].s;
        case Control::LargeKnob:
            return img[279].s;
        case Control::Lamp:
            return img[277].s;
        default:
            return nullptr;
        }
    };
    Canvas c(kWindowWidth, kWindowHeight);
    cairo_t* cr = c.cr();
    cairo_set_source_surface(cr, img[261].s, 0, 0);
    cairo_paint(cr);
    auto blend = [&](const Place& p, int x, float v) {
        const Size sz = controlSize(p.control);
        if (p.control == Control::Slider) {
            // The handle has 80 - 20 = 60 units of travel, and higher values lie further up: v =
            // 0.25 puts its top at p.y + 45. It is painted whole, without a clip, since its shadow
            // reaches past the 15 units of the area.
            const int hy = int((p.y + sz.h - 20) - (sz.h - 20) * v);
            cairo_set_source_surface(cr, img[264].s, x, hy);
            cairo_paint(cr);
        } else if (p.control == Control::Lamp) {
            blendStrip(cr, img[277].s, x, p.y, 15, 15, v, 0);
        } else if (cairo_surface_t* s = sprite(p.control)) {
            blendStrip(cr, s, x, p.y, sz.w, sz.h, v, p.steps);
        }
    };
    // columns 0..7 hold the types in order; 8 a VCO, 9 stays EMPTY under an open menu
    const int columnType[10] = {kEmpty, kVco, kVcf, kVca, kAdsr, kLfo, kMisc, kSeq, kVco, kEmpty};
    for (int col = 0; col < 10; ++col) {
        const int t = columnType[col];
        // Takes the blank panel from the column where drawRack printed that type. The source is
        // the loaded picture and not the canvas, so sprites blended earlier are not copied along.
        copyRect(cr, img[261].s, columnX(t), 0, kSlotColumnWidth, kRackHeight, columnX(col), 0);
        int n = 0;
        for (const Place& p : moduleParts(t)) {
            // Starting values alone would make the rows look alike, so knobs and sliders are
            // spread by position and column, wrapped into 0..1. The offsets are fixed, which makes
            // the preview the same each time. Switches and toggles keep their starting value.
            float v = p.value;
            if (p.control == Control::Knob || p.control == Control::Slider)
                v = float(std::fmod(p.value + 0.37 * n + 0.11 * col, 1.0));
            if (p.control == Control::Lamp) v = float(std::fmod(0.29 * n + 0.2, 1.0));
            blend(p, columnX(col) + p.x, v);
            ++n;
        }
    }
    for (const Place& p : fixedParts()) blend(p, p.x, p.value);
    // held keys: C2, E2, G2 and the black key A#3
    auto press = [&](int note) {
        // Semitones above the lowest key, note 36, and the place within the octave. Note 70 gives
        // d = 34 and s = 10, a black key at x = 238.
        const int d = note - 36, s = note % 12;
        if (s == 1 || s == 3 || s == 6 || s == 8 || s == 10) {
            copyRect(cr, img[276].s, 7 * d, 0, 7, 32, kKeyboardX + 7 * d, kKeyboardY);
        } else {
            const int w[12] = {0, 0, 12, 0, 24, 36, 0, 48, 0, 60, 0, 72};
            // Just the lower 23 rows of a white key are copied, below the black keys, so that
            // neither lit nor unlit black keys are painted over. w holds the x of each white key
            // in its octave: note 52 gives 84 + 24 = 108.
            copyRect(cr, img[276].s, 84 * (d / 12) + w[s], 32, 12, 23, kKeyboardX + 84 * (d / 12) + w[s], 527);
        }
    };
    for (int note : {48, 52, 55, 70}) press(note);
    // a few cables: keyboard CV to the VCO pitch input, VCO out to VCF, VCF to VCA, VCA to the mixer
    cable(cr, columnX(1) + 17, 442, 62, 497, rgb(30, 204, 30));
    cable(cr, columnX(1) + 57, 62, columnX(2) + 17, 62, rgb(236, 40, 40));
    cable(cr, columnX(2) + 57, 312, columnX(3) + 17, 62, rgb(128, 218, 37));
    cable(cr, columnX(3) + 57, 262, 782, 57, rgb(40, 120, 236));
    cable(cr, columnX(4) + 57, 227, columnX(3) + 17, 442, rgb(236, 200, 40));
    // menus and a dragged title
    copyRect(cr, img[274].s, 0, 115 * 3, 75, 115, columnX(9), 30);
    // Row 100 is the start of frame 1, the delete item highlighted.
    copyRect(cr, img[275].s, 0, 100, 75, 100, columnX(8), 30);
    // Shifts the row of title cells so that the LFO cell, which starts at 375, falls on x 300.
    // Filling a rectangle instead of painting keeps the neighbouring cells out.
    cairo_set_source_surface(cr, img[272].s, 300 - kSlotColumnWidth * kLfo, 3);
    cairo_rectangle(cr, 300, 3, 75, 25);
    cairo_fill(cr);
    if (!writePng(c.surface(), file, error)) return false;
    return true;
}

}  // namespace artwork
