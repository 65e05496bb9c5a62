/*
 * Renders the editor into memory and compares its pixels with pictures composed from the same
 * artwork, or with colours computed from the cable table. The tests set parameters, or write
 * gesture state and lamp records directly, then draw frames and read the result. Drawing is also
 * what advances slides, cable swings and the layout, so the number of frames matters and a check
 * made before a draw still sees the old state. Cables are read from their own layer, where no
 * panel lies behind them. The later tests send mouse events through the frame and check the menus,
 * the parameters and what the host was told.
 */
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "EditorSupport.h"
#include "editor/CableColours.h"
#include "kit/CFrame.h"

namespace {

constexpr int kSlotBlock = kAreasPerSlot;
// Slots count from 1 but entries from 0, so slotArea(1, 0) is the first area of all.
int slotArea(int slot, int entry) { return kSlotBlock * (slot - 1) + entry; }
int slotLeft(int slot) { return 15 + 75 * (slot - 1); }  // x of a slot's column, by the layout's numbers

struct Unpremultiplied {
    int a, r, g, b;
};
// The layer's colours are stored multiplied by alpha, so they must be divided back before they can
// be compared with the table. Adding a / 2 rounds to nearest: alpha 128 with channel 64 gives
// (16320 + 64) / 128 = 128. Alpha 0 has no colour to recover and would divide by zero.
Unpremultiplied unpremultiply(std::uint32_t p) {
    const int a = alphaOf(p);
    if (a == 0) return {0, 0, 0, 0};
    auto u = [a](int c) { return (c * 255 + a / 2) / a; };
    return {a, u(channel(p, 16)), u(channel(p, 8)), u(channel(p, 0))};
}

// A copy of the cable layer's pixels.
std::vector<std::uint32_t> copyLayer(cairo_surface_t* s) {
    // Packed without row padding, so pixel (x, y) is at y * kWidth + x whatever the surface's
    // stride.
    std::vector<std::uint32_t> v((std::size_t)CScreen::kWidth * CScreen::kHeight);
    for (int y = 0; y < CScreen::kHeight; ++y)
        for (int x = 0; x < CScreen::kWidth; ++x) v[(std::size_t)y * CScreen::kWidth + x] = pixelAt(s, x, y);
    return v;
}

int maxAlpha(cairo_surface_t* s) {
    int m = 0;
    for (int y = 0; y < CScreen::kHeight; ++y)
        for (int x = 0; x < CScreen::kWidth; ++x) m = std::max(m, alphaOf(pixelAt(s, x, y)));
    return m;
}

}  // namespace

TEST_F(EditorRender, KnobAreaShowsTheFrameOfItsValue) {
    REQUIRE_ARTWORK();
    auto knob = loadImage(kImageKnob);
    const int x = 775, y = 185;  // DelayTime
    struct Case {
        float value;
        int frame;
    };
    // The strip holds frames 30 pixels high, one per hundredth. 0.999 must show frame 100, which
    // proves that the value is rounded and not cut to 99.
    for (const Case c : {Case{1.0f, 100}, Case{0.999f, 100}, Case{0.5f, 50}, Case{0.0f, 0}}) {
        set("DelayTime", c.value);
        render->drawFrame();
        Composite expected(30, 30);
        expected.put(*panel, x, y, false);
        expected.put(*knob, 0, 30 * c.frame);
        EXPECT_EQ(expected.mismatches(*render, x, y), 0) << "value " << c.value;
        // Guards the comparison itself: if adjacent frames looked alike here, the match above
        // would prove nothing about the frame number.
        Composite neighbour(30, 30);
        neighbour.put(*panel, x, y, false);
        neighbour.put(*knob, 0, 30 * (c.frame == 0 ? 1 : c.frame - 1));
        EXPECT_GT(neighbour.mismatches(*render, x, y), 0) << "value " << c.value << " against the next frame";
    }
}

