// VCA module: the gain law with its cascade switches and offset, the linear
// ramp across each block, the input mixer and the readouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "modular/ModuleSlot.h"
#include "support/SlotRig.h"

namespace {

// Fills a port with one value per lane in every frame.
void fillLanes(OutputPort& port, const float (&lanes)[kLanes]) {
    // Samples are interleaved by frame: lane v of frame n sits at n * kLanes + v. Holding each
    // lane constant over the block means that variation along the frames can only come from the
    // gain.
    for (int n = 0; n < kBlockFrames; ++n)
        for (int v = 0; v < kLanes; ++v) port.write()[n * kLanes + v] = lanes[v];
}

TEST(VcaModule, GainLawWithCascadeAndOffset) {
    struct Case {
        const char* name;
        float sli4, mod1, sli5, mod2, sli6, mod3;
        bool sw3, sw4;
        float offset;
        float gain;
    };
    // With m1, m2 and m3 as each Mod input times its cubed slider, the expected gain is m1 * (1 +
    // m2) when Sw3 is on and m1 + m2 when it is off. Sw4 joins m3 to that result in the same way.
    // The offset is added after both, and the total is floored at 0. "Both cascaded" gives 0.5 * 2
    // * 2 = 2; the last row gives -0.5 + 0.2 = -0.3, hence 0.
    const Case cases[] = {
        {"envelope at Mod 1, defaults", 1, 0.7f, 0, 0, 0, 0, true, true, 0, 0.7f},
        {"Mod 1 depth is cubed", 0.5f, 1.0f, 0, 0, 0, 0, true, true, 0, 0.125f},
        {"cascade on scales Mod 1", 1, 0.5f, 1, 0.6f, 0, 0, true, true, 0, 0.8f},
        {"cascade on cannot leak", 1, 0.0f, 1, 0.3f, 0, 0, true, true, 0, 0.0f},
        {"cascade off adds (leaks)", 1, 0.0f, 1, 0.3f, 0, 0, false, true, 0, 0.3f},
        {"Mod 3 cascade on", 1, 0.5f, 0, 0, 1, 1.0f, true, true, 0, 1.0f},
        {"Mod 3 cascade off", 1, 0.5f, 0, 0, 1, 0.2f, true, false, 0, 0.7f},
        {"both cascaded", 1, 0.5f, 1, 1.0f, 1, 1.0f, true, true, 0, 2.0f},
        {"offset added last, unscaled", 1, 0.5f, 0, 0, 1, 1.0f, true, true, 0.25f, 1.25f},
        {"Default Gain alone", 1, 0.0f, 0, 0, 0, 0, true, true, 1.0f, 1.0f},
        {"negative total held at 0", 1, -0.5f, 0, 0, 0, 0, true, true, 0.2f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlotRig rig(kVca);
        // Full level squares to 1, so the output is the signal times the gain under test.
        rig.sli(1, 1.0f);
        rig.sli(4, c.sli4);
        rig.sli(5, c.sli5);
        rig.sli(6, c.sli6);
        rig.sw(3, c.sw3 ? 1.0f : 0.0f);
        rig.sw(4, c.sw4 ? 1.0f : 0.0f);
        rig.knb(1, c.offset);
        float signal[kLanes];
        // Runs from 0.5 in lane 0 to -0.2 in lane 7, so swapped lanes or a lost sign would show.
        for (int v = 0; v < kLanes; ++v) signal[v] = 0.5f - 0.1f * (float)v;
        fillLanes(rig.feed(1), signal);
        rig.feedConstant(4, c.mod1);
        rig.feedConstant(5, c.mod2);
        rig.feedConstant(6, c.mod3);
        rig.process();
        rig.process();  // the ramp has reached the target
        for (int v = 0; v < kLanes; ++v)
            for (int n = 0; n < kBlockFrames; n += 31)
                EXPECT_NEAR(rig.out(1, n, v), signal[v] * c.gain, 1e-5f) << "lane " << v << " frame " << n;
    }
}

TEST(VcaModule, EachLaneHasItsOwnGain) {
    SlotRig rig(kVca);
    rig.sli(1, 1.0f);
    rig.sli(4, 1.0f);
    rig.feedConstant(1, 1.0f);
    // Covers both sides of the floor, and 1.5 shows that the gain is not capped at 1.
    const float mod1[kLanes] = {-1.0f, -0.25f, 0.0f, 0.1f, 0.3f, 0.5f, 0.9f, 1.5f};
    fillLanes(rig.feed(4), mod1);
    rig.process();
    rig.process();
    for (int v = 0; v < kLanes; ++v) EXPECT_NEAR(rig.out(1, 64, v), std::max(mod1[v], 0.0f), 1e-5f) << v;
}

TEST(VcaModule, GainRampsLinearlyAcrossTheBlock) {
    SlotRig rig(kVca);
    rig.sli(1, 1.0f);
    rig.feedConstant(1, 1.0f);
    rig.process();
    // Also fixes the starting point: the next ramp begins at exactly 0.
    for (int i = 0; i < kLaneValues; ++i) ASSERT_EQ(rig.out(1)[i], 0.0f);  // no gain yet
    rig.knb(1, 1.0f);                                                      // target jumps to 1
    rig.process();
    // Frame 0 still has the old gain and frame 127 has 127/128, so the target itself is first
    // heard at frame 0 of the following block.
    for (int n = 0; n < kBlockFrames; ++n)
        for (int v = 0; v < kLanes; ++v) EXPECT_NEAR(rig.out(1, n, v), (float)n / 128.0f, 1e-6f) << n;
    // The next block starts from the reached gain: unity.
    rig.process();
    for (int i = 0; i < kLaneValues; ++i) EXPECT_NEAR(rig.out(1)[i], 1.0f, 1e-6f);
    // And the way down is a ramp too.
    rig.knb(1, 0.5f);
    rig.process();
    // Halfway down, at frame 64, the gain is 0.75.
    for (int n = 0; n < kBlockFrames; ++n) EXPECT_NEAR(rig.out(1, n, 2), 1.0f - 0.5f * (float)n / 128.0f, 1e-6f);
}

TEST(VcaModule, FirstBlockFadesInFromSilence) {
    SlotRig rig(kVca);
    rig.sli(1, 1.0f);
    rig.knb(1, 1.0f);
    OutputPort& in = rig.feed(1);
    // Cycles through -1, 0 and 1. As 3 does not divide the lane count, each lane sees all three
    // values over successive frames.
    for (int i = 0; i < kLaneValues; ++i) in.write()[i] = (i % 3) - 1.0f;
    rig.process();
    for (int n = 0; n < kBlockFrames; ++n)
        for (int v = 0; v < kLanes; ++v)
            EXPECT_NEAR(rig.out(1, n, v), in.data()[n * kLanes + v] * (float)n / 128.0f, 1e-6f);
    rig.process();
    for (int i = 0; i < kLaneValues; ++i) EXPECT_NEAR(rig.out(1)[i], in.data()[i], 1e-6f);
}

TEST(VcaModule, InputLevelsAreSquaredSliders) {
    SlotRig rig(kVca);
    // An offset of 1 with no modulation gives unity gain, leaving only the mixer's sum at the
    // output.
    rig.knb(1, 1.0f);
    rig.sli(1, 0.5f);  // 0.25
    rig.sli(2, 1.0f);  // 1
    rig.sli(3, 0.2f);  // 0.04
    rig.feedConstant(1, 1.0f);
    rig.feedConstant(2, -0.5f);
    rig.feedConstant(3, 2.0f);
    rig.process();
    rig.process();
    for (int i = 0; i < kLaneValues; ++i) EXPECT_NEAR(rig.out(1)[i], 0.25f - 0.5f + 0.08f, 1e-6f);

    SlotRig one(kVca);  // a single connected input, at a level below 1
    one.knb(1, 1.0f);
    one.sli(1, 0.5f);
    one.feedConstant(1, 2.0f);
    one.process();
    one.process();
    // 0.25 * 2 = 0.5; a lone input passed through without its level would give 2.
    for (int i = 0; i < kLaneValues; ++i) EXPECT_NEAR(one.out(1)[i], 0.5f, 1e-6f);
}

TEST(VcaModule, Readouts) {
    SlotRig rig(kVca);
    const float values[7] = {1.0f, 0.0f, 0.5f, 0.25f, 0.126f, 0.999f, 0.31f};
    const char* texts[7] = {"100 %", "0 %", "50 %", "25 %", "13 %", "100 %", "31 %"};
    for (int k = 0; k < 6; ++k) rig.sli(k + 1, values[k]);
    rig.knb(1, values[6]);
    // Readouts show the slider position, not the squared or cubed value: 0.5 reads "50 %". They
    // round to the nearest percent, so 0.126 gives "13 %", and they are current without a
    // process() call.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(text(rig->sli[k]), texts[k]) << "Sli" << k + 1;
    EXPECT_EQ(text(rig->knb[0]), texts[6]);
}

}  // namespace
