// Effects section: DC blocking, the feedback delay, the chorus taps and the
// readouts, driven through the registry as the instance drives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <vector>

#include "effects/MoEffect.h"
#include "engine/Parameters.h"
#include "support/Readout.h"

namespace {

struct EffectRig {
    EngineTime time;
    ParameterRegistry registry;
    std::unique_ptr<MoEffect> fx;
    StereoBuffer input;

    explicit EffectRig(int sampleRate = 44100) {
        time.setSampleRate(sampleRate);
        fx = std::make_unique<MoEffect>(time);
        fx->bindControls(registry);
        fx->setInput(&input);
    }
    void set(int index, float v) {
        registry[index].value = v;
        fx->parameterChanged(index, v);
    }
    // Runs `frames` frames (whole blocks) with `source(n)` as the input of
    // frame n on both channels, scaled by gainL and gainR; returns the
    // output, left and right interleaved.
    template <class F>
    std::vector<float> run(int frames, F source, float gainL = 1.0f, float gainR = 1.0f) {
        std::vector<float> out;
        for (int start = 0; start < frames; start += kBlockFrames) {
            for (int i = 0; i < kBlockFrames; ++i) {
                const float s = source(start + i);
                input.left(i) = gainL * s;
                input.right(i) = gainR * s;
            }
            fx->process(kBlockFrames);
            out.insert(out.end(), fx->output().v, fx->output().v + 2 * kBlockFrames);
        }
        return out;
    }
};

auto impulse = [](int n) { return n == 0 ? 1.0f : 0.0f; };

TEST(MoEffect, WritesTheFiveReadouts) {
    EffectRig rig;
    EXPECT_EQ(rig.fx->attach(), 0);
    rig.set(kDelayTime, 0.254f);
    rig.set(kChorusRate, 1.0f);
    rig.set(kDelayFdbk, 0.5f);
    rig.set(kDelayLev, 0.0f);
    rig.set(kChorusLev, 0.126f);
    EXPECT_EQ(text(rig.fx->delayTime), "25 %");
    EXPECT_EQ(text(rig.fx->chorusRate), "100 %");
    EXPECT_EQ(text(rig.fx->delayFdbk), "50 %");
    EXPECT_EQ(text(rig.fx->delayLev), "0 %");
    EXPECT_EQ(text(rig.fx->chorusLev), "13 %");
    // A readout follows its own control: the change of another parameter
    // leaves it, its own change rewrites it.
    rig.registry[kDelayFdbk].value = 0.0f;
    rig.set(kMasterVol, 0.3f);
    rig.set(kDelayTime, 0.75f);
    EXPECT_EQ(text(rig.fx->delayFdbk), "50 %");
    EXPECT_EQ(text(rig.fx->delayTime), "75 %");
    rig.set(kDelayFdbk, 0.0f);
    EXPECT_EQ(text(rig.fx->delayFdbk), "0 %");
    EXPECT_EQ(rig.registry[kDelayLev].readout, &rig.fx->delayLev.text);
}

TEST(MoEffect, LevelsZeroGiveTheDcBlockedInput) {
    EffectRig rig;
    rig.set(kDelayFdbk, 1.0f);  // feedback still runs into the line
    rig.set(kDelayTime, 0.0f);
    ASSERT_EQ(rig.registry[kDelayLev].value.load(), 0.0f);
    ASSERT_EQ(rig.registry[kChorusLev].value.load(), 0.0f);
    DcBlocker refL, refR;
    const int frames = 40 * kBlockFrames;
    auto wobble = [](int n) { return 0.3f + 0.5f * std::sin(0.01f * (float)n) + ((n * 7919) % 13 == 0 ? 0.2f : 0.0f); };
    const std::vector<float> out = rig.run(frames, wobble, 1.0f, -0.5f);
    for (int n = 0; n < frames; ++n) {
        ASSERT_EQ(out[2 * n], refL.step(wobble(n))) << n;
        ASSERT_EQ(out[2 * n + 1], refR.step(-0.5f * wobble(n))) << n;
    }
}

TEST(MoEffect, ConstantInputDecaysWithTheBlockerTimeConstant) {
    EffectRig rig;
    const std::vector<float> out = rig.run(100 * kBlockFrames, [](int) { return 1.0f; });
    EXPECT_EQ(out[0], 1.0f);
    // 1 / (1 - R) = 4410 samples: down to 1/e there.
    EXPECT_NEAR(out[2 * 4410], std::exp(-1.0f), 0.002f);
    EXPECT_NEAR(out[2 * 1000], std::pow(DcBlocker::R, 1000.0f), 1e-4f);
    EXPECT_LT(out[2 * 12000 + 1], 0.07f);
    EXPECT_GT(out[2 * 12000 + 1], 0.0f);
}

TEST(MoEffect, EchoAfterTheDelayLengthDecayingByTheFeedback) {
    struct Case {
        int sampleRate;
        float time;
        int length;
        float feedback;  // DelayFdbk
        float decay;     // per pass
    };
    // clang-format off
    const Case cases[] = {
        {44100, 0.5f, 6972, 1.0f, 0.9f},  {44100, 0.0f, 2205, 1.0f, 0.9f},  {44100, 1.0f, 22050, 1.0f, 0.9f},
        {48000, 0.5f, 7589, 1.0f, 0.9f},  {44100, 0.5f, 6972, 0.5f, 0.45f},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sampleRate << " Hz, DelayTime " << c.time << ", DelayFdbk " << c.feedback);
        EffectRig rig(c.sampleRate);
        rig.set(kDelayTime, c.time);
        rig.set(kDelayLev, 1.0f);
        rig.set(kDelayFdbk, c.feedback);
        const int echoes = 12;
        const std::vector<float> out = rig.run((echoes + 1) * c.length + kBlockFrames, impulse, 1.0f, -0.5f);
        // Nothing but the blocker's small tail between the dry impulse and the first echo.
        for (int n = 1; n < c.length; ++n) ASSERT_LT(std::fabs(out[2 * n]), 1e-3f) << n;
        float previous = 1.0f;
        for (int k = 1; k <= echoes; ++k) {
            const int n = k * c.length;
            const float left = out[2 * n], right = out[2 * n + 1];
            EXPECT_NEAR(left, std::pow(c.decay, (float)(k - 1)), 2e-3f) << "echo " << k;
            EXPECT_NEAR(right, -0.5f * left, 1e-3f) << "echo " << k;
            EXPECT_LT(std::fabs(out[2 * (n - 1)]), 1e-3f) << "echo " << k << " early";
            EXPECT_LT(left, previous);
            previous = left;
        }
    }
}

