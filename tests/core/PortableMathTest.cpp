#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/PortableMath.h"

namespace {

// Distance in units of the last place between two finite floats.
long ulps(float a, float b) {
    std::int32_t ia, ib;
    std::memcpy(&ia, &a, 4);
    std::memcpy(&ib, &b, 4);
    if (ia < 0) ia = (std::int32_t)(0x80000000u - (std::uint32_t)ia);
    if (ib < 0) ib = (std::int32_t)(0x80000000u - (std::uint32_t)ib);
    return std::labs((long)ia - (long)ib);
}

// The single-precision value nearest to the exact result, from long double.
float reference(long double v) { return (float)v; }

}  // namespace

// Over the arguments the engine uses, the results are the correctly rounded
// floats (within one unit where the exact value sits on a rounding edge).
TEST(PortableMath, MatchesCorrectlyRoundedResultsOverTheEngineRanges) {
    long worst = 0;
    int off = 0, total = 0;
    for (int i = 0; i <= 20000; ++i) {
        const float w = (float)(2.83 * i / 20000.0);  // filter angles 0 .. 0.45 * 2 pi
        worst = std::max(worst, ulps(portable::sinf(w), reference(std::sin((long double)w))));
        worst = std::max(worst, ulps(portable::cosf(w), reference(std::cos((long double)w))));
        off += portable::sinf(w) != reference(std::sin((long double)w));
        off += portable::cosf(w) != reference(std::cos((long double)w));
        const float v = (float)i / 20000.0f;  // knob values
        for (float base : {1000.0f, 10.0f, 100.0f, 2.0f}) {
            const float got = portable::powf(base, v);
            const float want = reference(std::pow((long double)base, (long double)v));
            worst = std::max(worst, ulps(got, want));
            off += got != want;
        }
        const float e = -2.0f / (0.01f + (float)i);  // envelope and glide exponents
        worst = std::max(worst, ulps(portable::powf(0.01f, e), reference(std::pow(0.01L, (long double)e))));
        total += 7;
    }
    EXPECT_LE(worst, 1);
    EXPECT_LT(off, total / 1000);
}

TEST(PortableMath, SpecialValues) {
    EXPECT_EQ(portable::exp(0.0), 1.0);
    EXPECT_EQ(portable::log(1.0), 0.0);
    EXPECT_EQ(portable::pow(2.0, 10.0), 1024.0);
    EXPECT_EQ(portable::powf(1000.0f, 0.0f), 1.0f);
    EXPECT_EQ(portable::powf(1000.0f, 1.0f), 1000.0f);
    EXPECT_EQ(portable::sin(0.0), 0.0);
    EXPECT_EQ(portable::cos(0.0), 1.0);
    EXPECT_TRUE(std::isnan(portable::sin(std::nan(""))));
    EXPECT_TRUE(std::isnan(portable::log(-1.0)));
    EXPECT_EQ(portable::exp(-1000.0), 0.0);
    EXPECT_TRUE(std::isinf(portable::exp(1000.0)));
}
