// Editor artwork generator: every image comes out with the size and frame
// layout that the editor cuts it by, as 8-bit RGBA, and the pictures change
// exactly where the editor expects them to (strips, menus, lit keys, titles).
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/artwork/Artwork.h"

namespace {

class Image {
public:
    explicit Image(const std::string& path) : s_(cairo_image_surface_create_from_png(path.c_str())) {}
    ~Image() { cairo_surface_destroy(s_); }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    bool ok() const { return cairo_surface_status(s_) == CAIRO_STATUS_SUCCESS; }
    int width() const { return cairo_image_surface_get_width(s_); }
    int height() const { return cairo_image_surface_get_height(s_); }
    cairo_format_t format() const { return cairo_image_surface_get_format(s_); }
    // Premultiplied ARGB, as Cairo keeps it.
    uint32_t at(int x, int y) const {
        const unsigned char* row = cairo_image_surface_get_data(s_) + y * cairo_image_surface_get_stride(s_);
        return reinterpret_cast<const uint32_t*>(row)[x];
    }
    // Sum of red, green and blue over a rectangle: its brightness over black.
    double brightness(int x, int y, int w, int h) const {
        double sum = 0;
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i) {
                const uint32_t p = at(i, j);
                sum += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
            }
        return sum;
    }
    // Relative luminance (sRGB) of an opaque pixel, 0..1.
    double luminance(int x, int y) const {
        const uint32_t p = at(x, y);
        auto lin = [](uint32_t c) {
            const double v = c / 255.0;
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * lin((p >> 16) & 0xFF) + 0.7152 * lin((p >> 8) & 0xFF) + 0.0722 * lin(p & 0xFF);
    }
    // The contrast ratio (L1 + 0.05) / (L2 + 0.05) of the brightest pixel of
    // the rectangle against its median: for print on the panel, how its
    // strokes stand out as they are drawn.
    double printContrast(int x, int y, int w, int h) const {
        std::vector<double> l;
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i) l.push_back(luminance(i, j));
        std::sort(l.begin(), l.end());
        return (l.back() + 0.05) / (l[l.size() / 2] + 0.05);
    }
    bool sameRect(int x, int y, const Image& other, int ox, int oy, int w, int h) const {
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                if (at(x + i, y + j) != other.at(ox + i, oy + j)) return false;
        return true;
    }

private:
    cairo_surface_t* s_;
};

class ArtworkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tessarine-artwork-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        std::string error;
        written_ = artwork::writeAllImages(dir_, &error);
        ASSERT_TRUE(written_) << error;
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    void SetUp() override { ASSERT_TRUE(written_); }

    static std::string path(int id) { return dir_ + "/" + std::to_string(id) + ".png"; }

    static std::string dir_;
    static bool written_;
};

std::string ArtworkTest::dir_;
bool ArtworkTest::written_ = false;

TEST_F(ArtworkTest, EveryImageHasItsSizeAsEightBitRgba) {
    struct Expected {
        int id, width, height;
    };
    const Expected table[] = {{261, 855, 550}, {263, 15, 15},   {264, 20, 20},   {265, 30, 3030},
                              {267, 15, 1500}, {268, 855, 550}, {269, 15, 1515}, {271, 75, 920},
                              {272, 600, 25},  {273, 15, 30},   {274, 75, 920},  {275, 75, 500},
                              {276, 420, 55},  {277, 15, 465},  {278, 15, 150},  {279, 50, 1250}};
    ASSERT_EQ(artwork::imageTable().size(), std::size(table));
    for (const Expected& e : table) {
        SCOPED_TRACE(e.id);
        Image img(path(e.id));
        ASSERT_TRUE(img.ok());
        EXPECT_EQ(img.width(), e.width);
        EXPECT_EQ(img.height(), e.height);
        EXPECT_EQ(img.format(), CAIRO_FORMAT_ARGB32);
        // IHDR: bit depth at byte 24, colour type at byte 25 (6 = RGBA), even for opaque pictures
        std::ifstream f(path(e.id), std::ios::binary);
        std::vector<unsigned char> head(26);
        f.read(reinterpret_cast<char*>(head.data()), 26);
        EXPECT_EQ(head[24], 8);
        EXPECT_EQ(head[25], 6);
    }
}