TEST(MoEffect, FrozenChorusTapsAfterTheRateRestart) {
    EffectRig rig;
    rig.set(kChorusLev, 1.0f);
    rig.set(kChorusRate, 1.0f);
    rig.run(78 * kBlockFrames, [](int) { return 0.0f; });  // half a sweep: x is near -1
    rig.set(kChorusRate, 0.0f);                            // restarts at x = 1 and stays there
    const std::vector<float> out = rig.run(2000, impulse, 1.0f, 0.5f);
    EXPECT_EQ(out[0], 1.0f);  // dry
    for (int n = 1; n < 2000; ++n) {
        const float expectL = n == 1400 ? 1.0f : 0.0f;
        const float expectR = n == 1600 ? 0.5f : 0.0f;
        ASSERT_NEAR(out[2 * n], expectL, 1e-3f) << n;
        ASSERT_NEAR(out[2 * n + 1], expectR, 1e-3f) << n;
    }
}

TEST(MoEffect, ChorusTapsInterpolateBetweenNeighbouringSamples) {
    // A very slow sweep: the taps sit between whole samples and move by far
    // less than one sample over the test, so a click shows up split over two
    // neighbours on each side, in shares of 0..1 that add up to 1. 78
    // blocks after the restart x is just below 1 (100 x = 99.5: the left tap
    // 1400.5 samples behind, the right one 1599.5); nearly half a sweep
    // later it is just above -1 (100 x = -99.5: left 1599.5, right 1400.5),
    // where the tap must still read between its two neighbours and not
    // reach past one of them.
    const struct {
        const char* half;
        int blocks;       // blocks rendered after the restart
        int left, right;  // the nearer of the two samples each tap reads
    } cases[] = {{"x near 1", 78, 1400, 1599}, {"x near -1", 2376, 1599, 1400}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.half);
        EffectRig rig;
        rig.set(kChorusLev, 1.0f);
        rig.set(kChorusRate, 0.001f);
        rig.run(c.blocks * kBlockFrames, [](int) { return 0.0f; });
        const std::vector<float> out = rig.run(2048, impulse);
        const float l0 = out[2 * c.left], l1 = out[2 * (c.left + 1)];
        const float r0 = out[2 * c.right + 1], r1 = out[2 * (c.right + 1) + 1];
        for (float share : {l0, l1, r0, r1}) {
            EXPECT_GT(share, 0.05f);
            EXPECT_LE(share, 1.0f);
        }
        EXPECT_NEAR(l0 + l1, 1.0f, 1e-3f);
        EXPECT_NEAR(r0 + r1, 1.0f, 1e-3f);
        for (int n : {c.left - 2, c.left - 1, c.left + 2, c.left + 3}) EXPECT_LT(std::fabs(out[2 * n]), 1e-3f) << n;
        for (int n : {c.right - 2, c.right - 1, c.right + 2, c.right + 3})
            EXPECT_LT(std::fabs(out[2 * n + 1]), 1e-3f) << n;
    }
}

