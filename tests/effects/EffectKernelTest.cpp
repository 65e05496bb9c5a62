// The effects loop two frames at a time (and its AVX2 build) against the
// frame-by-frame loop: the same bits in the output, the lines, the rings and
// the state, for delay lengths around the pair size, write positions where a
// pair wraps round the end of a line or ring, and both halves of the sweep.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/Lanes.h"
#include "core/Simd.h"
#include "effects/EffectKernel.h"

namespace {

struct KernelRun {
    std::vector<float> in, out, line, ring;
    EffectJob job{};

    KernelRun(unsigned seed, int length, int delayWrite, int chorusWrite, float sweepX, float sweepY)
        : in(2 * kBlockFrames), out(2 * kBlockFrames), line(2 * (fx::kDelayMask + 1)), ring(4 * (fx::kChorusMask + 1)) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (float& v : in) v = u(rng);
        // Only the neighbourhood of the positions the block touches needs
        // to be non-zero; the rest of the line stays 0.
        for (int k = -8 * kBlockFrames; k < 8 * kBlockFrames; ++k)
            for (int c = 0; c < 2; ++c) {
                line[2 * ((delayWrite + k) & fx::kDelayMask) + c] = u(rng);
                line[2 * ((delayWrite - length + k) & fx::kDelayMask) + c] = u(rng);
            }
        for (int i = 0; i < 2 * (fx::kChorusMask + 1); ++i) ring[i] = ring[i + 2 * fx::kChorusMirror] = u(rng);
        job.in = in.data();
        job.out = out.data();
        job.line = line.data();
        job.ring = ring.data();
        job.dcX1[0] = u(rng), job.dcX1[1] = u(rng);
        job.dcY1[0] = u(rng), job.dcY1[1] = u(rng);
        job.sweepX = sweepX;
        job.sweepY = sweepY;
        job.delayWrite = delayWrite;
        job.chorusWrite = chorusWrite;
        job.rate = 1e-7f;
        job.length = length;
        job.feedback = 0.9f * 0.7f;
        job.delayLevel = 0.6f;
        job.chorusLevel = 0.8f;
        job.frames = kBlockFrames;
    }
};

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(EffectKernel, PairsGiveTheBitsOfFrameByFrame) {
    struct Case {
        int length, delayWrite, chorusWrite;
        float sweepX, sweepY;
    };
    const Case cases[] = {
        {6972, 100, 200, 1.0f, 0.0f},                                   // a usual block
        {0, 5000, 3000, 0.3f, 2e-4f},                                   // each position read before it is written
        {2, 1000, 4000, -0.2f, -3e-4f},                                 // the shortest paired length
        {3, fx::kDelayMask - 40, fx::kChorusMask - 7, 0.9999f, 3e-4f},  // line and ring wrap, sweep limited
        {127, fx::kDelayMask - 1, fx::kChorusMask - 1, -0.9999f, -3e-4f},
        {128, fx::kDelayMask, fx::kChorusMask, 0.5f, 0.0f},
        {fx::kDelayMask, 77, 1500, -1.0f, 0.0f},  // the longest: reads just ahead of the writes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.length << " at " << c.delayWrite << "/" << c.chorusWrite);
        KernelRun frames(c.length + 17, c.length, c.delayWrite, c.chorusWrite, c.sweepX, c.sweepY);
        fx::effectFrames(frames.job);
        auto expectSame = [&](const KernelRun& other) {
            EXPECT_TRUE(sameBits(frames.out, other.out));
            EXPECT_TRUE(sameBits(frames.line, other.line));
            EXPECT_TRUE(sameBits(frames.ring, other.ring));
            const EffectJob &a = frames.job, &b = other.job;
            EXPECT_EQ(std::memcmp(a.dcX1, b.dcX1, sizeof a.dcX1), 0);
            EXPECT_EQ(std::memcmp(a.dcY1, b.dcY1, sizeof a.dcY1), 0);
            EXPECT_EQ(std::memcmp(&a.sweepX, &b.sweepX, sizeof(float)), 0);
            EXPECT_EQ(std::memcmp(&a.sweepY, &b.sweepY, sizeof(float)), 0);
            EXPECT_EQ(a.delayWrite, b.delayWrite);
            EXPECT_EQ(a.chorusWrite, b.chorusWrite);
        };
        KernelRun pairs(c.length + 17, c.length, c.delayWrite, c.chorusWrite, c.sweepX, c.sweepY);
        fx::effectBlock(pairs.job);
        expectSame(pairs);
        // The AVX2 build of the same loops (its own way to the taps' whole
        // part), where the processor has it.
        if (useAvx2()) {
            SCOPED_TRACE("AVX2");
            KernelRun wide(c.length + 17, c.length, c.delayWrite, c.chorusWrite, c.sweepX, c.sweepY);
            effectBlockAvx2(wide.job);
            expectSame(wide);
        }
    }
}

}  // namespace
