/*
 * Checks the rack's signal path in stages: parameter values decoded into jacks and module types,
 * slots run in blocks of 128 frames, the mixer that sums them, and the master stage that scales
 * and clips. Tests with a TestInstance go in through setParameter and read back buffers, gains or
 * readouts, while others call the decoding and DSP helpers directly. Rack tests start from zeroed
 * parameters and plant constant signals in slot outputs with fill. A type write clears its slot's
 * outputs in the next process call, so a block has to run between such a write and a fill of the
 * same slot.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/Dsp.h"
#include "support/Instance.h"

// clang-format off
TEST(Jacks, DecodingOfEveryKindOfValue) {
    PortDirectory dir;
    // One entry more than the 42 codes, so a code indexes the array directly; entry 0 stays
    // unregistered because code 0 means silence.
    OutputPort ports[43];
    for (int n = 1; n <= 42; ++n) dir.ports[n] = &ports[n];
    struct Case {
        float v;
        int port;  // 0 = silence
    } cases[] = {{0.0f, 0},    {0.009f, 0}, {0.43f, 0},   {1.0f, 0},     {0.01f, 1},   {0.40f, 40},
                 {0.41f, 41},  {0.42f, 42}, {0.13f, 13},  {0.99f, 0},    {0.05f, 5},   {jackValue(17), 17}};
    for (const Case& c : cases) {
        const OutputPort* p = resolveJack(c.v, dir);
        EXPECT_EQ(p, c.port ? &ports[c.port] : &silentPort()) << c.v;
    }
    float denormal;
    // An all-zero exponent field with a non-zero mantissa makes this a subnormal float, which must
    // decode to silence like a plain 0.
    std::uint32_t bits = 0x0001e4b7u;
    std::memcpy(&denormal, &bits, 4);
    EXPECT_EQ(jackCode(denormal), 0);
    for (int n = 0; n <= 42; ++n) EXPECT_EQ(jackCode(jackValue(n)), n);
}
// clang-format on

TEST(MasterStage, SoftClipAndGains) {
    // The cubic x - 0.15x³ alone would give 2 - 1.2 = 0.8 here, so the expected 1 shows that large
    // inputs are limited instead. At 1.5 the cubic still applies: 1.5 - 0.50625 = 0.99375.
    EXPECT_EQ(softClip(2.0f), 1.0f);
    EXPECT_EQ(softClip(-2.0f), -1.0f);
    EXPECT_FLOAT_EQ(softClip(1.0f), 0.85f);
    EXPECT_FLOAT_EQ(softClip(-1.5f), -(1.5f - 0.15f * 1.5f * 1.5f * 1.5f));
    TestInstance t;
    // The gains follow left = vol * 2 * (1 - pan) and right = vol * 2 * pan, so the centre is
    // unity and a hard pan doubles one side: volume 0.5 at pan 1 gives 0 and 1.
    struct Case {
        float vol, pan, left, right;
    } cases[] = {
        {1.0f, 0.5f, 1.0f, 1.0f}, {0.5f, 0.5f, 0.5f, 0.5f}, {1.0f, 0.0f, 2.0f, 0.0f}, {0.5f, 1.0f, 0.0f, 1.0f}};
    for (const Case& c : cases) {
        t->setParameter(kMasterVol, c.vol);
        t->setParameter(kMasterPan, c.pan);
        EXPECT_FLOAT_EQ(t->moduleList().outputGainL(), c.left);
        EXPECT_FLOAT_EQ(t->moduleList().outputGainR(), c.right);
    }
    char text[32];
    // The last case above left the volume at 0.5, which is what the readout shows.
    t->registry()[kMasterVol].readout->get(text, sizeof text);
    EXPECT_STREQ(text, "50 %");
}

TEST(MasterStage, ZeroGainsBeforeTheFirstParameterChange) {
    ModuleList list;
    EXPECT_EQ(list.outputGainL(), 0.0f);
    StereoBuffer src;
    for (int i = 0; i < 128; ++i) src.left(i) = src.right(i) = 0.7f;
    list.setSource(&src);
    float l[128], r[128];
    list.process(l, r);
    for (int i = 0; i < 128; ++i) ASSERT_EQ(l[i], 0.0f);
}

// The output stage passes silent blocks on as +0 without working through
// them: a signed zero anywhere, one loud frame at the very end, a loud block
// between silent ones and a gain change must all give what the formula
// gives frame by frame.
TEST(MasterStage, SilentBlocksAndSingleLoudFrames) {
    TestInstance t;
    ModuleList& list = t->moduleList();
    t->setParameter(kMasterVol, 0.75f);
    t->setParameter(kMasterPan, 0.25f);
    StereoBuffer src;
    list.setSource(&src);
    float l[128], r[128];
    auto expectFormula = [&](const char* what) {
        for (int i = 0; i < 128; ++i) {
            const float el = softClip(src.left(i) * list.outputGainL()),
                        er = softClip(src.right(i) * list.outputGainR());
            // Comparing bytes tells -0 from +0, which a float comparison would treat as equal. A
            // failed ASSERT leaves only this lambda, so the later steps of the test still run.
            ASSERT_EQ(std::memcmp(&l[i], &el, 4), 0) << what << " left " << i;
            ASSERT_EQ(std::memcmp(&r[i], &er, 4), 0) << what << " right " << i;
        }
    };
    for (int i = 0; i < 128; ++i) src.left(i) = src.right(i) = i % 3 ? -0.0f : 0.0f;
    list.processOwned(l, r);
    expectFormula("signed zeros");
    // At pan 0.25 and volume 0.75 the right gain is 0.375, so this frame reaches the clipper as
    // 0.75. A silence check that stopped before frame 127 would lose it.
    src.right(127) = 2.0f;
    list.processOwned(l, r);
    expectFormula("last frame loud");
    src.right(127) = -0.0f;
    list.processOwned(l, r);
    expectFormula("silent after loud");
    t->setParameter(kMasterVol, 0.0f);
    list.processOwned(l, r);
    expectFormula("gain zero");
    // If process skipped writing because the block is silent, the 5s would remain and the
    // comparison would fail.
    for (float& x : l) x = 5.0f;
    list.process(l, r);  // arrays that others write are always written
    expectFormula("caller's arrays");
}

// Types are whole hundredths, rounded down (0.025 gives 2), and anything above 0.07 is held at 7.
TEST(ModuleTypes, TypeCodeDecoding) {
    struct Case {
        float v;
        int type;
    } cases[] = {{0.0f, 0},  {0.009f, 0}, {0.01f, 1}, {0.025f, 2}, {0.03f, 3},
                 {0.07f, 7}, {0.08f, 7},  {1.0f, 7},  {0.5f, 7}};
    for (const Case& c : cases) EXPECT_EQ(moduleTypeOf(c.v), c.type) << c.v;
}

// A bare rack: every slot empty, mixer input 1 on slot 1 output 1.
class Rack : public ::testing::Test {
protected:
    TestInstance t;
    void SetUp() override {
        for (int i = 0; i < 250; ++i) t->setParameter(i, 0.0f);
        t->setParameter(kOMJk1, 0.01f);
        t->setParameter(kOMVol1, 1.0f);
        t->setParameter(kOMPan1, 0.5f);
        t->setParameter(kOMVol2, 0.0f);
        t->setParameter(kOMVol3, 0.0f);
        t->setParameter(kMono, 0.0f);
        // Without this block the pending clears would wipe whatever a test plants with fill before
        // its first process call.
        m().process(128);  // the type writes above clear the outputs here
    }
    MoModular& m() { return t->modular(); }
    // Outputs are numbered from 1 here but stored from 0. The value goes to all eight lanes, which
    // is why the poly mix of 0.1 comes to 0.8.
    void fill(int slot, int out, float v) { m().slot(slot).out[out - 1].fillPort(v); }
};

TEST_F(Rack, MixerSumsEightLanesInPolyAndTakesLaneZeroInMono) {
    fill(1, 1, 0.1f);
    m().process(128);
    EXPECT_FLOAT_EQ(m().output().left(5), 0.8f);
    EXPECT_FLOAT_EQ(m().output().right(5), 0.8f);
    t->setParameter(kMono, 0.5f);
    m().process(128);
    EXPECT_FLOAT_EQ(m().output().left(5), 0.1f);
    // Pan fully left doubles the left gain: 8 lanes * 0.1 * 2 = 1.6.
    t->setParameter(kOMPan1, 0.0f);
    t->setParameter(kMono, 0.0f);
    m().process(128);
    EXPECT_FLOAT_EQ(m().output().left(0), 1.6f);
    EXPECT_EQ(m().output().right(0), 0.0f);
    m().setMuted(1);
    m().process(128);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(m().output().v[i], 0.0f);
    m().setMuted(0);
}

TEST_F(Rack, WritingATypeClearsTheOutputsBeforeAnySlotReadsThem) {
    // Slot 5 was a module that left output behind; slot 2 (processed
    // earlier) reads it through a VCA with unity gain.
    fill(5, 1, 0.5f);
    t->setParameter(slotParam(2, kPosType), 0.03f);  // VCA
    t->setParameter(slotParam(2, kPosSli + 0), 1.0f);
    t->setParameter(slotParam(2, kPosKnb + 0), 1.0f);  // Default Gain 100 %
    // Jack codes count four outputs per slot: (5 - 1) * 4 + 1 = 17. Slot 2 output 1 is likewise
    // code 5, used for the mixer input below.
    t->setParameter(slotParam(2, kPosJk + 0), 0.17f);  // Sig 1 = slot 5 output 1
    t->setParameter(kOMJk1, 0.05f);
    m().process(128);
    m().process(128);
    EXPECT_GT(m().output().left(100), 0.1f);
    t->setParameter(slotParam(5, kPosType), 0.0f);  // same value: still clears
    m().process(128);
    m().process(128);
    // 1024 samples are eight lanes of 128 frames, so the whole port must be cleared and not just
    // lane 0.
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(m().slot(5).out[0].data()[i], 0.0f);
    EXPECT_EQ(m().output().left(127), 0.0f);
}

TEST_F(Rack, GainsAndReadoutsOfTheMixer) {
    t->setParameter(kOMVol2, 0.5f);
    t->setParameter(kOMPan2, 0.25f);
    // Indices 2 and 3 are the left and right gains of mixer input 2. The volume 0.5 enters as
    // 0.25, its square, unlike the linear master volume.
    EXPECT_FLOAT_EQ(m().mixerGain(2), 0.75f * 0.25f * 2.0f);
    EXPECT_FLOAT_EQ(m().mixerGain(3), 0.25f * 0.25f * 2.0f);
    char text[32];
    t->registry()[kOMPan2].readout->get(text, sizeof text);
    EXPECT_STREQ(text, "25 %");
}

TEST_F(Rack, ChangesOfOneSlotResolveOnlyItsJacks) {
    t->setParameter(slotParam(4, kPosType), 0.03f);
    t->registry()[slotParam(4, kPosJk)].value = 0.41f;  // stored without notification
    t->registry()[slotParam(6, kPosJk)].value = 0.41f;
    // Resolving happens inside setParameter, without a process call. Slot 4 picks up its stored
    // 0.41 as the CV port, while slot 6 keeps the silent port until one of its own parameters is
    // set.
    t->setParameter(slotParam(4, kPosKnb), 0.2f);  // any parameter of slot 4
    EXPECT_EQ(m().slot(4).jack[0].port(), &t->voices().cvPort());
    EXPECT_EQ(m().slot(6).jack[0].port(), &silentPort());
}

TEST_F(Rack, FeedbackToOwnSlotSeesThePreviousBlock) {
    // A MISC inverter reading its own output 4 flips sign once per block.
    t->setParameter(slotParam(1, kPosType), 0.06f);
    t->setParameter(slotParam(1, kPosJk + 4), 0.04f);  // INVERTER In = slot 1 output 4
    m().process(128);
    // Planted only after a block has carried out the clear from the type write; the next two
    // blocks then give -0.25 and 0.25.
    fill(1, 4, 0.25f);
    m().process(128);
    EXPECT_EQ(m().slot(1).out[3].data()[0], -0.25f);
    m().process(128);
    EXPECT_EQ(m().slot(1).out[3].data()[1000], 0.25f);
}

TEST(SharedDsp, Exp2NoiseAndDcBlocker) {
    EXPECT_EQ(exp2Lookup(0.0f), 1.0f);
    EXPECT_EQ(exp2Lookup(5.0f), 32.0f);
    EXPECT_EQ(exp2Lookup(10.0f), 1024.0f);
    EXPECT_NEAR(exp2Lookup(0.5f), 1.41421f, 1e-5f);
    // The table runs one entry past its 1024 steps, so the end of the octave, 2, can be read as
    // well.
    EXPECT_EQ(exp2Tables().fraction[1024], 2.0f);
    // One unit is an octave: 261.626 Hz (middle C) is 32 times the zero pitch, about 8.176 Hz.
    EXPECT_NEAR(kPitchZeroHz * exp2Lookup(5.0f), 261.626f, 0.001f);
    EXPECT_NEAR(kPitchZeroHz * exp2Lookup(6.0f), 523.25f, 0.01f);

    // xorshift128 from its published starting state gives the published
    // words 3701687786, 458299110, 2500872618, 3633119408 (0x...EA, 0x...E6,
    // 0x...AA, 0x...B0); a level is the low byte / 128 - 1.
    Noise words, levels;
    for (std::uint32_t expected : {3701687786u, 458299110u, 2500872618u, 3633119408u})
        EXPECT_EQ(words.nextWord(), expected);
    // A second generator is needed because each call advances the state. Both start alike, so the
    // first level comes from the first word: 234 / 128 - 1 = 0.828125.
    for (float expected :
         {234.0f / 128.0f - 1.0f, 230.0f / 128.0f - 1.0f, 170.0f / 128.0f - 1.0f, 176.0f / 128.0f - 1.0f})
        EXPECT_EQ(levels.next(), expected);

    DcBlocker dc;
    // The first output equals the input, so the history starts at zero. With the input held at 1,
    // each later output is the previous one times R, decaying towards zero.
    float prev = dc.step(1.0f);
    EXPECT_EQ(prev, 1.0f);
    for (int i = 0; i < 10; ++i) {
        float y1 = dc.step(1.0f);
        EXPECT_FLOAT_EQ(y1, prev * DcBlocker::R);
        prev = y1;
    }
}