// What the chorus adds between the harmonics of a steady tone, in the two
// halves of its sweep (x > 0: the left tap nearer than 1500 samples, x < 0:
// farther): the linear interpolation leaves the same small residue in both.
// An interpolation that reaches past its two samples in one half shows there
// as crackle. A band-limited triangle at C6 and saw at C5, chorus level 0.8,
// rate 0.04 (a sweep of 2.25 s); each 8192-frame window that lies in one
// half (|x| > 0.3 throughout) gives the energy more than 40 Hz + 0.7 % (the
// sweep's largest pitch shift) away from every harmonic, relative to all of
// it, left and right together. The figures of each half, in dB, are
// recorded as test properties (--gtest_output=xml).
TEST(MoEffect, ChorusAddsTheSameResidueInBothHalvesOfItsSweep) {
    constexpr int kWindow = 8192;
    constexpr double kRate = 44100.0;
    struct Tone {
        const char* name;
        double f0;
        bool odd;  // odd harmonics only, falling as 1 / n^2 (triangle); else all as 1 / n (saw)
    } tones[] = {{"triangle C6", 1046.502, true}, {"saw C5", 523.251, false}};
    // Hann window and an in-place radix-2 transform.
    std::vector<double> hann(kWindow);
    for (int i = 0; i < kWindow; ++i) hann[(size_t)i] = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / kWindow);
    auto fft = [](std::vector<std::complex<double>>& a) {
        const size_t n = a.size();
        for (size_t i = 1, j = 0; i < n; ++i) {
            size_t bit = n >> 1;
            for (; j & bit; bit >>= 1) j ^= bit;
            j ^= bit;
            if (i < j) std::swap(a[i], a[j]);
        }
        for (size_t len = 2; len <= n; len <<= 1) {
            const std::complex<double> w = std::polar(1.0, -2.0 * M_PI / (double)len);
            for (size_t i = 0; i < n; i += len) {
                std::complex<double> wk = 1.0;
                for (size_t k = 0; k < len / 2; ++k, wk *= w) {
                    const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wk;
                    a[i + k] = u + v;
                    a[i + k + len / 2] = u - v;
                }
            }
        }
    };
    for (const Tone& tone : tones) {
        SCOPED_TRACE(tone.name);
        std::vector<double> amplitude;
        for (int n = 1; n * tone.f0 < 20000.0; ++n) {
            if (tone.odd && n % 2 == 0) {
                amplitude.push_back(0.0);
                continue;
            }
            amplitude.push_back(tone.odd ? ((n / 2) % 2 ? -1.0 : 1.0) / ((double)n * n) * 0.8 : 0.5 / n);
        }
        auto source = [&](int frame) {
            double v = 0;
            for (size_t k = 0; k < amplitude.size(); ++k)
                if (amplitude[k] != 0.0)
                    v += amplitude[k] * std::sin(2.0 * M_PI * tone.f0 * (double)(k + 1) * frame / kRate);
            return (float)v;
        };
        EffectRig rig;
        rig.set(kChorusLev, 0.8f);
        rig.set(kChorusRate, 0.04f);
        const int frames = 3 * 99328;  // three sweeps
        const std::vector<float> out = rig.run(frames, source);
        // The sweep as the effect steps it, restarted at x = 1 with the first block.
        std::vector<float> sweep((size_t)frames);
        float x = 1.0f, y = 0.0f;
        const float b = 0.04f * 1e-7f;
        for (int n = 0; n < frames; ++n) {
            x = std::min(1.0f, std::max(-1.0f, y + x));
            y = y - b * x;
            sweep[(size_t)n] = x;
        }
        double residue[2] = {0, 0};  // x > 0, x < 0: summed ratios
        int windows[2] = {0, 0};
        for (int start = 4096; start + kWindow <= frames; start += kWindow / 2) {
            const auto [lo, hi] = std::minmax_element(sweep.begin() + start, sweep.begin() + start + kWindow);
            const int half = *lo > 0.3f ? 0 : (*hi < -0.3f ? 1 : -1);
            if (half < 0) continue;
            double between = 0, total = 0;
            for (int channel = 0; channel < 2; ++channel) {
                std::vector<std::complex<double>> a(kWindow);
                for (int i = 0; i < kWindow; ++i)
                    a[(size_t)i] = hann[(size_t)i] * out[2 * (size_t)(start + i) + (size_t)channel];
                fft(a);
                for (int k = 1; k < kWindow / 2; ++k) {
                    const double f = k * kRate / kWindow;
                    if (f > 20000.0) break;
                    const double e = std::norm(a[(size_t)k]);
                    const double h = std::max(1.0, std::round(f / tone.f0)) * tone.f0;
                    total += e;
                    if (std::fabs(f - h) > 40.0 + 0.007 * h) between += e;
                }
            }
            residue[half] += between / total;
            ++windows[half];
        }
        ASSERT_GE(windows[0], 4);
        ASSERT_GE(windows[1], 4);
        const double positive = 10.0 * std::log10(residue[0] / windows[0]);
        const double negative = 10.0 * std::log10(residue[1] / windows[1]);
        testing::Test::RecordProperty(std::string(tone.name) + " x>0 dB", std::to_string(positive));
        testing::Test::RecordProperty(std::string(tone.name) + " x<0 dB", std::to_string(negative));
        EXPECT_LT(positive, -30.0);
        EXPECT_NEAR(negative, positive, 1.0);
    }
}