TEST_F(ArtworkTest, BackgroundIsFullyTransparentAndRackPanelFullyOpaque) {
    Image background(path(268)), rack(path(261));
    ASSERT_TRUE(background.ok() && rack.ok());
    int visible = 0, seeThrough = 0;
    for (int y = 0; y < 550; ++y)
        for (int x = 0; x < 855; ++x) {
            visible += (background.at(x, y) >> 24) != 0;
            seeThrough += (rack.at(x, y) >> 24) != 0xFF;
        }
    EXPECT_EQ(visible, 0);
    EXPECT_EQ(seeThrough, 0);
}

TEST_F(ArtworkTest, KnobFramesAllDifferFromTheirNeighbours) {
    struct Strip {
        int id, cell, frames;
    };
    for (const Strip& s : {Strip{265, 30, 101}, Strip{269, 15, 101}, Strip{279, 50, 25}}) {
        SCOPED_TRACE(s.id);
        Image img(path(s.id));
        ASSERT_TRUE(img.ok());
        for (int f = 1; f < s.frames; ++f)
            EXPECT_FALSE(img.sameRect(0, f * s.cell, img, 0, (f - 1) * s.cell, s.cell, s.cell)) << "frame " << f;
    }
}

// Position 0 of a switch is its bottom position: the cap's light parts sit lower
// in the first frame than in the last.
TEST_F(ArtworkTest, SwitchStripsRunFromBottomToTop) {
    struct Strip {
        int id, cell, frames;
    };
    for (const Strip& s : {Strip{267, 50, 30}, Strip{278, 30, 5}}) {
        SCOPED_TRACE(s.id);
        Image img(path(s.id));
        ASSERT_TRUE(img.ok());
        auto centreY = [&](int frame) {
            double weight = 0, sum = 0;
            for (int y = 0; y < s.cell; ++y) {
                const double b = img.brightness(0, frame * s.cell + y, 15, 1);
                weight += b;
                sum += b * y;
            }
            return sum / weight;
        };
        double previous = centreY(0);
        for (int f = 1; f < s.frames; ++f) {
            const double c = centreY(f);
            EXPECT_LT(c, previous) << "frame " << f;
            previous = c;
        }
    }
    Image toggle(path(273));
    ASSERT_TRUE(toggle.ok());
    EXPECT_FALSE(toggle.sameRect(0, 0, toggle, 0, 15, 15, 15));
}

TEST_F(ArtworkTest, LampGetsBrighterFromFrameToFrame) {
    Image lamp(path(277));
    ASSERT_TRUE(lamp.ok());
    for (int f = 1; f <= 30; ++f)
        EXPECT_GT(lamp.brightness(0, 15 * f, 15, 15), lamp.brightness(0, 15 * (f - 1), 15, 15));
    EXPECT_GT(lamp.brightness(0, 450, 15, 15), 3 * lamp.brightness(0, 0, 15, 15));
}

// The editor hit-tests menu item k at rows 5 + 15 (k - 1) .. 5 + 15 k - 1 of the
// menu: highlighting it must change those rows and nothing else.
TEST_F(ArtworkTest, MenuHighlightsCoverExactlyTheirHitRows) {
    struct Menu {
        int id, frameHeight, items;
    };
    for (const Menu& m : {Menu{274, 115, 7}, Menu{271, 115, 7}, Menu{275, 100, 1}}) {
        Image img(path(m.id));
        ASSERT_TRUE(img.ok());
        for (int k = 1; k <= m.items; ++k) {
            SCOPED_TRACE(testing::Message() << m.id << " item " << k);
            const int top = 5 + 15 * (k - 1);
            int inside = 0, outside = 0;
            for (int y = 0; y < m.frameHeight; ++y)
                for (int x = 0; x < 75; ++x) {
                    const bool changed = img.at(x, y) != img.at(x, k * m.frameHeight + y);
                    (y >= top && y < top + 15 ? inside : outside) += changed;
                }
            EXPECT_GT(inside, 200);
            EXPECT_EQ(outside, 0);
        }
    }
}

