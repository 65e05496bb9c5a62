/*
 * Checks how key events turn into lanes, pitches and gates. Key calls change a lane's note and
 * velocity at once, while the pitch and gate ports follow when renderKeyboard produces the next
 * block, so the tests render before they read a port. Lifting the sustain pedal is the exception,
 * as it writes gates directly. The last test exercises the key queue alone, without an instance.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "support/Instance.h"
#include "support/Readout.h"

// Voices are driven through the instance so that the bindings of Mono,
// Glide and BendRange are the real ones.
class Voices : public ::testing::Test {
protected:
    TestInstance t;
    VoiceManager& vm() { return t->voices(); }
    void poly() { t->setParameter(kMono, 0.0f); }
    void mono() { t->setParameter(kMono, 1.0f); }
    // Reads the first frame of the block: the lanes of a frame lie side by side, so the lane
    // number is also the index.
    float cv(int lane) { return vm().cvPort().data()[lane]; }
    float gate(int lane) { return vm().gatePort().data()[lane]; }
    // A lane counts only while its velocity is above zero, so a released lane is not found
    // whatever key it still shows. The result is -1 when no lane sounds the key.
    int laneOf(int key) {
        for (int v = 0; v < 8; ++v)
            if (vm().note(v) == key && vm().velocity(v) > 0) return v;
        return -1;
    }
};

TEST_F(Voices, PolyChoosesTheIdleLaneWithTheGreatestAge) {
    poly();
    vm().noteOn(60, 100);
    vm().noteOn(64, 100);
    vm().noteOn(67, 100);
    EXPECT_EQ(laneOf(60), 0);
    EXPECT_EQ(laneOf(64), 1);
    EXPECT_EQ(laneOf(67), 2);
    vm().noteOff(64);  // lanes 3..7 age to 1, lane 1 is released with age 0
    EXPECT_EQ(vm().age(1), 0);
    EXPECT_EQ(vm().age(3), 1);
    // Lanes 3 to 7 tie at age 1 and the lowest wins; lane 1, just released, has age 0 and is
    // passed over.
    vm().noteOn(72, 100);
    EXPECT_EQ(laneOf(72), 3);
}

TEST_F(Voices, PolyIgnoresANinthKeyAndReusesAReleasedLane) {
    poly();
    for (int k = 0; k < 8; ++k) vm().noteOn(60 + k, 90);
    vm().noteOn(80, 90);
    EXPECT_EQ(laneOf(80), -1);
    // Keys 60 to 67 fill lanes 0 to 7, so releasing 63 leaves lane 3 as the only one free.
    vm().noteOff(63);
    vm().noteOn(81, 90);
    EXPECT_EQ(laneOf(81), 3);
    EXPECT_FLOAT_EQ(vm().velocity(3), 90.0f / 127.0f);
}

TEST_F(Voices, MonoIsLegatoWithAKeyStack) {
    mono();
    t->setParameter(kGlide, 0.0f);
    vm().noteOn(60, 100);
    vm().renderKeyboard();
    vm().renderKeyboard();
    EXPECT_FLOAT_EQ(cv(0), 60.0f / 120.0f - 0.5f);
    EXPECT_FLOAT_EQ(gate(0), 100.0f / 127.0f);
    vm().noteOn(64, 100);
    vm().renderKeyboard();
    EXPECT_FLOAT_EQ(cv(0), 64.0f / 120.0f - 0.5f);
    EXPECT_GT(gate(0), 0.0f);  // no retrigger
    // Key 60 is still held, so the pitch falls back to it, from 64/120 - 0.5 = 0.033 to 0.
    vm().noteOff(64);
    vm().renderKeyboard();
    EXPECT_FLOAT_EQ(cv(0), 60.0f / 120.0f - 0.5f);
    EXPECT_GT(gate(0), 0.0f);
    vm().noteOff(60);
    vm().renderKeyboard();
    EXPECT_EQ(gate(0), 0.0f);
}

TEST_F(Voices, ReleaseAndPressInOneBatchGiveOneBlockOfGateZero) {
    mono();
    vm().noteOn(60, 100);
    vm().renderKeyboard();
    vm().renderKeyboard();
    vm().noteOff(60);
    vm().noteOn(62, 80);
    vm().renderKeyboard();
    EXPECT_EQ(gate(0), 0.0f);
    vm().renderKeyboard();
    EXPECT_FLOAT_EQ(gate(0), 80.0f / 127.0f);
    // Pressed and released within one batch: never heard.
    vm().noteOff(62);
    vm().renderKeyboard();
    vm().noteOn(65, 100);
    vm().noteOff(65);
    vm().renderKeyboard();
    // A second block is needed because a gate can open one block late, as key 62 did above; the
    // first alone would not prove silence.
    vm().renderKeyboard();
    EXPECT_EQ(gate(0), 0.0f);
}

// Pitch is limited to 120/120 - 0.5 = 0.5; without the limit key 127 would give about 0.558.
TEST_F(Voices, KeysAbove120ShareTheTopPitch) {
    poly();
    vm().noteOn(127, 100);
    vm().noteOn(120, 100);
    vm().renderKeyboard();
    EXPECT_FLOAT_EQ(cv(0), 0.5f);
    EXPECT_FLOAT_EQ(cv(1), 0.5f);
}

TEST_F(Voices, GlideCoversNinetyNinePercentInItsTime) {
    mono();
    t->setParameter(kGlide, 1.0f);  // 1 s
    vm().noteOn(48, 100);
    vm().noteOn(72, 100);
    const float start = vm().glidedPitch(0), target = 72.0f / 120.0f;
    // Rounding to whole blocks can miss one second by up to half a block, which the tolerance
    // below has to absorb.
    const int blocks = (int)std::lround(t->blocksPerSecond());
    for (int b = 0; b < blocks; ++b) vm().renderKeyboard();
    float remaining = (target - vm().glidedPitch(0)) / (target - start);
    EXPECT_NEAR(remaining, 0.01f, 0.0005f);
    EXPECT_EQ(text(t->voices().glide), "100 %");
}

TEST_F(Voices, BendRangeAndBendValues) {
    // Bend runs from 0 to just under 1 with 0.5 as its centre, and full range shifts by 0.1, which
    // is 12 keys of 1/120. Key 60 has pitch value 0, so the port shows the shift alone.
    struct Case {
        float range, bend, cvShift;
    } cases[] = {{1.0f, 0.0f, -0.1f},
                 {0.5f, 0.0f, -6.0f / 120.0f},
                 {1.0f, 0.5f, 0.0f},
                 {1.0f, 16383.0f / 16384.0f, 0.1f * (16383.0f / 16384.0f - 0.5f) * 2.0f}};
    poly();
    for (const Case& c : cases) {
        t->setParameter(kBendRange, c.range);
        vm().pitchBend(c.bend);
        vm().noteOn(60, 100);
        vm().renderKeyboard();
        EXPECT_NEAR(cv(laneOf(60)), c.cvShift, 1e-6f) << c.range << " " << c.bend;
        // Ends this press so that laneOf in the next case finds only the lane of its own press.
        vm().allNotesOff();
    }
    char text[32];
    t->setParameter(kBendRange, 0.5f);
    t->registry()[kBendRange].readout->get(text, sizeof text);
    EXPECT_STREQ(text, "6");
}

TEST_F(Voices, MonoSwitchTakesEffectAtTheNextKey) {
    poly();
    vm().noteOn(60, 100);
    vm().noteOn(64, 100);
    // A value of exactly 0.5 already counts as mono.
    t->setParameter(kMono, 0.5f);
    EXPECT_EQ(vm().mode(), 0);
    EXPECT_TRUE(t->modular().mono());  // the mixer follows at once
    vm().noteOn(67, 100);
    EXPECT_EQ(vm().mode(), 1);
    EXPECT_EQ(vm().note(0), 67);
    EXPECT_EQ(vm().note(1), 0);
    EXPECT_EQ(vm().velocity(1), 0.0f);
}

TEST_F(Voices, SustainReleaseZeroesGatesOfIdleLanesAtOnce) {
    poly();
    vm().noteOn(60, 100);
    vm().noteOn(62, 100);
    vm().renderKeyboard();
    vm().renderKeyboard();
    vm().noteOff(62);
    vm().sustainPedal(127);
    EXPECT_GT(gate(1), 0.0f);  // pedal down does nothing
    vm().sustainPedal(0);
    // Steps through all 128 frames of lane 1, eight lanes to a frame. No block was rendered since
    // the pedal moved, so the zeros come from the pedal call itself.
    for (int i = 0; i < 128; ++i) ASSERT_EQ(vm().gatePort().data()[i * 8 + 1], 0.0f);
    EXPECT_GT(gate(0), 0.0f);
}

TEST_F(Voices, PostedKeysArriveWhenTheAudioThreadDrains) {
    poly();
    vm().postNoteOn(70, 100);
    EXPECT_EQ(laneOf(70), -1);
    vm().drainPostedKeys();
    EXPECT_EQ(laneOf(70), 0);
    vm().postNoteOff(70);
    vm().drainPostedKeys();
    EXPECT_EQ(laneOf(70), -1);
}

TEST(KeyQueue, KeepsOrderAndDropsWhenFull) {
    KeyEventQueue q;
    int pushed = 0;
    while (q.push({pushed, 1})) ++pushed;
    // The push that fails is not counted, so the queue holds 256 events and the keys run from 0 to
    // 255.
    EXPECT_EQ(pushed, 256);
    KeyEventQueue::Event e;
    for (int i = 0; i < pushed; ++i) {
        ASSERT_TRUE(q.pop(e));
        ASSERT_EQ(e.key, i);
    }
    EXPECT_FALSE(q.pop(e));
    // A queue that was filled and then emptied must accept events again.
    EXPECT_TRUE(q.push({5, 0}));
}