TEST(MoEffect, MovingChorusSweepsBothTapsInOppositeDirections) {
    EffectRig rig;
    rig.set(kChorusLev, 1.0f);
    rig.set(kChorusRate, 1.0f);  // restarts at x = 1 in the next block
    // A click every 4096 samples; the left tap finds it 1500 - 100 x samples
    // later, the right one 1500 + 100 x, with x = cos(sqrt(b) n): 2.22 Hz at
    // 44.1 kHz, about 2.5 sweeps over the test.
    const int period = 4096, clicks = 12;
    const std::vector<float> out = rig.run(period * clicks, [](int n) { return n % 4096 == 0 ? 1.0f : 0.0f; });
    const double omega = std::sqrt(1e-7);
    for (int c = 0; c + 1 < clicks; ++c) {
        int bestL = 1300, bestR = 1300;
        for (int d = 1300; d <= 1700; ++d) {
            const int n = c * period + d;
            if (out[2 * n] > out[2 * (c * period + bestL)]) bestL = d;
            if (out[2 * n + 1] > out[2 * (c * period + bestR) + 1]) bestR = d;
        }
        EXPECT_NEAR(bestL, 1500.0 - 100.0 * std::cos(omega * (c * period + bestL)), 2.0) << "click " << c;
        EXPECT_NEAR(bestR, 1500.0 + 100.0 * std::cos(omega * (c * period + bestR)), 2.0) << "click " << c;
    }
}

}  // namespace