// Held keys are copied from the lit keyboard into the panel's keyboard at
// (90, 495): black keys as 7 x 32 columns at 7 d, white keys as their 12 x 23
// lower parts. Each rectangle must hold its key in the panel (dark for black
// keys, light for white ones) and show a change in the lit picture.
TEST_F(ArtworkTest, KeyboardKeysFillTheirCopyRectangles) {
    Image lit(path(276)), rack(path(261));
    ASSERT_TRUE(lit.ok() && rack.ok());
    const int white[12] = {0, -1, 12, -1, 24, 36, -1, 48, -1, 60, -1, 72};
    for (int note = 36; note <= 95; ++note) {
        SCOPED_TRACE(note);
        const int d = note - 36, s = note % 12;
        const bool black = white[s] < 0;
        const int x = black ? 7 * d : 84 * (d / 12) + white[s], y = black ? 0 : 32;
        const int w = black ? 7 : 12, h = black ? 32 : 23;
        const double mean = rack.brightness(90 + x, 495 + y, w, h) / (3.0 * w * h);
        if (black)
            EXPECT_LT(mean, 70);
        else
            EXPECT_GT(mean, 170);
        EXPECT_FALSE(lit.sameRect(x, y, rack, 90 + x, 495 + y, w, h));
    }
}

// A dragged module title (272) must look like the title of its panel in 261.
TEST_F(ArtworkTest, TitleCellsMatchThePanelTitles) {
    Image titles(path(272)), rack(path(261));
    ASSERT_TRUE(titles.ok() && rack.ok());
    for (int column = 0; column < 10; ++column) {
        const int type = column < 8 ? column : 0;
        EXPECT_TRUE(titles.sameRect(75 * type, 0, rack, 15 + 75 * column, 0, 75, 20)) << "column " << column;
    }
    EXPECT_FALSE(titles.sameRect(75, 0, titles, 150, 0, 75, 20));
}

}  // namespace

namespace {

// Brightness above the panel of each pixel of a rectangle (grey level above
// the rectangle's median): the print in it.
std::vector<double> ink(const Image& img, int x, int y, int w, int h) {
    std::vector<double> grey;
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) grey.push_back(img.brightness(i, j, 1, 1) / 3.0);
    std::vector<double> sorted = grey;
    std::sort(sorted.begin(), sorted.end());
    const double background = sorted[sorted.size() / 2];
    for (double& g : grey) g = std::max(0.0, g - background);
    return grey;
}

// How much two pictures of print differ: the share of their ink that is not
// common to both (0 the same, 1 nothing in common).
double inkDifference(const std::vector<double>& a, const std::vector<double>& b) {
    double differ = 0, total = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        differ += std::fabs(a[i] - b[i]);
        total += std::max(a[i], b[i]);
    }
    return total > 0 ? differ / total : 0.0;
}

}  // namespace

// The form switches' sine and triangle are told apart at a glance: at 100 %
// the two icons (VCO 11 x 6, LFO 11 x 5 pixels) share less than half their
// ink; both stay drawn.
TEST_F(ArtworkTest, SineAndTriangleIconsAreToldApart) {
    Image rack(path(261));
    ASSERT_TRUE(rack.ok());
    // Icon boxes with a pixel of margin: the VCO's form switch (column 1,
    // icons at x offset 61.5, the sine around y 215 and the triangle around
    // 205), the LFO's first (column 5, x offset 36.5, around 77 and 69).
    struct Pair {
        const char* module;
        int x, sineY, triangleY, w, h;
    };
    for (const Pair& p : {Pair{"VCO", 15 + 75 + 60, 211, 201, 13, 8}, Pair{"LFO", 15 + 75 * 5 + 35, 73, 65, 13, 7}}) {
        SCOPED_TRACE(p.module);
        const std::vector<double> sine = ink(rack, p.x, p.sineY, p.w, p.h);
        const std::vector<double> triangle = ink(rack, p.x, p.triangleY, p.w, p.h);
        double sineInk = 0, triangleInk = 0;
        for (double v : sine) sineInk += v;
        for (double v : triangle) triangleInk += v;
        EXPECT_GT(sineInk, 300.0);
        EXPECT_GT(triangleInk, 300.0);
        EXPECT_GT(inkDifference(sine, triangle), 0.5);
    }
}