TEST_F(EditorRender, LampShowsTheAverageAndClearsTheRecord) {
    REQUIRE_ARTWORK();
    auto lampStrip = loadImage(kImageLamp);
    set("M1Type", 0.04f);  // ADSR: Lamp1 at offset (10, 190)
    LampRecord& lamp = instance->moduleSlot(1)->lamp[0];
    // A sum of 2.0 over 4 entries averages 0.5. The draw moves that average into level and zeroes
    // both accumulators, so the next average starts afresh.
    lamp.sum.store(2.0f);
    lamp.count.store(4);
    render->drawFrame();
    EXPECT_EQ(lamp.count.load(), 0);
    EXPECT_EQ(lamp.sum.load(), 0.0f);
    EXPECT_FLOAT_EQ(lamp.level.load(), 0.5f);
    const int x = slotLeft(1) + 10, y = 190;
    // The panel picture has one column per module type, with EMPTY in column 0. The background of
    // an ADSR in slot 1 therefore comes from column 4, not from the slot's own position.
    const int panelX = 15 + 75 * 4 + 10;  // the ADSR panel's lamp
    Composite lit(15, 15);
    lit.put(*panel, panelX, y, false);
    lit.put(*lampStrip, 0, 15 * 15);
    EXPECT_EQ(lit.mismatches(*render, x, y), 0);

    // The count is still zero, so there is no new average to replace this level. A negative level
    // must leave the bare panel, with no lamp frame drawn.
    lamp.level.store(-0.5f);
    render->drawFrame();
    Composite dark(15, 15);
    dark.put(*panel, panelX, y, false);
    EXPECT_EQ(dark.mismatches(*render, x, y), 0);
}

TEST_F(EditorRender, HeldKeysLightTheirColumns) {
    REQUIRE_ARTWORK();
    auto keys = loadImage(kImageKeysLit);
    instance->voices().noteOn(37, 100);
    instance->voices().noteOn(40, 100);
    render->drawFrame();

    Composite black(7, 32);  // C#: x 97..103, y 495..526
    black.put(*panel, 97, 495, false);
    // The picture of lit keys has its origin at the keyboard's corner (90, 495), so the source
    // offset is the screen position less that corner: 97 - 90 = 7 here, and (24, 32) for the E.
    black.put(*keys, 7, 0);
    EXPECT_EQ(black.mismatches(*render, 97, 495), 0);
    Composite white(12, 23);  // E: x 114..125, y 527..549
    white.put(*panel, 114, 527, false);
    white.put(*keys, 24, 32);
    EXPECT_EQ(white.mismatches(*render, 114, 527), 0);

    // The lit picture differs from the panel there, and unheld keys stay dark.
    Composite unlit(7, 32);
    unlit.put(*panel, 97, 495, false);
    EXPECT_GT(unlit.mismatches(*render, 97, 495), 0);
    Composite c(7, 32);
    // The column just left of the C#, where no key is held, must equal the plain panel.
    c.put(*panel, 90, 495, false);
    EXPECT_EQ(c.mismatches(*render, 90, 495), 0);
}

