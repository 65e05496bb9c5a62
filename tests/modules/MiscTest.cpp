// MISC module: ring modulator, noise, sample-and-hold and inverter.
#include <gtest/gtest.h>

#include <algorithm>

#include "modular/ModuleSlot.h"
#include "support/SlotRig.h"

namespace {

// A distinct value for every frame and lane of a block.
void fillRamp(OutputPort& port, float scale, float offset) {
    for (int i = 0; i < kBlockFrames; ++i)
        for (int v = 0; v < kLanes; ++v) port.write()[i * kLanes + v] = scale * (float)(i * kLanes + v) + offset;
}

TEST(MiscModule, RingMultipliesPerSampleAndAnUnpatchedInputGivesZero) {
    struct Case {
        bool feed1, feed2;
    };
    for (Case c : {Case{true, true}, Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(testing::Message() << c.feed1 << c.feed2);
        SlotRig rig(kMisc);
        if (c.feed1) fillRamp(rig.feed(1), 0.001f, -0.4f);
        if (c.feed2) fillRamp(rig.feed(2), -0.002f, 0.7f);
        rig.process();
        for (int i = 0; i < kLaneValues; ++i) {
            const float a = c.feed1 ? rig.sources[0].data()[i] : 0.0f;
            const float b = c.feed2 ? rig.sources[1].data()[i] : 0.0f;
            ASSERT_EQ(rig.out(1)[i], a * b) << i;
        }
    }
}

TEST(MiscModule, NoiseIsOneGeneratorStepPerFrameInAllLanes) {
    SlotRig rig(kMisc);
    Noise reference = rig.time.noise;
    constexpr int kBlocks = 20000;
    double sum = 0.0;
    float lowest = 1.0f, highest = -2.0f;
    for (int n = 0; n < kBlocks; ++n) {
        rig.process();
        for (int i = 0; i < kBlockFrames; ++i) {
            const float v = rig.out(2, i, 0);
            if (n < 4) {
                ASSERT_EQ(v, reference.next()) << "block " << n << " frame " << i;
            }
            for (int lane = 1; lane < kLanes; ++lane) ASSERT_EQ(rig.out(2, i, lane), v);
            sum += v;
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
        }
    }
    EXPECT_NEAR(sum / (kBlocks * kBlockFrames), -1.0 / 256.0, 0.0008);
    EXPECT_EQ(lowest, -1.0f);
    EXPECT_EQ(highest, 127.0f / 128.0f);  // never +1
}

TEST(MiscModule, SampleAndHoldSamplesOnRisingTriggersOnly) {
    // Per block: trigger at frame 0 and the held value expected afterwards;
    // the input carries 10 * (block + 1) at frame 0 and something else later.
    struct Step {
        float trigger;
        float held;
    };
    const Step steps[] = {
        {0.0f, 0.0f},    // nothing yet
        {0.5f, 20.0f},   // rises: samples block 1
        {0.5f, 20.0f},   // stays high: holds
        {1.0f, 20.0f},   // higher, still high: holds
        {0.0f, 20.0f},   // falls: holds
        {1.0f, 60.0f},   // rises again
        {-1.0f, 60.0f},  // falling edge to negative
        {0.2f, 80.0f},   // rises from negative
    };
    SlotRig rig(kMisc);
    OutputPort& in = rig.feed(3);
    OutputPort& trig = rig.feed(4);
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "block " << n);
        in.fillPort(-5.0f);
        trig.fillPort(0.0f);
        for (int v = 0; v < kLanes; ++v) {
            in.write()[v] = 10.0f * (float)(n + 1) + (float)v;
            // Lane 3 sees the pattern; lane 6 stays low, and a high value at
            // frame 1 never counts.
            trig.write()[v] = v == 3 ? s.trigger : 0.0f;
            trig.write()[kLanes + v] = 1.0f;
        }
        rig.process();
        for (int i = 0; i < kBlockFrames; ++i) {
            ASSERT_EQ(rig.out(3, i, 3), s.held == 0.0f ? 0.0f : s.held + 3.0f);
            ASSERT_EQ(rig.out(3, i, 6), 0.0f);
        }
        ++n;
    }
}

TEST(MiscModule, InverterNegatesEveryFrameAndLaneWithoutDelay) {
    SlotRig rig(kMisc);
    OutputPort& in = rig.feed(5);
    for (int block = 0; block < 3; ++block) {
        fillRamp(in, 0.01f * (float)(block + 1), -3.0f);
        rig.process();
        for (int i = 0; i < kLaneValues; ++i) ASSERT_EQ(rig.out(4)[i], -in.data()[i]) << i;
    }
}

}  // namespace
