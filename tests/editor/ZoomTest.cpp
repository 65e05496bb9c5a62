// The editor's zoom: the steps and their sizes, the choice in the settings
// file, the host's size-window request, the name plate's menu, the frame's
// pixels and units, and the rack drawn at every zoom.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "EditorSupport.h"
#include "editor/Zoom.h"
#include "kit/CFrame.h"

namespace {

// A private folder with a settings file path in it.
struct SettingsFolder {
    std::string dir;
    std::string path;
    SettingsFolder() {
        char t[] = "/tmp/tessarine-zoom-XXXXXX";
        dir = mkdtemp(t);
        path = dir + "/Tessarine x64.ini";
    }
    ~SettingsFolder() { std::system(("rm -rf '" + dir + "'").c_str()); }
    void write(const std::string& text) const { std::ofstream(path, std::ios::binary) << text; }
    std::string read() const {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

GUIEditor* editorOf(TestInstance& t) { return dynamic_cast<GUIEditor*>(t->getEditor()); }

struct Size {
    int width, height;
};
Size rectOf(GUIEditor* ed) {
    vst::ERect* r = nullptr;
    ed->getRect(&r);
    return {r->right - r->left, r->bottom - r->top};
}

// The editor's size at each step: 855 x 550 times the zoom, rounded.
struct Step {
    int zoom;
    Size size;
};
const Step kSteps[] = {
    {100, {855, 550}}, {125, {1069, 688}}, {150, {1283, 825}}, {175, {1496, 963}}, {200, {1710, 1100}}};

// An instance with an empty rack whose editor, with its settings in a
// private folder, is open off screen at 100 %.
class OpenZoomEditor : public ::testing::Test {
protected:
    void SetUp() override {
        clearRack(*t);
        ed = editorOf(t);
        ed->setSettingsPath(f.path);
        ASSERT_TRUE(ed->setZoom(100));
        ASSERT_TRUE(ed->openOffscreen());
        frame = ed->getFrame();
    }
    SettingsFolder f;
    TestInstance t;
    GUIEditor* ed = nullptr;
    CFrame* frame = nullptr;
};

}  // namespace

TEST(ZoomSetting, ReadsTheNearestStepAndWritesItsOwnSection) {
    SettingsFolder f;
    EXPECT_EQ(readZoomSetting(f.path), 0) << "no file";
    EXPECT_EQ(readZoomSetting(""), 0) << "no path";
    struct Case {
        const char* text;
        int zoom;
    };
    // clang-format off
    const Case cases[] = {
        {"[midicc]\nMasterVol=7\n", 0},   {"[editor]\nZoom=150\n", 150}, {"[EDITOR]\nzoom=175\n", 175},
        {"[editor]\nZoom=160\n", 150},    {"[editor]\nZoom=165\n", 175}, {"[editor]\nZoom=112\n", 100},
        {"[editor]\nZoom=113\n", 125},    {"[editor]\nZoom=500\n", 200}, {"[editor]\nZoom=50\n", 100},
        {"[editor]\nZoom=0\n", 0},        {"[editor]\nZoom=-150\n", 0},  {"[editor]\nZoom=big\n", 0},
        {"[midicc]\nZoom=150\n", 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        f.write(c.text);
        EXPECT_EQ(readZoomSetting(f.path), c.zoom) << c.text;
    }

    // The controller map's section stays as it is, line for line.
    const std::string midicc = "[midicc]\nM1Type=-1\nM1Sli1=74\nMasterVol=7\nMasterPan=10\n";
    f.write(midicc);
    ASSERT_TRUE(writeZoomSetting(f.path, 150));
    std::string text = f.read();
    EXPECT_EQ(text.rfind(midicc, 0), 0u) << text;
    EXPECT_NE(text.find("[editor]\nZoom=150"), std::string::npos) << text;
    EXPECT_EQ(readZoomSetting(f.path), 150);
    ASSERT_TRUE(writeZoomSetting(f.path, 200));
    text = f.read();
    EXPECT_EQ(text.rfind(midicc, 0), 0u) << text;
    EXPECT_EQ(text.find("Zoom=150"), std::string::npos) << text;
    EXPECT_EQ(text.find("Zoom="), text.rfind("Zoom=")) << "one Zoom key: " << text;
    EXPECT_EQ(readZoomSetting(f.path), 200);
}

TEST(Zoom, TheRectangleFollowsTheZoomAndANewInstanceStartsAtTheRememberedOne) {
    SettingsFolder f;
    TestInstance t;
    GUIEditor* ed = editorOf(t);
    ed->setSettingsPath(f.path);
    for (const Step& s : kSteps) {
        SCOPED_TRACE(s.zoom);
        ASSERT_TRUE(ed->setZoom(s.zoom));
        EXPECT_EQ(ed->zoom(), s.zoom);
        const Size r = rectOf(ed);
        EXPECT_EQ(r.width, s.size.width);
        EXPECT_EQ(r.height, s.size.height);
        EXPECT_EQ(readZoomSetting(f.path), s.zoom);
        // The editor opens at that size, drawn in units.
        ASSERT_TRUE(ed->openOffscreen());
        EXPECT_EQ(ed->getFrame()->image().pixelWidth(), s.size.width);
        EXPECT_EQ(ed->getFrame()->image().pixelHeight(), s.size.height);
        EXPECT_EQ(ed->getFrame()->getViewSize().width(), 855);
        EXPECT_EQ(ed->screen()->getViewSize().width(), 855);
        ed->close();
    }
    EXPECT_TRUE(t.host.sizeRequests.empty()) << "a closed editor asks the host for nothing";
    // Between the steps: the nearest one.
    EXPECT_TRUE(ed->setZoom(140));
    EXPECT_EQ(ed->zoom(), 150);

    TestInstance other;
    GUIEditor* again = editorOf(other);
    again->setSettingsPath(f.path);
    EXPECT_EQ(again->zoom(), 150);
    EXPECT_EQ(rectOf(again).width, 1283);
}

// While open, a change asks the host to size its window first; a host that
// refuses leaves the editor as it was, and the choice holds from the next
// opening.
TEST_F(OpenZoomEditor, AnOpenEditorAsksTheHostAndStaysWhenRefused) {
    ASSERT_TRUE(ed->setZoom(200));
    ASSERT_EQ(t.host.sizeRequests.size(), 1u);
    EXPECT_EQ(t.host.sizeRequests[0].width, 1710);
    EXPECT_EQ(t.host.sizeRequests[0].height, 1100);
    EXPECT_EQ(frame->getScale(), 2.0);
    EXPECT_EQ(frame->image().pixelWidth(), 1710);
    EXPECT_EQ(rectOf(ed).width, 1710);

    t.host.acceptSize = false;
    EXPECT_FALSE(ed->setZoom(150));
    ASSERT_EQ(t.host.sizeRequests.size(), 2u);
    EXPECT_EQ(t.host.sizeRequests[1].width, 1283);
    EXPECT_EQ(t.host.sizeRequests[1].height, 825);
    EXPECT_EQ(ed->zoom(), 200);
    EXPECT_EQ(frame->getScale(), 2.0);
    EXPECT_EQ(rectOf(ed).width, 1710);
    EXPECT_EQ(rectOf(ed).height, 1100);
    // Still working: a knob drag (in units) and a redraw.
    t->setParameter(kDelayTime, 0.2f);
    frame->onMouseDown({790, 200}, kit::kLButton);
    frame->onMouseMoved({790, 170}, kit::kLButton);
    frame->onMouseUp({790, 170}, kit::kLButton, 0);
    EXPECT_NEAR(t->getParameter(kDelayTime), 0.5f, 1e-5);
    frame->drawNow();
    EXPECT_EQ(frame->image().pixelWidth(), 1710);
    ed->close();
    EXPECT_EQ(readZoomSetting(f.path), 150);
    EXPECT_EQ(rectOf(ed).width, 1283);
    EXPECT_EQ(rectOf(ed).height, 825);
}

// A right press on the name plate opens the menu of sizes with the current
// one checked; the release on an item changes the size at the next idle.
TEST_F(OpenZoomEditor, TheNamePlatesMenuChangesTheSize) {
    PopupMenu& menu = ed->screen()->gestures().popup();

    // Elsewhere a right press offers nothing but a control's own menu.
    frame->onMouseDown({300, 300}, kit::kRButton);
    EXPECT_FALSE(menu.isOpen());
    frame->onMouseUp({300, 300}, kit::kRButton, 0);
    frame->onMouseDown({790, 200}, kit::kRButton);
    ASSERT_TRUE(menu.isOpen());
    EXPECT_EQ(menu.text(0), L"Learn MIDI CC");
    frame->onMouseMoved({500, 300}, kit::kRButton);
    frame->onMouseUp({500, 300}, kit::kRButton, 0);  // released away: cancelled
    EXPECT_FALSE(menu.isOpen());

    frame->onMouseDown({750, 520}, kit::kRButton);
    ASSERT_TRUE(menu.isOpen());
    ASSERT_EQ(menu.itemCount(), 5);
    const wchar_t* names[5] = {L"100 %", L"125 %", L"150 %", L"175 %", L"200 %"};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(menu.text(k), names[k]);
        EXPECT_EQ(menu.checked(k), k == 0);
    }
    const gfx::Rect b = menu.bounds();
    EXPECT_GE(b.y, 0);
    EXPECT_LE(b.y + b.h, 550);
    const int x = b.x + 20, y = b.y + PopupMenu::kPadding + PopupMenu::kItemHeight * 2 + 7;  // 150 %
    frame->onMouseMoved({x, y}, kit::kRButton);
    EXPECT_EQ(menu.highlight(), 2);
    frame->drawNow();  // the menu drawn at 100 %
    frame->onMouseUp({x, y}, kit::kRButton, 0);
    EXPECT_FALSE(menu.isOpen());
    EXPECT_EQ(ed->zoom(), 100);  // taken at the idle, outside the pointer event
    ed->idle();
    EXPECT_EQ(ed->zoom(), 150);
    ASSERT_EQ(t.host.sizeRequests.size(), 1u);
    EXPECT_EQ(t.host.sizeRequests[0].width, 1283);
    EXPECT_EQ(t.host.sizeRequests[0].height, 825);
    EXPECT_EQ(ed->getFrame()->image().pixelWidth(), 1283);
    EXPECT_EQ(readZoomSetting(f.path), 150);

    // At 150 % the menu shows 150 % checked and is hit in units.
    frame = ed->getFrame();
    frame->onMouseDown({750, 520}, kit::kRButton);
    ASSERT_TRUE(menu.isOpen());
    EXPECT_TRUE(menu.checked(2));
    frame->drawNow();
    frame->onMouseUp({750, 520}, kit::kRButton, 0);  // clicked open
    EXPECT_TRUE(menu.isOpen());
    const gfx::Rect c = menu.bounds();
    const int y100 = c.y + PopupMenu::kPadding + 7;
    frame->onMouseDown({c.x + 20, y100}, kit::kLButton);
    frame->onMouseUp({c.x + 20, y100}, kit::kLButton, 0);
    ed->idle();
    EXPECT_EQ(ed->zoom(), 100);
    EXPECT_EQ(t.host.sizeRequests.back().width, 855);
    EXPECT_EQ(t.host.sizeRequests.back().height, 550);
    ed->close();
}

// Every pixel of the window lies in the unit whose pixels hold it, at every
// scale, also outside the window (a drag that leaves it).
TEST(Zoom, WindowPixelsGoToTheUnitsThatHoldThem) {
    for (const Step& s : kSteps) {
        const double scale = s.zoom / 100.0;
        CFrame frame(CRect(0, 0, 855, 550), nullptr, scale);
        ASSERT_EQ(frame.image().pixelWidth(), s.size.width);
        ASSERT_EQ(frame.image().pixelHeight(), s.size.height);
        int wrong = 0;
        for (int p = -300; p < s.size.width + 300; ++p) {
            const CPoint u = frame.toUnits({p, p});
            if (gfx::pixelsFor(u.x, scale) > p || gfx::pixelsFor(u.x + 1, scale) <= p) ++wrong;
        }
        EXPECT_EQ(wrong, 0) << s.zoom;
        EXPECT_EQ(frame.toUnits({s.size.width - 1, s.size.height - 1}).x, 854) << s.zoom;
        EXPECT_EQ(frame.toUnits({s.size.width - 1, s.size.height - 1}).y, 549) << s.zoom;
    }
}

namespace {

struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[(std::size_t)y * (std::size_t)width + (std::size_t)x]; }
};

Picture pictureOf(OffscreenEditor& r) {
    gfx::Surface& s = r.image();
    const gfx::Surface::Pixels pixels(s);
    Picture p;
    p.width = s.pixelWidth();
    p.height = s.pixelHeight();
    p.pixels.reserve((std::size_t)p.width * (std::size_t)p.height);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) p.pixels.push_back(pixels.at(x, y));
    return p;
}

