// The VCO's shortcuts against the full formula (K y^3 left out where K is 0,
// F - x reused where the form folds a triangle, no upward wrap check where
// the phase cannot leave the cycle, no pulse width where it is 0), form 0
// against its lane-by-lane definition, and the AVX2 builds of the lane
// loops against the SSE2 builds: the same bits
// for every variant of the VCO's shaped forms, including FM that wraps the
// phase both ways, more than a cycle per sample, hard sync and a NaN input.
// Each build takes its own shortcuts (the wraps as a branch where the chain
// from frame to frame sets the pace), so they must agree sample for sample.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/Lane8.h"
#include "modules/MixKernels.h"
#include "modules/VcoKernels.h"

namespace {

struct Shape {
    float f, g, h, k;
};
constexpr Shape kSine = {0.5f, 1.5f, 6.2831802f, 0.14749262f};
constexpr Shape kSquare = {0.5f, 1.5f, 100000.0f, 0.0f};
constexpr Shape kSaw = {0.0f, 2.0f, -2.0f, 0.0f};

// One block's inputs and state, and where a build writes its results.
struct ShapedRun {
    alignas(32) float sync[kLaneValues], mod2[kLaneValues], mod3[kLaneValues], out[kLaneValues];
    alignas(32) float phase[kLanes], syncLow[kLanes], width[kLanes], widthScale[kLanes], freq[kLanes];
    VcoShapedJob job{};

    ShapedRun(unsigned seed, VcoShapedVariant v, const Shape& shape) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> u(0.0f, 1.0f), s(-1.0f, 1.0f);
        for (int i = 0; i < kLaneValues; ++i) {
            sync[i] = std::sin(0.05f * (float)i + (float)seed) > 0.3f ? 1.0f : -0.5f;
            mod2[i] = s(rng);
            mod3[i] = s(rng);
        }
        if (v.fm) mod2[37 * kLanes + 3] = std::nanf("");  // one lane meets a NaN
        for (int lane = 0; lane < kLanes; ++lane) {
            phase[lane] = u(rng) * 0.999f;
            syncLow[lane] = 0.0f;
            width[lane] = v.warp ? 0.9f * u(rng) : 0.0f;
            widthScale[lane] = 1.0f / (1.0f - width[lane]);
            const float hz = 20.0f + 4000.0f * u(rng) * u(rng);
            freq[lane] = v.fm ? hz : (v.bounded ? hz / 44100.0f : 1.5f * u(rng));
        }
        job.sync = sync;
        job.mod2 = mod2;
        job.mod3 = mod3;
        job.out = out;
        job.phase = phase;
        job.syncLow = syncLow;
        job.width = width;
        job.widthScale = widthScale;
        job.increment = job.hz = freq;  // the unit of the variant
        job.a2 = 1.0f;
        job.a3 = 0.6f;
        job.invSr = 1.0f / 44100.0f;
        job.f = shape.f;
        job.g = shape.g;
        job.h = shape.h;
        job.k = shape.k;
        job.frames = kBlockFrames;
    }
};

template <std::size_t N>
bool sameBits(const float (&a)[N], const float (&b)[N]) {
    return std::memcmp(a, b, sizeof a) == 0;
}