TEST_F(EditorRender, CablesTakeTheColourOfTheirOutput) {
    const CableColourTable table = makeCableColourTable();
    set("CableDisp", 1.0f);
    set("M1Type", 0.01f);  // VCO: Jk4 at (10, 435), Out1 at (50, 55)
    set("M2Type", 0.01f);
    struct Case {
        const char* jack;
        float value;
        int entry;
        int outX, outY;  // the output area
    };
    // A jack's value times 100 is the number of the output it listens to, and the same number
    // selects the row of the colour table: 0.41 gives entry 41.
    const Case cases[] = {
        {"M1Jk4", 0.41f, 41, 55, 490},              // keyboard CV
        {"M1Jk4", 0.42f, 42, 55, 510},              // keyboard Gate
        {"M1Jk4", 0.05f, 5, slotLeft(2) + 50, 55},  // slot 2 output 1
    };
    for (const Case& c : cases) {
        set(c.jack, c.value);
        render->settle(60);  // the swing settles under the midpoint
        // Input jacks start at entry 19 of a slot's block, so the fourth is 19 + 3. The kind is
        // asserted first because everything below relies on this position.
        const ScreenArea& in = render->screen().areas()[slotArea(1, 19 + 3)];
        ASSERT_EQ(in.kind, kAreaInput);
        const double x1 = in.x + 7, y1 = in.y + 7, x2 = c.outX + 7, y2 = c.outY + 7;
        // The curve hangs from a control point 30 pixels below the lower end, at the whole-pixel
        // swing position. At rest that position is midway between the two jack centres; the 14 in
        // the next check is their two 7-pixel offsets.
        const double sx = std::trunc(in.swingPosition), sy = std::max(y1, y2) + 30;
        EXPECT_NEAR(in.swingPosition, (c.outX + in.x + 14) * 0.5, 0.5);
        // The Bezier curve at t = 1/2.
        const int mx = (int)std::lround(0.125 * x1 + 0.75 * sx + 0.125 * x2);
        // Both inner control points coincide, so their weights 3/8 + 3/8 make 0.75. For the first
        // case the ends are (32, 442) and (62, 497) and the control point is (47, 527), which puts
        // the middle at (47, 513).
        const int my = (int)std::lround(0.125 * y1 + 0.75 * sy + 0.125 * y2);
        // Near the middle: the dark rim at the edges, and along the centre the
        // body shade lit toward the highlight.
        const Rgb rim = table.shade[c.entry][0], body = table.shade[c.entry][1], light = table.shade[c.entry][2];
        bool rimSeen = false, coreSeen = false;
        for (int dy = -4; dy <= 4; ++dy)
            for (int dx = -4; dx <= 4; ++dx) {
                const Unpremultiplied p = unpremultiply(pixelAt(render->screen().cableLayer(), mx + dx, my + dy));
                // Pixels on the smoothed edge are partly transparent and would blur the colour
                // test, so only nearly opaque ones count.
                if (p.a < 250) continue;
                if (std::abs(p.r - rim.r) + std::abs(p.g - rim.g) + std::abs(p.b - rim.b) <= 6) rimSeen = true;
                // Projection onto the segment body..highlight.
                const double ex = light.r - body.r, ey = light.g - body.g, ez = light.b - body.b;
                // t is 0 at the body shade and 1 at the highlight. Accepting only the upper half,
                // close to the line between the two, tells the lit centre from plain body colour
                // and from other hues.
                const double t =
                    ((p.r - body.r) * ex + (p.g - body.g) * ey + (p.b - body.b) * ez) / (ex * ex + ey * ey + ez * ez);
                if (t < 0.5 || t > 1.0) continue;
                const double off = std::fabs(p.r - body.r - t * ex) + std::fabs(p.g - body.g - t * ey) +
                                   std::fabs(p.b - body.b - t * ez);
                if (off <= 8.0) coreSeen = true;
            }
        EXPECT_TRUE(rimSeen) << c.jack << " = " << c.value << " near (" << mx << ", " << my << ")";
        EXPECT_TRUE(coreSeen) << c.jack << " = " << c.value << " near (" << mx << ", " << my << ")";
    }
}

TEST_F(EditorRender, CableDisplaySetsTheOpacityOfConnectionsOnly) {
    set("M1Type", 0.01f);
    set("M1Jk4", 0.41f);
    set("CableDisp", 0.0f);
    render->settle(3);
    // Three strokes of alpha 20 over each other stay far below opaque.
    const int faint = maxAlpha(render->screen().cableLayer());
    // A single stroke already gives 20. Three on top of each other give 255 * (1 - (235/255)^3),
    // about 55, which is why the upper bound can be 60.
    EXPECT_GE(faint, 20);
    EXPECT_LE(faint, 60);
    set("CableDisp", 1.0f);
    render->drawFrame();
    EXPECT_GE(maxAlpha(render->screen().cableLayer()), 254);

    // A dragged cable is opaque whatever the setting.
    set("CableDisp", 0.0f);
    set("M1Jk4", 0.0f);
    // The connection was removed just before, so the dragged cable is the only one left in the
    // layer and the maximum must come from it. Its free end follows the pointer.
    GestureState& g = render->screen().gestureState();
    g.word = kGestureCable;
    g.dragStartX = 100;
    g.dragStartY = 100;
    render->setPointer(300, 200);
    render->drawFrame();
    EXPECT_GE(maxAlpha(render->screen().cableLayer()), 254);
}

