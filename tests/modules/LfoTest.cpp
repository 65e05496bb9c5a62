// LFO module: free and tempo-synced rates measured from the output, the six
// waveforms at known phases, triggers, the random form's draws and the lamp.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "modular/ModuleSlot.h"
#include "support/SlotRig.h"

namespace {

constexpr float kSine = 0.25f, kTriangle = 0.4f, kSquare = 0.55f, kFalling = 0.7f, kRising = 0.9f;  // Form switch
constexpr float kQuarterNote = 0.35f;                                                               // "1/4"

// Output k of block-constant LFO output: checks that every frame and lane
// holds the same value and returns it.
float blockValue(const SlotRig& rig, int k) {
    const float v = rig.out(k, 0, 0);
    for (int i = 0; i < kLaneValues; ++i)
        if (rig.out(k)[i] != v) {
            ADD_FAILURE() << "output " << k << " not constant at element " << i;
            break;
        }
    return v;
}

// Cycles per second of LFO 1 as a rising saw, from the wraps over `blocks`.
double measuredHz(SlotRig& rig, int blocks) {
    float previous = 0.0f;
    int wraps = 0, first = -1, last = -1;
    for (int n = 0; n < blocks; ++n) {
        rig.process();
        const float w = rig.out(2, 0, 0);
        if (n > 0 && w < previous) {
            if (first < 0) first = n;
            last = n;
            ++wraps;
        }
        previous = w;
    }
    if (wraps < 2) return 0.0;
    return (double)(wraps - 1) * rig.time.blocksPerSecond.load() / (double)(last - first);
}

TEST(LfoModule, FreeRateReadoutAndMeasuredFrequency) {
    struct Case {
        float knob;
        int sampleRate;
        const char* readout;
        double hz;
        int blocks;
    };
    const Case cases[] = {
        {0.0f, 44100, "0.10 Hz", 0.1, 40000},
        {0.5f, 44100, "3.16 Hz", 3.16227766, 4000},
        {0.5f, 96000, "3.16 Hz", 3.16227766, 8000},
        {1.0f, 44100, "100.00 Hz", 100.0, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.readout);
        SlotRig rig(kLfo, c.sampleRate);
        rig.sw(1, kRising);
        rig.knb(1, c.knob);
        EXPECT_EQ(text(rig->knb[0]), c.readout);
        EXPECT_NEAR(measuredHz(rig, c.blocks), c.hz, c.hz * 0.005);
    }
}

TEST(LfoModule, SyncedRateFollowsTheDivisionAndTheHostTempo) {
    SlotRig rig(kLfo);
    rig.sw(1, kRising);
    rig.sw(3, 1.0f);
    rig.knb(1, kQuarterNote);
    EXPECT_EQ(text(rig->knb[0]), "1/4");
    // 120 beats per minute (the rig's start value): one cycle per beat.
    EXPECT_NEAR(measuredHz(rig, 3000), 2.0, 0.01);
    // The host doubles the tempo; no parameter changes.
    rig.time.beatsPerBlock = 4.0f / rig.time.blocksPerSecond.load();
    EXPECT_NEAR(measuredHz(rig, 3000), 4.0, 0.02);

    const std::pair<float, const char*> divisions[] = {
        {0.0f, "1/1"},   {0.15f, "1/2"},  {0.25f, "1/3"},  {0.45f, "1/6"},  {0.55f, "1/8"},
        {0.65f, "1/12"}, {0.75f, "1/16"}, {0.85f, "1/24"}, {0.95f, "1/32"}, {1.0f, "1/32"},
    };
    for (auto [knob, name] : divisions) {
        rig.knb(1, knob);
        EXPECT_EQ(text(rig->knb[0]), name) << knob;
    }
    // LFO 2 keeps its own free readout.
    rig.knb(2, 0.5f);
    EXPECT_EQ(text(rig->knb[1]), "3.16 Hz");
    // Sync off again: back to the free rate and readout.
    rig.sw(3, 0.0f);
    rig.knb(1, 0.5f);
    EXPECT_EQ(text(rig->knb[0]), "3.16 Hz");
    EXPECT_NEAR(measuredHz(rig, 4000), 3.16227766, 0.02);
}

TEST(LfoModule, WaveformsAtKnownPhases) {
    struct Case {
        float form;
        float phase;
        float wave;
        float tolerance;
    };
    // clang-format off
    const Case cases[] = {
        {kSine, 0.0f, 0.0f, 1e-6f},       {kSine, 0.25f, -0.9248f, 1e-3f}, {kSine, 0.5f, 0.0f, 1e-6f},
        {kSine, 0.75f, 0.9248f, 1e-3f},   {kSine, 0.125f, -0.7046f, 1e-3f},
        {kTriangle, 0.0f, 0.0f, 0.0f},    {kTriangle, 0.125f, -0.5f, 0.0f}, {kTriangle, 0.25f, -1.0f, 0.0f},
        {kTriangle, 0.5f, 0.0f, 0.0f},    {kTriangle, 0.75f, 1.0f, 0.0f},   {kTriangle, 0.875f, 0.5f, 0.0f},
        {kSquare, 0.25f, -1.0f, 0.0f},    {kSquare, 0.75f, 1.0f, 0.0f},
        {kSquare, 0.5f, 0.0f, 0.0f},      {kSquare, 0.5f + 1.0f / 4096.0f, 0.244140625f, 1e-6f},
        {kSquare, 0.5f - 1.0f / 4096.0f, -0.244140625f, 1e-6f},  {kSquare, 0.5f + 1.0f / 512.0f, 1.0f, 0.0f},
        {kFalling, 0.0f, 1.0f, 0.0f},     {kFalling, 0.25f, 0.5f, 0.0f},    {kFalling, 0.75f, -0.5f, 0.0f},
        {kRising, 0.0f, -1.0f, 0.0f},     {kRising, 0.25f, -0.5f, 0.0f},    {kRising, 0.75f, 0.5f, 0.0f},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "form switch " << c.form << " phase " << c.phase);
        // Synced to "1/4", one beat per block times `phase`: the first block
        // moves the phase from 0 to exactly `phase`.
        SlotRig rig(kLfo);
        rig.sw(1, c.form);
        rig.sw(3, 1.0f);
        rig.knb(1, kQuarterNote);
        rig.time.beatsPerBlock = c.phase;
        rig.process();
        const float w = blockValue(rig, 2);
        EXPECT_NEAR(w, c.wave, c.tolerance);
        EXPECT_EQ(blockValue(rig, 1), 0.1f * w);  // Out 1/10
    }
}