// A picture at a scale taken back to one pixel per unit: each unit the mean
// of the pixels that lie in it (with the share of each pixel inside it).
Picture downsampled(const Picture& p, double scale) {
    Picture d;
    d.width = 855;
    d.height = 550;
    d.pixels.resize((std::size_t)d.width * d.height);
    for (int uy = 0; uy < d.height; ++uy)
        for (int ux = 0; ux < d.width; ++ux) {
            double sum[3] = {0, 0, 0}, weight = 0;
            const double x0 = ux * scale, x1 = (ux + 1) * scale, y0 = uy * scale, y1 = (uy + 1) * scale;
            for (int py = (int)std::floor(y0); py < (int)std::ceil(y1) && py < p.height; ++py)
                for (int px = (int)std::floor(x0); px < (int)std::ceil(x1) && px < p.width; ++px) {
                    const double w = (std::min<double>(px + 1, x1) - std::max<double>(px, x0)) *
                                     (std::min<double>(py + 1, y1) - std::max<double>(py, y0));
                    const std::uint32_t v = p.at(px, py);
                    for (int c = 0; c < 3; ++c) sum[c] += w * ((v >> (8 * c)) & 0xFF);
                    weight += w;
                }
            std::uint32_t v = 0xFF000000u;
            for (int c = 0; c < 3; ++c) v |= (std::uint32_t)std::lround(sum[c] / weight) << (8 * c);
            d.pixels[(std::size_t)uy * d.width + ux] = v;
        }
    return d;
}

