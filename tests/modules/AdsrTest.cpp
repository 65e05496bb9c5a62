// ADSR module: the envelope stages at block rate, onsets and retriggers, the
// velocity peak, true silence after release, both envelopes with their
// outputs and lamps, and the readouts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "modular/ModuleSlot.h"
#include "support/SlotRig.h"

namespace {

constexpr double kBlocksPerSecond = 44100.0 / 128.0;

// Per-block multiplier for a stage knob: 1 % left after 10 * 1000^v ms.
double multiplier(double knob) {
    return std::pow(0.01, 1.0 / (10.0 * std::pow(1000.0, knob) * 0.001 * kBlocksPerSecond));
}

// Output k as one value: checks that every frame of each lane holds frame 0's
// value, and returns lane `lane`'s.
float blockValue(const SlotRig& rig, int k, int lane = 0) {
    for (int n = 1; n < kBlockFrames; ++n)
        for (int v = 0; v < kLanes; ++v)
            if (rig.out(k, n, v) != rig.out(k, 0, v)) {
                ADD_FAILURE() << "output " << k << " frame " << n << " lane " << v << " differs from frame 0";
                return rig.out(k, 0, lane);
            }
    return rig.out(k, 0, lane);
}

// Envelope 1 with A D S R knobs.
void envelope1(SlotRig& rig, float a, float d, float s, float r) {
    rig.knb(1, a);
    rig.knb(2, d);
    rig.knb(3, s);
    rig.knb(4, r);
}

TEST(AdsrModule, HeldGateJumpsToPeakThenDecaysToSustain) {
    SlotRig rig(kAdsr);
    envelope1(rig, 0.0f, 0.5f, 0.5f, 0.0f);
    rig.feedConstant(1, 0.8f);
    rig.process();
    EXPECT_EQ(blockValue(rig, 1), 0.8f);  // A at 10 ms passes 1 in the first block
    EXPECT_EQ(blockValue(rig, 2), -0.8f);
    float previous = 0.8f;
    int reached = -1;
    for (int block = 1; block < 2000; ++block) {
        rig.process();
        const float e = blockValue(rig, 1);
        ASSERT_EQ(blockValue(rig, 2), -e);
        ASSERT_LE(e, previous) << block;  // a held gate starts one attack only
        ASSERT_GT(e, 0.4f) << block;
        if (reached < 0 && e <= 0.404f) reached = block;
        previous = e;
    }
    // 316 ms after the jump the distance to the sustain is down to 1 %.
    EXPECT_NEAR(reached, 0.31623 * kBlocksPerSecond, 1.0);
    EXPECT_NEAR(previous, 0.4f, 1e-6f);
}

TEST(AdsrModule, GateOffDuringAttackReleasesAtOnce) {
    SlotRig rig(kAdsr);
    envelope1(rig, 1.0f, 0.5f, 0.5f, 0.5f);  // 10 s attack, 316 ms release
    rig.feedConstant(1, 1.0f);
    float level = 0.0f;
    for (int block = 0; block < 10; ++block) {
        rig.process();
        EXPECT_GT(blockValue(rig, 1), level);
        level = blockValue(rig, 1);
    }
    ASSERT_LT(level, 0.1f);
    rig.feedConstant(1, 0.0f);
    const double kR = multiplier(0.5);
    for (int block = 0; block < 5; ++block) {
        rig.process();
        EXPECT_NEAR(blockValue(rig, 1), level * kR, 1e-6) << block;
        level = blockValue(rig, 1);
    }
}

TEST(AdsrModule, OnsetRestartsTheAttackFromTheCurrentLevelWithItsVelocity) {
    SlotRig rig(kAdsr);
    envelope1(rig, 0.5f, 0.2f, 0.5f, 0.6f);
    OutputPort& gate = rig.feed(1);
    gate.fillPort(1.0f);
    for (int block = 0; block < 400; ++block) rig.process();  // settled at the sustain
    gate.fillPort(0.0f);
    for (int block = 0; block < 20; ++block) rig.process();
    const float released = blockValue(rig, 1);  // level, as the velocity was 1
    ASSERT_GT(released, 0.05f);
    ASSERT_LT(released, 0.45f);
    gate.fillPort(0.5f);
    rig.process();
    // One attack step from the released level (not from 0), scaled by the
    // new onset's trigger value.
    const double kA = multiplier(0.5);
    EXPECT_NEAR(blockValue(rig, 1), ((released - 1.5) * kA + 1.5) * 0.5, 1e-6);
    // A trigger that rises while held raises the peak; a falling one does not.
    const float before = blockValue(rig, 1) / 0.5f;
    gate.fillPort(0.9f);
    rig.process();
    EXPECT_NEAR(blockValue(rig, 1), ((before - 1.5) * kA + 1.5) * 0.9, 1e-6);
    const float level = blockValue(rig, 1) / 0.9f;
    gate.fillPort(0.3f);
    rig.process();
    EXPECT_NEAR(blockValue(rig, 1), ((level - 1.5) * kA + 1.5) * 0.9, 1e-6);
}

TEST(AdsrModule, TriggerValuesBeyondTheGateRange) {
    struct Case {
        const char* name;
        float trigger;
        float value;  // output 1 after one block with A at 0
    };
    const Case cases[] = {
        {"above 1 gives an envelope above 1", 2.0f, 2.0f},
        {"negative counts as gate off", -1.0f, 0.0f},
        {"zero counts as gate off", 0.0f, 0.0f},
        {"tiny positive opens the gate", 1e-3f, 1e-3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlotRig rig(kAdsr);
        envelope1(rig, 0.0f, 0.5f, 0.5f, 0.0f);
        rig.feedConstant(1, c.trigger);
        rig.process();
        EXPECT_EQ(blockValue(rig, 1), c.value);
        EXPECT_EQ(rig->lamp[0].level.load(), c.value > 0.0f ? 1.0f : 0.0f);
    }
}

TEST(AdsrModule, GateSeenOnlyAtTheFirstFrameOfABlock) {
    SlotRig rig(kAdsr);
    OutputPort& gate = rig.feed(1);
    gate.fillPort(1.0f);
    for (int v = 0; v < kLanes; ++v) gate.write()[v] = 0.0f;  // low at frame 0 only
    for (int block = 0; block < 5; ++block) {
        rig.process();
        EXPECT_EQ(blockValue(rig, 1), 0.0f);
        EXPECT_EQ(rig->lamp[0].level.load(), 0.0f);
    }
}

TEST(AdsrModule, ReleasedLevelEndsInTrueSilence) {
    SlotRig rig(kAdsr);
    envelope1(rig, 0.0f, 0.0f, 1.0f, 0.0f);  // 10 ms release: x 0.263 per block
    rig.feedConstant(1, 1.0f);
    rig.process();
    rig.feedConstant(1, 0.0f);
    std::vector<float> tail;
    for (int block = 0; block < 40; ++block) {
        rig.process();
        tail.push_back(blockValue(rig, 1));
    }
    size_t silent = 0;
    while (silent < tail.size() && tail[silent] != 0.0f) ++silent;
    ASSERT_LT(silent, tail.size());
    ASSERT_GT(silent, 0u);
    // The last non-zero level was at least 1e-10; its next step fell below.
    EXPECT_GE(tail[silent - 1], 1e-10f);
    EXPECT_LT(tail[silent - 1] * multiplier(0.0), 1e-10);
    for (size_t k = silent; k < tail.size(); ++k) EXPECT_EQ(tail[k], 0.0f);
}

TEST(AdsrModule, TwoEnvelopesWithOwnLanesOutputsAndLamps) {
    SlotRig rig(kAdsr);
    envelope1(rig, 0.0f, 0.5f, 0.5f, 0.0f);
    rig.knb(5, 0.0f);
    rig.knb(6, 0.0f);
    rig.knb(7, 0.25f);
    rig.knb(8, 0.0f);
    OutputPort& gate2 = rig.feed(2);
    gate2.fillPort(0.0f);
    for (int n = 0; n < kBlockFrames; ++n) gate2.write()[n * kLanes + 5] = 0.6f;  // lane 5 only
    rig.process();
    EXPECT_EQ(rig->lamp[0].level.load(), 0.0f);
    EXPECT_EQ(rig->lamp[1].level.load(), 1.0f);
    for (int v = 0; v < kLanes; ++v) {
        EXPECT_EQ(blockValue(rig, 1, v), 0.0f);
        EXPECT_EQ(blockValue(rig, 3, v), v == 5 ? 0.6f : 0.0f) << v;
        EXPECT_EQ(blockValue(rig, 4, v), v == 5 ? -0.6f : 0.0f) << v;
    }
    for (int block = 0; block < 400; ++block) rig.process();
    EXPECT_NEAR(blockValue(rig, 3, 5), 0.25f * 0.6f, 1e-6f);  // envelope 2's own sustain
    gate2.fillPort(0.0f);
    rig.process();
    EXPECT_EQ(rig->lamp[1].level.load(), 0.0f);
}

TEST(AdsrModule, Readouts) {
    struct Case {
        int knob;  // 1..8
        float value;
        const char* text;
    };
    // clang-format off
    const Case cases[] = {
        {1, 0.0f, "10 msec"},    {2, 0.5f, "316 msec"},  {3, 0.5f, "50%"},      {4, 1.0f, "10000 msec"},
        {5, 0.25f, "56 msec"},   {6, 0.75f, "1778 msec"}, {7, 0.333f, "33%"},    {8, 0.5f, "316 msec"},
        {3, 1.0f, "100%"},       {7, 0.0f, "0%"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SlotRig rig(kAdsr);
        rig.knb(c.knob, c.value);
        EXPECT_EQ(text(rig->knb[c.knob - 1]), c.text) << "Knb" << c.knob << " at " << c.value;
    }
}

}  // namespace
