// SEQ module: free and synced step timing, the Step, Gap and Smooth shapes,
// Free Run looping against one-shot runs per lane, and the step lamps.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "modular/ModuleSlot.h"
#include "support/SlotRig.h"

namespace {

constexpr float kStep = 0.0f, kGap = 0.5f, kSmooth = 1.0f;  // Sw1
constexpr float kQuarterNote = 0.35f, kSixteenth = 0.75f;   // Sli1 while synced

// A sequencer with every step knob at 0.5 and Free Run on.
void setUp(SlotRig& rig, float mode, bool freeRun) {
    for (int k = 1; k <= 8; ++k) rig.knb(k, 0.5f);
    rig.sw(1, mode);
    rig.sw(4, freeRun ? 1.0f : 0.0f);
}

// Synced to "1/4" with one sixteenth of a beat per block: exactly 1/128
// cycle per block, 16 blocks per step. The sequencer starts at tick 112
// (step 8), so block n ends at tick (112 + n) mod 128.
void setExactClock(SlotRig& rig) {
    rig.sw(3, 1.0f);
    rig.sli(1, kQuarterNote);
    rig.time.beatsPerBlock = 1.0f / 16.0f;
}

// Output 2 of one lane, checked constant over the block and 10 times output 1.
float laneValue(const SlotRig& rig, int lane) {
    const float v = rig.out(2, 0, lane);
    for (int i = 0; i < kBlockFrames; ++i) {
        if (rig.out(2, i, lane) != v || rig.out(1, i, lane) != 0.1f * v) {
            ADD_FAILURE() << "lane " << lane << " not constant at frame " << i;
            break;
        }
    }
    return v;
}

// Step changes per second, from distinct step levels, over `blocks`.
double stepsPerSecond(SlotRig& rig, int blocks) {
    float previous = 2.0f;
    int changes = 0, first = -1, last = -1;
    for (int n = 0; n < blocks; ++n) {
        rig.process();
        const float v = rig.out(2, 0, 0);
        if (n > 0 && v != previous) {
            if (first < 0) first = n;
            last = n;
            ++changes;
        }
        previous = v;
    }
    if (changes < 2) return 0.0;
    return (double)(changes - 1) * rig.time.blocksPerSecond.load() / (double)(last - first);
}

void distinctLevels(SlotRig& rig) {
    for (int k = 1; k <= 8; ++k) rig.knb(k, 0.1f * (float)k);
}

TEST(SeqModule, FreeRateReadoutAndStepLength) {
    struct Case {
        float rate;
        const char* readout;
        double stepMs;
        int blocks;
    };
    const Case cases[] = {
        {0.0f, "8000 msec", 10000.0, 12000},
        {0.5f, "253 msec", 316.227766, 2000},
        {1.0f, "8 msec", 10.0, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.readout);
        SlotRig rig(kSeq);
        setUp(rig, kStep, true);
        distinctLevels(rig);
        rig.sli(1, c.rate);
        EXPECT_EQ(text(rig->sli[0]), c.readout);
        EXPECT_NEAR(1000.0 / stepsPerSecond(rig, c.blocks), c.stepMs, c.stepMs * 0.01);
    }
}

TEST(SeqModule, SyncedStepsFollowTheDivisionAndTheTempo) {
    SlotRig rig(kSeq);
    setUp(rig, kStep, true);
    distinctLevels(rig);
    rig.sw(3, 1.0f);
    rig.sli(1, kSixteenth);
    EXPECT_EQ(text(rig->sli[0]), "1/16");
    // 120 beats per minute: eight steps in two beats, 125 ms each.
    EXPECT_NEAR(1000.0 / stepsPerSecond(rig, 2000), 125.0, 1.0);
    rig.time.beatsPerBlock = 1.0f / rig.time.blocksPerSecond.load();  // 60 beats per minute
    EXPECT_NEAR(1000.0 / stepsPerSecond(rig, 2000), 250.0, 2.0);
    rig.sw(3, 0.0f);
    EXPECT_EQ(text(rig->sli[0]), "45 msec") << "free readout of 8000 / 1000^0.75";
}

TEST(SeqModule, StepGapAndSmoothShapes) {
    struct Case {
        const char* name;
        float mode;
        float knobs[8];
        std::function<float(int tick)> expected;  // output 2 at the end of a tick
    };
    const Case cases[] = {
        {"step",
         kStep,
         {0.1f, 0.2f, 0.3f, 0.4f, 0.6f, 0.7f, 0.8f, 0.9f},
         [](int t) {
             const float v[8] = {0.1f, 0.2f, 0.3f, 0.4f, 0.6f, 0.7f, 0.8f, 0.9f};
             return 2.0f * v[t / 16] - 1.0f;
         }},
        {"all centred", kSmooth, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, [](int) { return 0.0f; }},
        // Step 3 at 1: 1 during the first half of step 3, 0 in its second half.
        {"gap",
         kGap,
         {0.5f, 0.5f, 1.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
         [](int t) { return t >= 32 && t < 40 ? 1.0f : 0.0f; }},
        // Step 8 at -1 glides up to step 1 at +1, which glides down to step
        // 2 at 0; step 7 glides down to step 8.
        {"smooth",
         kSmooth,
         {1.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f},
         [](int t) {
             if (t >= 112) return -1.0f + 2.0f * (float)(t - 112) / 16.0f;
             if (t >= 96) return -(float)(t - 96) / 16.0f;
             if (t < 16) return 1.0f - (float)t / 16.0f;
             return 0.0f;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlotRig rig(kSeq);
        setUp(rig, c.mode, true);
        for (int k = 0; k < 8; ++k) rig.knb(k + 1, c.knobs[k]);
        setExactClock(rig);
        for (int n = 1; n <= 300; ++n) {
            rig.process();
            const int tick = (112 + n) % 128;
            for (int lane = 0; lane < kLanes; ++lane)
                ASSERT_NEAR(laneValue(rig, lane), c.expected(tick), 1e-6f) << "tick " << tick << " lane " << lane;
        }
    }
}

TEST(SeqModule, FreeRunTriggerInOneLaneRestartsAllLanes) {
    SlotRig rig(kSeq);
    setUp(rig, kStep, true);
    distinctLevels(rig);
    setExactClock(rig);
    OutputPort& trig = rig.feed(1);
    for (int n = 0; n < 60; ++n) rig.process();
    ASSERT_NE(laneValue(rig, 0), 2.0f * 0.1f - 1.0f);
    trig.write()[4] = 1.0f;
    for (int n = 1; n < 16; ++n) {
        rig.process();
        for (int lane = 0; lane < kLanes; ++lane) ASSERT_FLOAT_EQ(laneValue(rig, lane), 2.0f * 0.1f - 1.0f);
    }
    rig.process();  // trigger still high: the lanes move on to step 2 together
    for (int lane = 0; lane < kLanes; ++lane) EXPECT_FLOAT_EQ(laneValue(rig, lane), 2.0f * 0.2f - 1.0f);
}

TEST(SeqModule, OneShotRunsOnlyTheTriggeredLaneAndLampsFollow) {
    SlotRig rig(kSeq);
    setUp(rig, kGap, false);
    distinctLevels(rig);
    setExactClock(rig);
    auto level = [](int step) { return 2.0f * 0.1f * (float)(step + 1) - 1.0f; };
    OutputPort& trig = rig.feed(1);

    // Editor-style lamp reading: sum / count, then clear.
    auto collect = [&](int k) {
        LampRecord& lamp = rig->lamp[k];
        const int count = lamp.count.load();
        const float l = count ? lamp.sum.load() / (float)count : lamp.level.load();
        lamp.sum.store(0.0f);
        lamp.count.store(0);
        return l;
    };

    for (int n = 0; n < 20; ++n) rig.process();  // waiting on step 8
    for (int k = 0; k < 8; ++k) EXPECT_FLOAT_EQ(collect(k), k == 7 ? 8.0f : 0.0f);
    for (int run = 0; run < 2; ++run) {
        trig.write()[2] = 1.0f;
        for (int n = 1; n <= 150; ++n) {
            SCOPED_TRACE(testing::Message() << "run " << run << " block " << n);
            rig.process();
            trig.write()[2] = 0.0f;
            const int tick = n < 112 ? n : 112;  // stops at the start of step 8
            const int step = tick / 16;
            // Gap in the second half of every step, but not where the run stops.
            const float lane2 = tick % 16 >= 8 ? 0.0f : level(step);
            ASSERT_FLOAT_EQ(laneValue(rig, 2), lane2);
            for (int lane : {0, 1, 3, 7}) ASSERT_FLOAT_EQ(laneValue(rig, lane), level(7));
            for (int k = 0; k < 8; ++k) {
                const float expected = k == 7 ? (step == 7 ? 8.0f : 7.0f) : (k == step ? 1.0f : 0.0f);
                ASSERT_FLOAT_EQ(collect(k), expected) << "lamp " << k + 1;
            }
        }
    }
}

TEST(SeqModule, UncollectedLampsSettleAfterMoreThanHundredSamples) {
    SlotRig rig(kSeq);
    setUp(rig, kStep, false);  // one-shot without trigger: all lanes on step 8
    for (int n = 0; n < 12; ++n) rig.process();
    EXPECT_EQ(rig->lamp[7].count.load(), 96);
    EXPECT_EQ(rig->lamp[7].sum.load(), 768.0f);
    rig.process();  // the 101st sample settles, three more follow
    EXPECT_FLOAT_EQ(rig->lamp[7].level.load(), 0.808f);
    EXPECT_EQ(rig->lamp[7].sum.load(), 24.0f);
    EXPECT_EQ(rig->lamp[7].count.load(), 3);
    EXPECT_EQ(rig->lamp[0].level.load(), 0.0f);
    EXPECT_EQ(rig->lamp[0].count.load(), 3);
}

TEST(SeqModule, Readouts) {
    SlotRig rig(kSeq);
    rig.knb(3, 0.123f);
    rig.knb(8, 1.0f);
    EXPECT_EQ(text(rig->knb[2]), "12 %");
    EXPECT_EQ(text(rig->knb[7]), "100 %");
    EXPECT_EQ(text(rig->knb[0]), "0 %");
    rig.sli(1, 1.0f);
    EXPECT_EQ(text(rig->sli[0]), "8 msec");
    rig.sw(3, 1.0f);
    EXPECT_EQ(text(rig->sli[0]), "1/32");
    rig.sli(1, 0.0f);
    EXPECT_EQ(text(rig->sli[0]), "1/1");
}

}  // namespace