// The tick marks of a switch end well before the numbers or names of its
// positions: the three pixel columns between them hold no print in the rows
// of the ticks (today "-0" and "--2" were read on the octave switch).
TEST_F(ArtworkTest, SwitchTicksLeaveAGapBeforeTheirLabels) {
    Image rack(path(261));
    ASSERT_TRUE(rack.ok());
    struct Switch {
        const char* what;
        int x, y, height, positions;  // the switch area: column x + offset, y
    };
    const Switch switches[] = {
        {"VCO octave", 15 + 75 + 10, 180, 50, 5}, {"VCO form", 15 + 75 + 40, 180, 50, 5},
        {"VCF mode", 15 + 150 + 15, 180, 30, 3},  {"LFO form", 15 + 375 + 15, 40, 50, 6},
        {"SEQ mode", 15 + 525 + 10, 125, 30, 3},
    };
    for (const Switch& s : switches) {
        SCOPED_TRACE(s.what);
        // The gap's columns, and the rows of the switch with the ticks.
        const std::vector<double> gap = ink(rack, s.x + 18, s.y, 3, s.height);
        const std::vector<double> ticks = ink(rack, s.x + 15, s.y, 2, s.height);
        const double most = *std::max_element(gap.begin(), gap.end());
        EXPECT_GT(*std::max_element(ticks.begin(), ticks.end()), 60.0) << "the ticks are drawn";
        EXPECT_LT(most, 20.0) << "print in the gap after the ticks";
    }
}

// The dim scale numbers (the VCO's pitch span "-12" and "+12", the bend
// range "0 - 12") stand out from the panel by at least 4.5 : 1, at 100 % and
// in the double-size picture.
TEST_F(ArtworkTest, ScaleNumbersHaveContrastOfAtLeastFourAndAHalf) {
    for (int scale : {1, 2}) {
        Image rack(path(scale == 1 ? 261 : 261 + artwork::kDoubleSizeIds));
        ASSERT_TRUE(rack.ok());
        struct Box {
            const char* what;
            int x, y, w, h;  // units
        };
        for (const Box& b :
             {Box{"-12", 93, 292, 17, 10}, Box{"+12", 140, 292, 18, 10}, Box{"0 - 12", 540, 488, 30, 9}}) {
            SCOPED_TRACE(testing::Message() << b.what << " at scale " << scale);
            EXPECT_GE(rack.printContrast(b.x * scale, b.y * scale, b.w * scale, b.h * scale), 4.5);
        }
    }
}

// The double-size pictures: twice the size of the plain ones, and taken
// back to the plain size (the mean of each 2 x 2 block) close to them.
TEST_F(ArtworkTest, DoubleSizePicturesMatchThePlainOnes) {
    for (const artwork::ImageInfo& info : artwork::imageTable()) {
        if (!info.doubleSize) continue;
        SCOPED_TRACE(info.id);
        Image plain(path(info.id)), big(path(info.id + artwork::kDoubleSizeIds));
        ASSERT_TRUE(plain.ok() && big.ok());
        ASSERT_EQ(big.width(), 2 * info.width);
        ASSERT_EQ(big.height(), 2 * info.height);
        EXPECT_EQ(big.format(), CAIRO_FORMAT_ARGB32);
        double sum = 0;
        for (int y = 0; y < info.height; ++y)
            for (int x = 0; x < info.width; ++x)
                for (int shift : {0, 8, 16, 24}) {
                    double mean = 0;
                    for (int k = 0; k < 4; ++k) mean += (big.at(2 * x + k % 2, 2 * y + k / 2) >> shift) & 0xFF;
                    sum += std::fabs(mean / 4 - ((plain.at(x, y) >> shift) & 0xFF));
                }
        EXPECT_LT(sum / (4.0 * info.width * info.height), 6.0);
    }
}