TEST(LaneKernels, Avx2VcoShapedFormsGiveTheSse2Bits) {
    if (!useAvx2()) GTEST_SKIP() << "this processor has no AVX2";
    struct Case {
        const char* name;
        VcoShapedVariant variant;  // fm, sync, bounded, cubic, warp, fold
        Shape shape;
    };
    const Case cases[] = {
        {"bounded square", {false, false, true, false, false, true}, kSquare},
        {"bounded saw with width", {false, false, true, false, true, false}, kSaw},
        {"bounded sine", {false, false, true, true, true, true}, kSine},
        {"bounded square with sync", {false, true, true, false, true, true}, kSquare},
        {"above the rate, both ways", {false, false, false, true, true, false}, kSaw},
        {"above the rate with sync", {false, true, false, true, true, true}, kSquare},
        {"FM sine", {true, false, false, true, true, true}, kSine},
        {"FM square with sync", {true, true, false, true, true, true}, kSquare},
        {"FM saw", {true, false, false, false, true, false}, kSaw},
        {"FM square, no cubic", {true, true, false, false, true, true}, kSquare},
        {"above the rate, square", {false, false, false, false, true, true}, kSquare},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (unsigned seed = 1; seed <= 40; ++seed) {
            ShapedRun sse2(seed, c.variant, c.shape), avx2(seed, c.variant, c.shape);
            avx2.job.branchWraps = seed % 2 == 0;  // both ways of handling the wraps
            // Several blocks, so that each starts from the state the last left.
            for (int block = 0; block < 4; ++block) {
                vco::shapedFormsVariant<Lane8>(sse2.job, c.variant);
                vcoShapedFormsAvx2(avx2.job, c.variant);
                ASSERT_TRUE(sameBits(sse2.out, avx2.out)) << "seed " << seed << " block " << block;
                ASSERT_TRUE(sameBits(sse2.phase, avx2.phase)) << "seed " << seed << " block " << block;
                ASSERT_TRUE(sameBits(sse2.syncLow, avx2.syncLow)) << "seed " << seed << " block " << block;
            }
        }
    }
}

// With K = 0 the cubic step only adds a zero with the sign of y, with a
// folded form y + 0 is y, a bounded block never wraps upwards and a width of
// +0 leaves the phase as it is: every shortcut variant gives the bits of the
// full formula (unbounded, warped, cubic, unfolded), here for the loops of
// this build.
TEST(LaneKernels, VcoShortcutsGiveTheFullFormulaBits) {
    struct Case {
        const char* name;
        VcoShapedVariant variant;  // the shortcuts in use: cubic off, fold per form
        Shape shape;
    };
    const Case cases[] = {
        {"FM square with sync", {true, true, false, false, true, true}, kSquare},
        {"FM saw", {true, false, false, false, true, false}, kSaw},
        {"FM triangle", {true, false, false, false, true, true}, {0.5f, 1.5f, 4.0f, 0.0f}},
        {"above the rate, square", {false, false, false, false, true, true}, kSquare},
        {"above the rate, saw with sync", {false, true, false, false, true, false}, kSaw},
        {"bounded square", {false, false, true, false, false, true}, kSquare},
        {"bounded saw", {false, false, true, false, false, false}, kSaw},
        {"bounded sine", {false, false, true, true, false, true}, kSine},
        {"bounded triangle with width", {false, false, true, false, true, true}, {0.5f, 1.5f, 4.0f, 0.0f}},
        {"bounded square with sync", {false, true, true, false, true, true}, kSquare},
        {"bounded saw with sync", {false, true, true, false, true, false}, kSaw},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VcoShapedVariant full = c.variant;
        full.bounded = false;
        full.cubic = true;
        full.warp = true;
        full.fold = false;
        for (unsigned seed = 1; seed <= 20; ++seed) {
            ShapedRun shortcut(seed, c.variant, c.shape), reference(seed, c.variant, c.shape);
            for (int block = 0; block < 4; ++block) {
                vco::shapedFormsVariant<Lane8>(shortcut.job, c.variant);
                vco::shapedFormsVariant<Lane8>(reference.job, full);
                ASSERT_TRUE(sameBits(shortcut.out, reference.out)) << "seed " << seed << " block " << block;
                ASSERT_TRUE(sameBits(shortcut.phase, reference.phase)) << "seed " << seed << " block " << block;
            }
        }
    }
}