struct Difference {
    double mean = 0;   // mean |difference| per channel
    double large = 0;  // share of pixels with a channel more than 64 apart
};
Difference compare(const Picture& a, const Picture& b) {
    Difference d;
    double sum = 0;
    long large = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        int worst = 0;
        for (int c = 0; c < 3; ++c) {
            const int x = std::abs((int)((a.pixels[i] >> (8 * c)) & 0xFF) - (int)((b.pixels[i] >> (8 * c)) & 0xFF));
            sum += x;
            worst = std::max(worst, x);
        }
        if (worst > 64) ++large;
    }
    d.mean = sum / (3.0 * (double)a.pixels.size());
    d.large = (double)large / (double)a.pixels.size();
    return d;
}

}  // namespace

// The 100 % picture stretched to the scale (what a window enlarged as a
// whole would show): Cairo's bilinear filter.
Picture stretched(const Picture& p, double scale, int width, int height) {
    cairo_surface_t* in =
        cairo_image_surface_create_for_data((unsigned char*)const_cast<std::uint32_t*>(p.pixels.data()),
                                            CAIRO_FORMAT_ARGB32, p.width, p.height, p.width * 4);
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(out);
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, in, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_destroy(cr);
    Picture s;
    s.width = width;
    s.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) s.pixels.push_back(pixelAt(out, x, y));
    cairo_surface_destroy(out);
    cairo_surface_destroy(in);
    return s;
}