TEST(LfoModule, TenthOutputSpansOneTenthOfTheWave) {
    SlotRig rig(kLfo);
    rig.sw(2, kTriangle);
    rig.knb(2, 1.0f);
    float lo = 1.0f, hi = -1.0f, loFull = 1.0f, hiFull = -1.0f;
    for (int n = 0; n < 2000; ++n) {
        rig.process();
        const float tenth = blockValue(rig, 3), full = blockValue(rig, 4);
        EXPECT_FLOAT_EQ(tenth, 0.1f * full);
        lo = std::min(lo, tenth), hi = std::max(hi, tenth);
        loFull = std::min(loFull, full), hiFull = std::max(hiFull, full);
    }
    EXPECT_NEAR(lo, -0.1f, 0.002f);
    EXPECT_NEAR(hi, 0.1f, 0.002f);
    EXPECT_NEAR(loFull, -1.0f, 0.02f);
    EXPECT_NEAR(hiFull, 1.0f, 0.02f);
}

TEST(LfoModule, RisingTriggerInOneLaneRestartsTheSharedPhase) {
    SlotRig rig(kLfo);
    rig.sw(1, kRising);
    rig.sw(2, kRising);
    rig.knb(1, 0.5f);
    rig.knb(2, 0.5f);
    OutputPort& trig = rig.feed(1);
    for (int n = 0; n < 40; ++n) rig.process();
    ASSERT_GT(rig.out(2, 0, 0), -0.9f);

    auto setTrigger = [&](int frame, int lane, float v) {
        trig.fillPort(0.0f);
        trig.write()[frame * kLanes + lane] = v;
    };
    setTrigger(0, 5, 1.0f);
    rig.process();
    EXPECT_EQ(blockValue(rig, 2), -1.0f);  // phase 0 in every lane
    EXPECT_GT(blockValue(rig, 4), -0.9f);  // LFO 2 has its own trigger

    const float rate = 2.0f * 3.16227766f / rig.time.blocksPerSecond.load();  // saw rises 2 per cycle
    rig.process();                                                            // trigger still high: no new restart
    EXPECT_NEAR(blockValue(rig, 2), -1.0f + rate, 1e-5f);

    setTrigger(5, 5, 1.0f);  // only frame 0 counts
    rig.process();
    EXPECT_NEAR(blockValue(rig, 2), -1.0f + 2.0f * rate, 1e-5f);
    setTrigger(0, 5, 1.0f);  // was low at frame 0 in the previous block: a new rise
    rig.process();
    EXPECT_EQ(blockValue(rig, 2), -1.0f);
    setTrigger(0, 3, -1.0f);  // negative is not high
    rig.process();
    setTrigger(0, 3, 0.0f);
    rig.process();
    EXPECT_NEAR(blockValue(rig, 2), -1.0f + 2.0f * rate, 1e-5f);
}