// VCO form 0 as it is defined, lane by lane: four random levels per cycle,
// drawn whenever the read index catches up with the write index; lane 0's
// whole block first, then lane 1's, and so on.
template <bool Fm>
void randomStepsLaneByLane(const VcoRandomJob& j) {
    Noise& noise = *j.noise;
    for (int lane = 0; lane < kLanes; ++lane) {
        float phase = j.phase[lane];
        const float w = j.width[lane], scale = j.widthScale[lane], freq = Fm ? j.hz[lane] : j.increment[lane];
        int read = j.readIndex[lane], write = j.writeIndex[lane];
        float* ring = j.ring[lane];
        float inc = freq;
        for (int n = 0; n < j.frames; ++n) {
            const int i = n * kLanes + lane;
            if constexpr (Fm) inc = (freq + freq * (j.a2 * j.mod2[i] + j.a3 * j.mod3[i]) * vco::kFmDepth) * j.invSr;
            phase = phase + inc;
            int wraps = 0;
            while (phase >= 1.0f && wraps < vco::kMaxWraps) {
                phase -= 1.0f;
                read = (read + 4) & 15;
                if (read == write) {
                    for (int k = 0; k < 4; ++k) ring[write + k] = noise.next();
                    write = (write + 4) & 15;
                }
                ++wraps;
            }
            while (phase < 0.0f && wraps < vco::kMaxWraps) {
                phase += 1.0f;
                read = (read + 12) & 15;
                ++wraps;
            }
            if (!(phase >= 0.0f && phase <= 1.0f)) phase = 0.0f;
            const float h = phase >= w ? (phase - w) * scale : 0.0f;
            const float level = ring[((int)(4.0f * h) + read) & 15];
            j.out[i] = level > -1.0f ? (level < 1.0f ? level : 1.0f) : -1.0f;
        }
        j.phase[lane] = phase;
        j.readIndex[lane] = read;
        j.writeIndex[lane] = write;
    }
}

// One block of form 0: inputs, state and the generator.
struct RandomRun {
    alignas(32) float mod2[kLaneValues], mod3[kLaneValues], out[kLaneValues];
    alignas(32) float phase[kLanes], width[kLanes], widthScale[kLanes], freq[kLanes];
    alignas(32) int readIndex[kLanes], writeIndex[kLanes];
    float ring[kLanes][16] = {};
    Noise noise;
    VcoRandomJob job{};

    // The lanes' pitches from lo to hi Hz; fm: depth of Mod 2 (0: FM off);
    // warp: pulse widths.
    RandomRun(unsigned seed, float lo, float hi, float fm, bool warp) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> u(0.0f, 1.0f), s(-1.0f, 1.0f);
        for (int i = 0; i < kLaneValues; ++i) {
            mod2[i] = s(rng);
            mod3[i] = s(rng);
        }
        if (fm != 0.0f) mod3[51 * kLanes + 6] = std::nanf("");  // one lane meets a NaN
        for (int lane = 0; lane < kLanes; ++lane) {
            phase[lane] = u(rng) * 0.999f;
            width[lane] = warp ? 0.9f * u(rng) : 0.0f;
            widthScale[lane] = 1.0f / (1.0f - width[lane]);
            const float hz = lo + (hi - lo) * u(rng);
            freq[lane] = fm != 0.0f ? hz : hz / 44100.0f;
            readIndex[lane] = 0;
            writeIndex[lane] = 4;
        }
        for (unsigned k = 0; k < seed; ++k) noise.nextWord();
        job.mod2 = mod2;
        job.mod3 = mod3;
        job.out = out;
        job.phase = phase;
        job.readIndex = readIndex;
        job.writeIndex = writeIndex;
        job.ring = ring;
        job.width = width;
        job.widthScale = widthScale;
        job.increment = job.hz = freq;
        job.a2 = fm;
        job.a3 = 0.3f;
        job.invSr = 1.0f / 44100.0f;
        job.noise = &noise;
        job.frames = kBlockFrames;
    }
};