// Mean |difference| of the grey levels of neighbouring pixels across and
// down, in the rectangle (pixels): how sharp its edges are.
double edgeStrength(const Picture& p, int x0, int y0, int w, int h) {
    auto grey = [&](int x, int y) {
        const std::uint32_t v = p.at(x, y);
        return 0.299 * ((v >> 16) & 0xFF) + 0.587 * ((v >> 8) & 0xFF) + 0.114 * (v & 0xFF);
    };
    double sum = 0;
    long n = 0;
    for (int y = y0; y < y0 + h - 1; ++y)
        for (int x = x0; x < x0 + w - 1; ++x) {
            sum += std::fabs(grey(x + 1, y) - grey(x, y)) + std::fabs(grey(x, y + 1) - grey(x, y));
            n += 2;
        }
    return sum / (double)n;
}

// At every zoom the rack is drawn at its own size: taken back to 100 % it is
// the 100 % picture but for the finer antialiasing of edges, and its edges
// (the module titles' names, a knob) are sharper than those of the 100 %
// picture stretched to the size.
TEST(ZoomDrawing, EveryZoomIsSharpAndScaledDownMatchesTheEditorAt100) {
    TestInstance t;
    t->setProgram(4);  // Module Catalog: every module type, many cables
    Picture base;
    {
        OffscreenEditor r(t.synth.get(), 100);
        ASSERT_TRUE(r.ok());
        if (!r.screen().imagesComplete()) GTEST_SKIP() << "the editor images are not built";
        r.settle(40);
        base = pictureOf(r);
    }
    for (const Step& s : kSteps) {
        if (s.zoom == 100) continue;
        SCOPED_TRACE(s.zoom);
        const double scale = s.zoom / 100.0;
        OffscreenEditor r(t.synth.get(), s.zoom);
        ASSERT_TRUE(r.ok());
        r.settle(40);
        const Picture z = pictureOf(r);
        ASSERT_EQ(z.width, s.size.width);
        ASSERT_EQ(z.height, s.size.height);
        EXPECT_EQ(r.screen().pictureScale(), 2);
        const Difference d = compare(downsampled(z, scale), base);
        EXPECT_LT(d.mean, 5.0);
        EXPECT_LT(d.large, 0.01);
        const Picture plain = stretched(base, scale, z.width, z.height);
        auto px = [scale](int u) { return gfx::pixelsFor(u, scale); };
        struct Region {
            const char* what;
            int x, y, w, h;  // units
        };
        for (const Region& g : {Region{"titles", 15, 2, 585, 14}, Region{"DelayTime knob", 782, 192, 16, 16}}) {
            const int x = px(g.x), y = px(g.y), w = px(g.x + g.w) - x, h = px(g.y + g.h) - y;
            EXPECT_GT(edgeStrength(z, x, y, w, h), 1.1 * edgeStrength(plain, x, y, w, h)) << g.what;
        }
    }
}