TEST(LfoModule, RandomFormDrawsAfterEachHalfCycleAndOnRestart) {
    SlotRig rig(kLfo);
    rig.sw(1, 0.0f);   // random
    rig.sw(2, kSine);  // LFO 2 draws nothing
    rig.sw(3, 1.0f);
    rig.knb(1, kQuarterNote);
    rig.time.beatsPerBlock = 5.0f / 32.0f;  // 5/32 cycle per block
    OutputPort& trig = rig.feed(1);
    Noise reference = rig.time.noise;

    // Phases 5/32, 10/32, ...: the doubled phase wraps in blocks 4 (phase
    // 0.625), 7 (0.09375), 10 (0.5625) and 13 (0.03125).
    float expected = 0.0f;
    for (int n = 1; n <= 15; ++n) {
        if (n == 4 || n == 7 || n == 10 || n == 13) expected = reference.next();
        rig.process();
        EXPECT_EQ(blockValue(rig, 2), expected) << "block " << n;
        EXPECT_EQ(blockValue(rig, 1), 0.1f * expected);
    }
    trig.fillPort(1.0f);
    rig.process();
    EXPECT_EQ(blockValue(rig, 2), reference.next()) << "restart";
    // A standing phase never draws.
    rig.time.beatsPerBlock = 0.0f;
    const float held = rig.out(2, 0, 0);
    for (int n = 0; n < 3; ++n) {
        rig.process();
        EXPECT_EQ(blockValue(rig, 2), held);
    }
    // Nothing else drew from the generator.
    EXPECT_EQ(rig.time.noise.w, reference.w);
}

TEST(LfoModule, LampAveragesTheWaveAndSettlesWhenUncollected) {
    SlotRig rig(kLfo);
    rig.sw(1, kRising);
    rig.sw(3, 1.0f);
    rig.knb(1, kQuarterNote);
    rig.time.beatsPerBlock = 0.75f;
    rig.process();  // phase 0.75: W = 0.5, lamp sample 0.75
    rig.time.beatsPerBlock = 0.0f;
    for (int n = 1; n < 100; ++n) rig.process();
    const LampRecord& lamp = rig->lamp[0];
    EXPECT_EQ(lamp.count.load(), 100);
    EXPECT_NEAR(lamp.sum.load() / (float)lamp.count.load(), 0.75f, 1e-5f);
    EXPECT_EQ(lamp.level.load(), 0.0f);
    rig.process();  // count passes 100
    EXPECT_NEAR(lamp.level.load(), 101 * 0.75f / 1000.0f, 1e-5f);
    EXPECT_EQ(lamp.count.load(), 0);
    EXPECT_EQ(lamp.sum.load(), 0.0f);
    // Lamp 2 follows LFO 2 (random, level 0: sample 0.5).
    EXPECT_NEAR(rig->lamp[1].level.load(), 101 * 0.5f / 1000.0f, 1e-5f);
}

}  // namespace
