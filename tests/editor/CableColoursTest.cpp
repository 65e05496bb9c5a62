/*
 * Pins down the numbers behind two drawing helpers: the three shades computed for each cable
 * colour, and the frame picked from an image strip. Sampled table entries are compared with exact
 * values, then grey, white and the order of the shades are checked across entries 1 to 42. The
 * strip cases go through both the frame index and the pixel offset, so the two must agree.
 */
#include <gtest/gtest.h>

#include "editor/CableColours.h"
#include "editor/Images.h"

TEST(CableColours, EntriesMatchTheIntegerConversion) {
    const CableColourTable t = makeCableColourTable();
    struct Case {
        int entry;
        Rgb shades[3];
    };
    const Case cases[] = {
        {0, {{50, 50, 50}, {100, 100, 100}, {200, 200, 200}}}, {1, {{117, 11, 11}, {236, 40, 40}, {248, 177, 177}}},
        {2, {{53, 90, 16}, {128, 218, 37}, {202, 239, 165}}},  {41, {{11, 74, 11}, {30, 204, 30}, {145, 238, 145}}},
        {42, {{11, 11, 74}, {29, 29, 205}, {143, 143, 239}}},
    };
    for (const Case& c : cases)
        for (int k = 0; k < 3; ++k) {
            const Rgb& got = t.shade[c.entry][k];
            EXPECT_EQ(got, c.shades[k]) << "entry " << c.entry << " shade " << k << ": " << got.r << ", " << got.g
                                        << ", " << got.b;
        }
}

TEST(CableColours, GreyAndLightnessLimit) {
    // Lightness is the second argument, with 240 as white: 120 x 255 / 240 = 127.5, and the
    // expected 127 drops the half. At saturation 0 the hue of 100 below leaves no tint.
    EXPECT_EQ(hlsToRgb(0, 120, 0), (Rgb{127, 127, 127}));
    EXPECT_EQ(hlsToRgb(100, 240, 0), (Rgb{255, 255, 255}));
    // Output 3 of the last column: L 30 + 140 stays below the limit, and every
    // shade is lighter than the one before.
    const CableColourTable t = makeCableColourTable();
    for (int e = 1; e <= 42; ++e)
        for (int k = 1; k < 3; ++k) {
            const Rgb& a = t.shade[e][k - 1];
            const Rgb& b = t.shade[e][k];
            // The channel sum stands for lightness, and equal shades fail too. Entry 41 gives 96,
            // 264 and 528.
            EXPECT_GT(b.r + b.g + b.b, a.r + a.g + a.b) << "entry " << e;
        }
}

TEST(StripFrame, PicksTheFrameOfTheValue) {
    struct Case {
        const char* what;
        int stripHeight, cellHeight;
        float value;
        int steps;
        int frame;
    };
    // A strip holds stripHeight / cellHeight frames counted from 0: 3030 / 30 = 101, so value 1
    // must stop at frame 100.
    const Case cases[] = {
        {"knob at 1", 3030, 30, 1.0f, 0, 100},         {"knob at 0.999", 3030, 30, 0.999f, 0, 100},
        {"knob at 0.5", 3030, 30, 0.5f, 0, 50},        {"knob at 0", 3030, 30, 0.0f, 0, 0},
        {"toggle below half", 30, 15, 0.49f, 2, 0},    {"toggle at half", 30, 15, 0.5f, 2, 1},
        {"switch position 0", 1500, 50, 0.0f, 5, 0},   {"switch position 1", 1500, 50, 0.25f, 5, 7},
        {"switch position 2", 1500, 50, 0.5f, 5, 15},  {"switch position 3", 1500, 50, 0.75f, 5, 22},
        {"switch position 4", 1500, 50, 1.0f, 5, 29},  {"three-position switch at 0.6", 150, 30, 0.6f, 3, 2},
        {"large knob at 0.5", 1250, 50, 0.5f, 25, 12}, {"lamp strip fully lit", 465, 15, 1.0f, 0, 30},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stripFrameIndex(c.stripHeight, c.cellHeight, c.value, c.steps), c.frame) << c.what;
        // The offset is the frame's top edge in pixels: frame 15 of 50-pixel cells starts at 750.
        EXPECT_EQ(stripFrame(c.stripHeight, c.cellHeight, c.value, c.steps), c.frame * c.cellHeight) << c.what;
    }
}