// The rings of the fade around the pointer are measured in units: at 200 %
// four times as many pixels of a cable fade, by the same factors.
TEST(ZoomDrawing, TheFadeAroundThePointerIsMeasuredInUnits) {
    TestInstance t;
    clearRack(*t);
    t->setParameter(kCableDisp, 1.0f);
    t->setParameter(slotParam(1, 0), 0.01f);  // a VCO with Mod 1 from the keyboard CV
    t->setParameter(slotParam(1, kPosJk + 3), 0.41f);
    const int px = 47, py = 512;  // on that cable
    int faded[2] = {}, deepest[2] = {};
    for (int k = 0; k < 2; ++k) {
        const double scale = k == 0 ? 1.0 : 2.0;
        std::vector<int> alpha[2];
        for (int pass = 0; pass < 2; ++pass) {
            OffscreenEditor r(t.synth.get(), k == 0 ? 100 : 200);
            ASSERT_TRUE(r.ok());
            if (pass == 1) r.setPointer(px, py);
            r.settle(60);
            cairo_surface_t* layer = r.screen().cableLayer();
            const int w = cairo_image_surface_get_width(layer), h = cairo_image_surface_get_height(layer);
            for (int y = gfx::pixelsFor(py - 60, scale); y < gfx::pixelsFor(py + 60, scale) && y < h; ++y)
                for (int x = std::max(0, gfx::pixelsFor(px - 60, scale)); x < gfx::pixelsFor(px + 60, scale) && x < w;
                     ++x)
                    alpha[pass].push_back(alphaOf(pixelAt(layer, x, y)));
        }
        ASSERT_EQ(alpha[0].size(), alpha[1].size());
        for (std::size_t i = 0; i < alpha[0].size(); ++i) {
            if (alpha[1][i] >= alpha[0][i]) continue;
            ++faded[k];
            // The innermost ring keeps 75/256 of the opacity.
            if (alpha[0][i] == 255 && alpha[1][i] == 255 * 75 / 256) ++deepest[k];
        }
    }
    EXPECT_GT(faded[0], 100);
    EXPECT_NEAR((double)faded[1] / faded[0], 4.0, 0.6);
    EXPECT_GT(deepest[0], 10);
    EXPECT_NEAR((double)deepest[1] / deepest[0], 4.0, 1.0);
}

// At 200 % the rack's pictures are the double-size ones, pixel for pixel: a
// knob is the panel's well with the knob strip's frame blended over it, a
// held key the lit keyboard's part, both at twice the size (nothing is
// stretched).
TEST_F(EditorRender, At200TheRackIsDrawnFromTheDoubleSizePictures) {
    REQUIRE_ARTWORK();
    render.reset();
    render = std::make_unique<OffscreenEditor>(instance.synth.get(), 200);
    ASSERT_TRUE(render->ok());
    CBitmap panel2(kImagePanel, 2.0), knob2(kImageKnob, 2.0), keys2(kImageKeysLit, 2.0);
    ASSERT_EQ(panel2.getScale(), 2);
    ASSERT_EQ(knob2.getScale(), 2);
    set("DelayTime", 0.5f);
    instance->voices().noteOn(40, 100);
    render->drawFrame();
    Composite knob(60, 60);  // DelayTime at (775, 185), frame 50
    knob.put(panel2, 2 * 775, 2 * 185, false);
    knob.put(knob2, 0, 60 * 50);
    EXPECT_EQ(knob.mismatches(*render, 2 * 775, 2 * 185), 0);
    Composite key(24, 46);  // E's lower part at (114, 527), from (24, 32) of the lit keys
    key.put(panel2, 2 * 114, 2 * 527, false);
    key.put(keys2, 2 * 24, 2 * 32);
    EXPECT_EQ(key.mismatches(*render, 2 * 114, 2 * 527), 0);
    Composite unlit(24, 46);
    unlit.put(panel2, 2 * 114, 2 * 527, false);
    EXPECT_GT(unlit.mismatches(*render, 2 * 114, 2 * 527), 0);
}
