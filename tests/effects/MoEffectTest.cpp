// Effects section: DC blocking, the feedback delay, the chorus taps and the
// readouts, driven through the registry as the instance drives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "effects/MoEffect.h"
#include "support/Readout.h"

namespace {

struct EffectRig {
    EngineTime time;
    ModuleList list{nullptr};
    ParameterRegistry registry;
    std::unique_ptr<MoEffect> fx;
    StereoBuffer input;

    explicit EffectRig(int sampleRate = 44100) {
        time.setSampleRate(sampleRate);
        fx = std::make_unique<MoEffect>(time, list);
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

TEST(MoEffect, JoinsTheListAndWritesTheFiveReadouts) {
    EffectRig rig;
    ASSERT_EQ(rig.list.count(), 1);
    EXPECT_EQ(rig.list.module(0), rig.fx.get());
    EXPECT_EQ(rig.fx->attach(), 0);
    rig.set(kDelayTime, 0.254f);
    rig.set(kChorusRate, 1.0f);
    rig.registry[kDelayFdbk].value = 0.0f;  // no notification yet: the next change of any parameter rewrites it
    rig.set(kMasterVol, 0.3f);
    EXPECT_EQ(text(rig.fx->delayTime), "25 %");
    EXPECT_EQ(text(rig.fx->chorusRate), "100 %");
    EXPECT_EQ(text(rig.fx->delayFdbk), "0 %");
    EXPECT_EQ(text(rig.fx->delayLev), "0 %");    // default
    EXPECT_EQ(text(rig.fx->chorusLev), "0 %");   // default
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
    const Case cases[] = {
        {44100, 0.5f, 6972, 1.0f, 0.9f},  {44100, 0.0f, 2205, 1.0f, 0.9f},  {44100, 1.0f, 22050, 1.0f, 0.9f},
        {48000, 0.5f, 7589, 1.0f, 0.9f},  {44100, 0.5f, 6972, 0.5f, 0.45f},
    };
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
    // A very slow sweep after its restart: 10000 samples later the taps sit
    // between whole samples and move by far less than one sample over the
    // test, so a click shows up split over two neighbours on each side, with
    // the left fraction at the nearer and the right one at the farther sample.
    EffectRig rig;
    rig.set(kChorusLev, 1.0f);
    rig.set(kChorusRate, 0.001f);
    rig.run(78 * kBlockFrames, [](int) { return 0.0f; });
    const std::vector<float> out = rig.run(2048, impulse);
    const float l1400 = out[2 * 1400], l1401 = out[2 * 1401];
    const float r1599 = out[2 * 1599 + 1], r1600 = out[2 * 1600 + 1];
    EXPECT_GT(l1400, 0.05f);
    EXPECT_GT(l1401, 0.05f);
    EXPECT_NEAR(l1400 + l1401, 1.0f, 1e-3f);
    EXPECT_NEAR(r1599 + r1600, 1.0f, 1e-3f);
    EXPECT_NEAR(r1600, l1400, 0.05f);
    for (int n : {1398, 1399, 1402, 1403}) EXPECT_LT(std::fabs(out[2 * n]), 1e-3f) << n;
    for (int n : {1597, 1598, 1601, 1602}) EXPECT_LT(std::fabs(out[2 * n + 1]), 1e-3f) << n;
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