TEST_F(EditorRender, CablesFadeInRingsAroundThePointer) {
    set("CableDisp", 1.0f);
    set("M1Type", 0.01f);
    set("M1Jk4", 0.41f);
    render->settle(60);
    render->drawFrame();
    const std::vector<std::uint32_t> plain = copyLayer(render->screen().cableLayer());

    // The same frames again, with the pointer on the cable.
    render.reset();
    // A new editor starts the swing from the beginning, so after the same number of frames the
    // cable has the same shape as in the plain copy and can be compared pixel by pixel. The old
    // editor is gone before this one opens.
    render = std::make_unique<OffscreenEditor>(instance.synth.get());
    render->setPointer(47, 512);
    render->settle(60);
    // Taken before the last draw because the smoothed position trails the pointer. The assertions
    // after the draw make sure it has come to rest, otherwise the rings would have another centre.
    const CPoint s = render->screen().smoothedPointer();
    render->drawFrame();
    ASSERT_EQ(render->screen().smoothedPointer().x, s.x);  // the last frame faded around s
    ASSERT_EQ(render->screen().smoothedPointer().y, s.y);
    ASSERT_LE(std::abs(s.x - 47) + std::abs(s.y - 512), 6);

    // Squared radii of 24, 28, 32, 36 and 40 pixels, inclusive, each with a factor out of 256. At
    // d2 = 600 the second ring applies, and a channel of 200 becomes 200 * 95 >> 8 = 74.
    const int limits[5] = {576, 784, 1024, 1296, 1600};
    const unsigned factors[5] = {75, 95, 135, 175, 215};
    int wrong = 0, fadedInner = 0, fadedOuter = 0, outside = 0;
    // The square reaches 5 pixels past the largest ring, so it also checks that nothing outside is
    // faded.
    for (int y = s.y - 45; y <= s.y + 45; ++y)
        for (int x = s.x - 45; x <= s.x + 45; ++x) {
            if (x < 0 || y < 0 || x >= CScreen::kWidth || y >= CScreen::kHeight) continue;
            const std::uint32_t before = plain[(std::size_t)y * CScreen::kWidth + x];
            const std::uint32_t after = pixelAt(render->screen().cableLayer(), x, y);
            const int d2 = (x - s.x) * (x - s.x) + (y - s.y) * (y - s.y);
            std::uint32_t expected = before;
            if (d2 <= 1600) {
                int k = 0;
                while (d2 > limits[k]) ++k;
                expected = 0;
                // Alpha is scaled along with the colours, because premultiplied channels must
                // shrink together to keep their hue.
                for (int shift = 0; shift < 32; shift += 8)
                    expected |= (((before >> shift) & 0xFF) * factors[k] >> 8) << shift;
                if (alphaOf(before) > 0 && k == 0) ++fadedInner;
                if (alphaOf(before) > 0 && k == 4) ++fadedOuter;
            } else if (alphaOf(before) > 0) {
                ++outside;
            }
            if (after != expected) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
    // Empty pixels match under any factor, so the cable must really have crossed the innermost
    // ring, the outermost ring and the area beyond.
    EXPECT_GT(fadedInner, 20);
    EXPECT_GT(fadedOuter, 5);
    EXPECT_GT(outside, 5);
}

TEST_F(EditorRender, NewAndDeletedModulesSlideOverThreeSteps) {
    REQUIRE_ARTWORK();
    GestureState& g = render->screen().gestureState();
    const int x = slotLeft(4);
    auto panelAt = [&](int px, int py) {
        Composite c(1, 1);
        c.put(*panel, px, py, false);
        return c.at(0, 0);
    };
    // Created: the VCF panel slides in from 50 pixels right over the EMPTY one.
    set("M4Type", 0.02f);
    // The slide state is indexed from 0, so slot 4 is entry 3. It is written by hand here in place
    // of a menu gesture.
    g.slideOffset[3] = 50;
    g.previousType[3] = 0;
    // Each draw shows the current offset and then leaves a quarter of it, cut to a whole number:
    // 50, 12, 3, 0.
    for (int m : {50, 12, 3, 0}) {
        EXPECT_EQ(g.slideOffset[3], m);
        render->drawFrame();
        int wrong = 0;
        for (int k = 0; k < 75; ++k) {
            // At offset 50, columns 0 to 49 still show EMPTY, and column 60 shows the VCF panel's
            // column 10.
            const std::uint32_t want = k < m ? panelAt(15 + k, 5) : panelAt(15 + 75 * 2 + (k - m), 5);
            if (render->pixel(x + k, 5) != want) ++wrong;
        }
        EXPECT_EQ(wrong, 0) << "offset " << m;
    }
    EXPECT_EQ(g.slideOffset[3], 0);
    EXPECT_EQ(g.previousType[3], -1);

    // Deleted: the old panel's left columns stay at the slot's right edge.
    set("M4Type", 0.0f);
    g.slideOffset[3] = -50;
    g.previousType[3] = 2;
    for (int m : {-50, -12, -3, 0}) {
        EXPECT_EQ(g.slideOffset[3], m);
        render->drawFrame();
        int wrong = 0;
        for (int k = 0; k < 75; ++k) {
            // At -50 the old panel has moved 50 pixels right: column 24 is already EMPTY and
            // column 25 shows the old panel's column 0. The quarters are cut toward zero here too,
            // so the slide ends at 0 and not at -1.
            const std::uint32_t want = k >= 75 + m ? panelAt(15 + 75 * 2 + (k - 75 - m), 5) : panelAt(15 + k, 5);
            if (render->pixel(x + k, 5) != want) ++wrong;
        }
        EXPECT_EQ(wrong, 0) << "offset " << m;
    }
    // Minus one means that no old panel is left to draw, so a finished slide must restore it.
    EXPECT_EQ(g.previousType[3], -1);
}

TEST_F(EditorRender, ChangingTheTypeMovesTheAreasAtTheNextDraw) {
    set("M2Type", 0.02f);  // VCF
    set("OMJk1", 0.05f);   // from slot 2 output 1
    render->settle(2);
    ScreenArea* areas = render->screen().areas();
    // A reference into the live array, so the later checks read the moved position without looking
    // it up again.
    const ScreenArea& out1 = areas[slotArea(2, 25)];
    EXPECT_EQ(out1.y, 305);
    int kinds[kSlotBlock];
    for (int j = 0; j < kSlotBlock; ++j) kinds[j] = areas[slotArea(2, j)].kind;

    set("M2Type", 0.03f);    // VCA
    EXPECT_EQ(out1.y, 305);  // nothing moves before the screen draws
    render->drawFrame();
    EXPECT_EQ(out1.y, 255);
    int changed = 0;
    for (int j = 0; j < kSlotBlock; ++j) {
        const ScreenArea& a = areas[slotArea(2, j)];
        // Entries that kept their kind are not reset, and inputs are left out because their swing
        // belongs to a hanging cable. The rest must have their swing set to their own x, with no
        // remainder of the former kind.
        if (a.kind == kinds[j] || a.kind == kAreaInput) continue;
        ++changed;
        EXPECT_EQ(a.swingPosition, (float)a.x) << "entry " << j;
        EXPECT_EQ(a.swingTarget, (float)a.x) << "entry " << j;
    }
    EXPECT_GT(changed, 0);
    // The mixer's cable now ends at the new place of the output.
    EXPECT_GE(alphaOf(pixelAt(render->screen().cableLayer(), out1.x + 7, 255 + 7)), 100);
}

TEST_F(EditorRender, ReadoutBoxShowsTheTextOfTheActiveControl) {
    REQUIRE_ARTWORK();
    set("DelayTime", 0.5f);
    CFrame* frame = render->editor().getFrame();
    // A middle press only makes the knob the active area.
    frame->onMouseDown({790, 200}, kit::kMButton);
    frame->onMouseUp({790, 200}, kit::kMButton, 0);
    // Area 379 is the delay time knob. The readout follows the active area, so nothing below would
    // hold if the press had missed it.
    ASSERT_EQ(render->screen().gestureState().activeArea, 379);
    render->drawFrame();
    // The box is 80 by 20, centred on the 30-pixel knob and directly above it, with its corner at
    // (750, 165).
    const int bx = 775 + 15 - 40, by = 185 - 20;
    Composite under(80, 20);
    under.put(*panel, bx, by, false);
    // Black at alpha 150 over the panel: 105/255 of each channel is left.
    const std::uint32_t corner = render->pixel(bx, by), base = under.at(0, 0);
    // The corner is used because the text does not reach it. A panel channel of 200 must come out
    // as 82, give or take 1 for rounding.
    for (int shift : {0, 8, 16}) EXPECT_NEAR(channel(corner, shift), channel(base, shift) * 105 / 255, 1);
    int yellow = 0;
    for (int y = by; y < by + 20; ++y)
        for (int x = bx; x < bx + 80; ++x) {
            const std::uint32_t p = render->pixel(x, y);
            // Counts the bright yellow pixels of the text, which can come neither from the
            // darkened panel nor from the black box.
            if (channel(p, 16) > 200 && channel(p, 8) > 200 && channel(p, 0) < 90) ++yellow;
        }
    EXPECT_GT(yellow, 10);
    wchar_t text[20];
    instance->registry()[kDelayTime].readout->get(text, 20);
    EXPECT_NE(text[0], 0);
}

// The control that waits for a controller is outlined in the readout's
// colour and shows its readout, widened for "… · CC?"; once the audio thread
// took a controller both go, and the readout of the control, when shown,
// keeps the wider box for "… · CC 74".
TEST_F(EditorRender, TheControlThatLearnsIsOutlinedAndItsReadoutNamesTheController) {
    REQUIRE_ARTWORK();
    set("DelayTime", 0.5f);
    const int x = 775, y = 185, size = 30;  // the delay time knob
    // The box leaves 105/255 of the panel, so a limit of 150/255 separates covered from uncovered
    // pixels with room for rounding.
    auto darkened = [&](int px, int py) {
        Composite under(1, 1);
        under.put(*panel, px, py, false);
        return channel(render->pixel(px, py), 8) < channel(under.at(0, 0), 8) * 150 / 255;
    };
    auto yellow = [&](int px, int py) {
        const std::uint32_t p = render->pixel(px, py);
        return channel(p, 16) > 150 && channel(p, 8) > 150 && channel(p, 0) < 120;
    };
    instance->learnController(kDelayTime);
    render->drawFrame();
    EXPECT_TRUE(yellow(x - 2, y + size / 2));
    EXPECT_TRUE(yellow(x + size + 1, y + size / 2));
    // The normal box ends 40 pixels from the knob's centre, so a dark pixel 55 away can only
    // belong to the wider one. y - 10 is the middle of its height.
    EXPECT_TRUE(darkened(x + size / 2 - 55, y - 10)) << "the wide readout";
    EXPECT_TRUE(darkened(x + size / 2 + 55, y - 10));

    instance.midi({midiEvent(0, 0xB0, 74, 64)});
    std::vector<float> l, r;
    // The controller is taken while a block is processed, so the message has no effect on the
    // learning state until this render.
    instance.render(256, l, r);
    EXPECT_EQ(instance->learningParameter(), -1);
    EXPECT_EQ(instance->controllerOf(kDelayTime), 74);
    render->drawFrame();
    EXPECT_FALSE(yellow(x - 2, y + size / 2));
    EXPECT_FALSE(darkened(x + size / 2 + 55, y - 10)) << "no readout";
    CFrame* frame = render->editor().getFrame();
    frame->onMouseDown({x + 15, y + 15}, kit::kMButton);
    frame->onMouseUp({x + 15, y + 15}, kit::kMButton, 0);
    render->drawFrame();
    EXPECT_TRUE(darkened(x + size / 2 - 55, y - 10));
    EXPECT_TRUE(darkened(x + size / 2 + 55, y - 10));
    // The test binary's settings file, shared by every instance here, keeps
    // the delay time without a controller.
    instance->forgetController(kDelayTime);
}

// A control's menu: "Learn MIDI CC" (checked while it waits; chosen again it
// gives up), "Forget CC n" only while it has a controller, "Default value"
// as one edit for the host. Outputs offer no menu.
TEST_F(EditorRender, AControlsMenuLearnsForgetsAndRestoresTheDefault) {
    CFrame* frame = render->editor().getFrame();
    PopupMenu& menu = render->screen().gestures().popup();
    auto items = [&] {
        std::vector<std::wstring> t;
        for (int k = 0; k < menu.itemCount(); ++k) t.push_back(menu.text(k));
        return t;
    };
    // Press on the knob, then move onto item k and release there.
    auto choose = [&](int k) {
        frame->onMouseDown({790, 200}, kit::kRButton);
        const gfx::Rect b = menu.bounds();
        // Items are 15 pixels high below a 5-pixel margin, and 7 more reach an item's middle: item
        // 2 is at b.y + 42. The bounds are read after the press because the press places the menu.
        frame->onMouseMoved({b.x + 30, b.y + 5 + 15 * k + 7}, kit::kRButton);
        frame->onMouseUp({b.x + 30, b.y + 5 + 15 * k + 7}, kit::kRButton, 0);
    };
    frame->onMouseDown({790, 200}, kit::kRButton);
    ASSERT_TRUE(menu.isOpen());
    EXPECT_EQ(items(), (std::vector<std::wstring>{L"Learn MIDI CC", L"Default value"}));
    EXPECT_FALSE(menu.checked(0));
    EXPECT_EQ(menu.bounds().y, 200);
    // Releasing away from the menu must close it without choosing, so the learning state stays at
    // -1.
    frame->onMouseMoved({500, 300}, kit::kRButton);
    frame->onMouseUp({500, 300}, kit::kRButton, 0);
    EXPECT_FALSE(menu.isOpen());
    EXPECT_EQ(instance->learningParameter(), -1);

    choose(0);
    EXPECT_EQ(instance->learningParameter(), kDelayTime);
    frame->onMouseDown({790, 200}, kit::kRButton);
    EXPECT_TRUE(menu.checked(0));
    frame->onMouseMoved({500, 300}, kit::kRButton);
    frame->onMouseUp({500, 300}, kit::kRButton, 0);
    choose(0);  // a second learn gives up
    EXPECT_EQ(instance->learningParameter(), -1);

    choose(0);
    // The message that assigns the controller also sets the parameter: 127 is full scale and gives
    // 1.0.
    instance.midi({midiEvent(0, 0xB0, 74, 127)});
    std::vector<float> l, r;
    instance.render(256, l, r);
    EXPECT_EQ(instance->controllerOf(kDelayTime), 74);
    EXPECT_FLOAT_EQ(instance->getParameter(kDelayTime), 1.0f);
    frame->onMouseDown({790, 200}, kit::kRButton);
    EXPECT_EQ(items(), (std::vector<std::wstring>{L"Learn MIDI CC", L"Forget CC 74", L"Default value"}));
    frame->onMouseMoved({500, 300}, kit::kRButton);
    frame->onMouseUp({500, 300}, kit::kRButton, 0);

    // The records still hold what the learned controller may have caused; cleared, they show only
    // the menu's own edit.
    instance.host.automation.clear();
    instance.host.edits.clear();
    // "Forget CC" now sits at index 1 and has pushed "Default value" from 1 to 2.
    choose(2);
    const float def = render->screen().areas()[379].defaultValue;
    EXPECT_FLOAT_EQ(instance->getParameter(kDelayTime), def);
    ASSERT_EQ(instance.host.automation.size(), 1u);
    EXPECT_EQ(instance.host.automation[0].index, kDelayTime);
    // One begin and one end around a single automation call make this one edit for the host.
    ASSERT_EQ(instance.host.edits.size(), 2u);
    EXPECT_TRUE(instance.host.edits[0].begin);
    EXPECT_FALSE(instance.host.edits[1].begin);

    choose(1);
    EXPECT_EQ(instance->controllerOf(kDelayTime), -1);
    // The same controller again, now at 0. Had the assignment survived, the parameter would drop
    // to 0 instead of keeping its default.
    instance.midi({midiEvent(0, 0xB0, 74, 0)});
    instance.render(256, l, r);
    EXPECT_FLOAT_EQ(instance->getParameter(kDelayTime), def);

    frame->onMouseDown({60, 495}, kit::kRButton);  // the keyboard CV output
    EXPECT_FALSE(menu.isOpen());
    frame->onMouseUp({60, 495}, kit::kRButton, 0);
}

TEST_F(EditorRender, TypeMenuOpensOnTheArrowOfAnEmptySlot) {
    REQUIRE_ARTWORK();
    auto menu = loadImage(kImageTypeMenu);
    CFrame* frame = render->editor().getFrame();
    frame->onMouseDown({15 + 75 * 3 + 62, 8}, kit::kLButton);  // slot 4's arrow
    // The gesture word combines the slot number with a flag for the kind of gesture.
    EXPECT_EQ(render->screen().gestureState().word, 4 | kGestureTypeMenu);
    auto opaqueMatches = [&](int frameIndex, int& compared) {
        int wrong = 0;
        compared = 0;
        Composite m(75, 115);
        m.put(*menu, 0, 115 * frameIndex, false);
        for (int y = 0; y < 115; ++y)
            for (int x = 0; x < 75; ++x) {
                const std::uint32_t want = m.at(x, y);
                // Translucent menu pixels mix with the rack behind them and cannot be predicted
                // from the picture alone. The count of compared pixels shows that enough opaque
                // ones remain for the match to mean something.
                if (alphaOf(want) != 255) continue;
                ++compared;
                // The menu opens at x = 240, the left edge of slot 4, and y = 30. Its picture
                // holds frames 115 pixels high: frame 0 has no highlight, frame n highlights item
                // n.
                if (render->pixel(75 * 4 - 60 + x, 30 + y) != want) ++wrong;
            }
        return wrong;
    };
    int compared = 0;
    render->drawFrame();
    EXPECT_EQ(opaqueMatches(0, compared), 0);
    EXPECT_GT(compared, 300);
    // Items start at y = 35 and are 15 high, so item 2 covers 50 to 64 and y = 55 lies inside it.
    frame->onMouseMoved({15 + 75 * 3 + 30, 35 + 15 + 5}, kit::kLButton);  // over item 2, VCF
    EXPECT_EQ(render->screen().gestureState().menuHighlight, 2);
    render->drawFrame();
    EXPECT_EQ(opaqueMatches(2, compared), 0);
    // Released away from the menu: nothing is chosen.
    frame->onMouseUp({600, 300}, kit::kLButton, 0);
    // The release must end the gesture entirely and leave the slot's type at 0, although item 2
    // was highlighted last.
    EXPECT_EQ(render->screen().gestureState().word, 0);
    EXPECT_EQ(instance->getParameter(slotParam(4, 0)), 0.0f);
}