// Form 0 in both builds gives the lane-by-lane definition's samples, state
// and generator, also for blocks with hundreds of draws per lane.
TEST(LaneKernels, VcoRandomStepsGiveTheLaneByLaneBits) {
    struct Case {
        const char* name;
        float lo, hi, fm;  // pitch range in Hz, Mod 2 depth (0: FM off)
        bool width;
    };
    const Case cases[] = {
        {"low pitches", 8.0f, 200.0f, 0.0f, false},
        {"high pitches with width", 2000.0f, 8400.0f, 0.0f, true},
        {"FM both ways", 50.0f, 4000.0f, 1.0f, false},
        {"FM, many cycles per sample", 8000.0f, 8400.0f, 3.0f, true},
        {"FM beyond the wrap bound", 8000.0f, 8400.0f, 400.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (unsigned seed = 1; seed <= 20; ++seed) {
            RandomRun reference(seed, c.lo, c.hi, c.fm, c.width), sse2(seed, c.lo, c.hi, c.fm, c.width),
                avx2(seed, c.lo, c.hi, c.fm, c.width);
            const bool fm = c.fm != 0.0f;
            for (int block = 0; block < 4; ++block) {
                if (fm) {
                    randomStepsLaneByLane<true>(reference.job);
                    vco::randomSteps<Lane8, true>(sse2.job);
                } else {
                    randomStepsLaneByLane<false>(reference.job);
                    vco::randomSteps<Lane8, false>(sse2.job);
                }
                for (RandomRun* run : {&sse2, &avx2}) {
                    if (run == &avx2) {
                        if (!useAvx2()) break;
                        vcoRandomStepsAvx2(avx2.job, fm);
                    }
                    ASSERT_TRUE(sameBits(reference.out, run->out)) << "seed " << seed << " block " << block;
                    ASSERT_TRUE(sameBits(reference.phase, run->phase)) << "seed " << seed << " block " << block;
                    ASSERT_EQ(0, std::memcmp(reference.ring, run->ring, sizeof reference.ring));
                    ASSERT_EQ(0, std::memcmp(reference.writeIndex, run->writeIndex, sizeof reference.writeIndex));
                    ASSERT_EQ(0, std::memcmp(reference.readIndex, run->readIndex, sizeof reference.readIndex));
                    ASSERT_EQ(0, std::memcmp(&reference.noise, &run->noise, sizeof reference.noise));
                }
            }
        }
    }
}

// The output mixer, both builds: each side is (s1 g1 + s2 g2) + s3 g3 of
// the inputs' lane sums 0 + lane 0 + ... + lane 7 (poly) or of their lane 0
// (mono), a dead input giving +0.
TEST(LaneKernels, MixerGivesTheSumsInLaneOrder) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    alignas(32) static float inputs[3][kLaneValues];
    alignas(32) static float out[2 * kBlockFrames];
    for (auto& input : inputs)
        for (float& v : input) v = u(rng) * u(rng);
    inputs[0][5 * kLanes + 2] = -0.0f;
    inputs[2][7 * kLanes] = -0.0f;                                                   // a -0 in lane 0
    for (int lane = 0; lane < kLanes; ++lane) inputs[1][9 * kLanes + lane] = -0.0f;  // a sum of -0s
    struct Build {
        const char* name;
        void (*run)(const MixJob&);
    };
    std::vector<Build> builds = {{"SSE2", [](const MixJob& j) { mixer::mixVariant<Lane8>(j); }}};
    if (useAvx2()) builds.push_back({"AVX2", mixAvx2});
    const bool liveCases[][3] = {{true, false, false}, {true, true, true}, {false, true, true}};
    for (const Build& build : builds)
        for (bool mono : {false, true})
            for (const auto& live : liveCases) {
                SCOPED_TRACE(std::string(build.name) + (mono ? " mono" : " poly"));
                MixJob job;
                for (int k = 0; k < 3; ++k) job.in[k] = live[k] ? inputs[k] : nullptr;
                const float gains[6] = {0.8f, 0.2f, 0.35f, 1.3f, 0.0f, 2.0f};
                for (int k = 0; k < 6; ++k) job.gains[k] = gains[k];
                job.out = out;
                job.frames = kBlockFrames;
                job.mono = mono;
                std::fill(std::begin(out), std::end(out), 9.0f);
                build.run(job);
                for (int n = 0; n < kBlockFrames; ++n) {
                    float sum[3];
                    for (int k = 0; k < 3; ++k) {
                        sum[k] = 0.0f;
                        if (live[k] && mono) sum[k] = inputs[k][n * kLanes];
                        if (live[k] && !mono)
                            for (int lane = 0; lane < kLanes; ++lane) sum[k] = sum[k] + inputs[k][n * kLanes + lane];
                    }
                    const float left = (sum[0] * gains[0] + sum[1] * gains[2]) + sum[2] * gains[4];
                    const float right = (sum[0] * gains[1] + sum[1] * gains[3]) + sum[2] * gains[5];
                    ASSERT_EQ(std::memcmp(&out[2 * n], &left, sizeof left), 0) << "frame " << n;
                    ASSERT_EQ(std::memcmp(&out[2 * n + 1], &right, sizeof right), 0) << "frame " << n;
                }
            }
}

}  // namespace
