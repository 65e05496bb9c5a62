// The lane types: every operation of the AVX2 type gives the bits of the
// SSE2 type on the same inputs (NaN, infinities, signed zeros and
// subnormals among them), and the data movements and conversions give what
// their one-lane definitions say.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "core/Lane8.h"
#include "core/Simd.h"
#include "core/LaneOps.h"

void laneOpsAvx2(const void* in, void* out);

namespace {

using laneops::Inputs;
using laneops::Rows;

bool sameBits(float x, float y) { return std::memcmp(&x, &y, sizeof x) == 0; }

Inputs makeInputs(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    Inputs in;
    for (float& x : in.a) x = u(rng);
    for (float& x : in.b) x = u(rng);
    for (float& x : in.ring) x = u(rng);
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              -0.0f,
                              0.0f,
                              std::numeric_limits<float>::denorm_min(),
                              1.0f,
                              0.5f};
    // Lanes 0-7 of frame 0 meet the specials, in a different lane of a and b
    // each seed; one lane keeps a equal to b.
    for (int k = 0; k < 8; ++k) {
        in.a[(k + seed) % 8] = specials[k];
        in.b[(3 * k + seed) % 8] = specials[k];
    }
    in.b[(seed + 5) % 8] = in.a[(seed + 5) % 8];
    for (int v = 0; v < 8; ++v) {
        in.i[v] = (int)(rng() % 16);
        in.j[v] = v % 3 == 0 ? in.i[v] : (int)(rng() % 16) - 4;
    }
    return in;
}

TEST(LaneTypes, Avx2OperationsGiveTheSse2Bits) {
    if (!useAvx2()) GTEST_SKIP() << "the AVX2 loops do not run here";
    for (unsigned seed = 0; seed < 24; ++seed) {
        const Inputs in = makeInputs(seed);
        Rows sse2, avx2;
        laneops::run<Lane8>(in, sse2);
        laneOpsAvx2(&in, &avx2);
        for (int r = 0; r < laneops::kRows; ++r)
            for (int k = 0; k < laneops::kRow; ++k)
                ASSERT_TRUE(sameBits(sse2.v[r][k], avx2.v[r][k])) << "seed " << seed << " row " << r << " value " << k;
    }
}

// The movements and conversions against their definitions, one lane at a
// time: what a frame loop relies on.
TEST(LaneTypes, MovementsAndConversionsFollowTheirDefinitions) {
    const Inputs in = makeInputs(3);
    const Lane8 a = Lane8::load(in.a), b = Lane8::load(in.b);
    alignas(16) float t[16], u[16];
    Lane8::loadStrided8(in.a).store(t);
    for (int f = 0; f < 8; ++f) EXPECT_TRUE(sameBits(t[f], in.a[8 * f])) << "one lane of eight frames, " << f;
    Lane8::rowSums8(in.a).store(t);
    for (int f = 0; f < 8; ++f) {
        float sum = 0.0f;
        for (int v = 0; v < 8; ++v) sum = sum + in.a[8 * f + v];
        EXPECT_TRUE(sameBits(t[f], sum)) << "lane sum of frame " << f;
    }
    Lane8::storeInterleaved(t, a, b);
    for (int v = 0; v < 8; ++v) {
        EXPECT_TRUE(sameBits(t[2 * v], in.a[v]) && sameBits(t[2 * v + 1], in.b[v])) << "interleaved " << v;
    }
    Lane8 even, odd;
    Lane8::deinterleave(a, b, even, odd);
    even.store(t);
    odd.store(u);
    for (int k = 0; k < 8; ++k) {
        const float* pair = k < 4 ? in.a + 2 * k : in.b + 2 * (k - 4);
        EXPECT_TRUE(sameBits(t[k], pair[0]) && sameBits(u[k], pair[1])) << "deinterleaved " << k;
    }
    mulViaDouble(a, 6.28318).store(t);
    for (int v = 0; v < 8; ++v) EXPECT_TRUE(sameBits(t[v], (float)((double)in.a[v] * 6.28318))) << "lane " << v;
    const Lane8 big = a * Lane8(1000.0f);
    toFloat(truncate(big)).store(t);
    alignas(16) float scaled[8];
    big.store(scaled);
    for (int v = 0; v < 8; ++v) {
        if (!std::isfinite(scaled[v])) continue;  // out of range: the integer indefinite
        EXPECT_TRUE(sameBits(t[v], (float)(int)scaled[v])) << "lane " << v;
    }
    EXPECT_TRUE(sameBits(a, Lane8::load(in.a)));
    EXPECT_FALSE(sameBits(Lane8(0.0f), Lane8(-0.0f)));  // the bits, not the values
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(sameBits(Lane8(nan), Lane8(nan)));
}

// The stereo pair of the effects loop: one frame in the low two elements,
// two frames in all four.
TEST(LaneTypes, StereoPairHoldsOneOrTwoFrames) {
    alignas(16) float mem[6] = {1.5f, -2.0f, 0.25f, 8.0f, 0.0f, 0.0f};
    const StereoPair one = StereoPair::load(mem), two = StereoPair::load2(mem);
    EXPECT_EQ(one.left(), 1.5f);
    EXPECT_EQ(one.right(), -2.0f);
    EXPECT_EQ(two.second().left(), 0.25f);
    EXPECT_EQ(two.second().right(), 8.0f);
    const StereoPair joined = join(StereoPair(3.0f, 4.0f), StereoPair(5.0f, 6.0f));
    float out[4];
    joined.store2(out);
    EXPECT_EQ(out[0], 3.0f);
    EXPECT_EQ(out[1], 4.0f);
    EXPECT_EQ(out[2], 5.0f);
    EXPECT_EQ(out[3], 6.0f);
    const StereoPair scaled = two * StereoPair::frames(2.0f, -1.0f) + StereoPair(0.5f);
    scaled.store2(out);
    EXPECT_EQ(out[0], 3.5f);
    EXPECT_EQ(out[1], -3.5f);
    EXPECT_EQ(out[2], 0.25f);
    EXPECT_EQ(out[3], -7.5f);
    (two - one).store(mem + 4);  // one frame: the two floats after it stay
    EXPECT_EQ(mem[4], 0.0f);
    EXPECT_EQ(mem[5], 0.0f);
    EXPECT_EQ(mem[2], 0.25f);
}

// Sixteen characters of text at a time: where a character occurs.
TEST(LaneTypes, BytesFindCharacters) {
    const char text[17] = "ab=cd\0ef=gh=ijkl";
    const Bytes16 v = Bytes16::loadu(text);
    EXPECT_EQ(v.where('='), (1u << 2) | (1u << 8) | (1u << 11));
    EXPECT_EQ(v.where(0), 1u << 5);
    EXPECT_EQ(v.where('z'), 0u);
    char copy[16];
    v.storeu(copy);
    EXPECT_EQ(std::memcmp(copy, text, 16), 0);
}

}  // namespace
