#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "support/Instance.h"

namespace {

// Renders total frames of program 0 in host blocks of the given size with a
// chord at the start, returns the left and right channels back to back.
std::vector<float> renderChord(int block, int total) {
    TestInstance t;
    std::vector<float> out;
    std::vector<float> l, r;
    bool first = true;
    for (int done = 0; done < total;) {
        int n = std::min(block, total - done);
        if (first) {
            t.midi({midiEvent(0, 0x90, 60, 100), midiEvent(0, 0x90, 64, 90), midiEvent(0, 0x90, 67, 80)});
            first = false;
        } else {
            t.midi({});
        }
        t.render(n, l, r);
        for (int i = 0; i < n; ++i) {
            out.push_back(l[(size_t)i]);
            out.push_back(r[(size_t)i]);
        }
        done += n;
    }
    return out;
}

}  // namespace

TEST(BlockRendering, OutputIsTheSameForEveryHostBlockSize) {
    const int total = 44100 / 2;
    std::vector<float> reference = renderChord(128, total);
    double energy = 0;
    for (float x : reference) energy += (double)x * x;
    ASSERT_GT(energy, 1.0) << "the chord must be audible";
    for (int block : {1, 37, 64, 1000, 4096}) {
        std::vector<float> out = renderChord(block, total);
        ASSERT_EQ(out.size(), reference.size());
        EXPECT_EQ(std::memcmp(out.data(), reference.data(), out.size() * sizeof(float)), 0) << "block " << block;
    }
}

TEST(BlockRendering, FirstBlockIsSilentAndRenderingRunsOneBlockBehind) {
    TestInstance t;
    t.midi({midiEvent(0, 0x90, 60, 127)});
    std::vector<float> l, r;
    t.render(128, l, r);
    for (int i = 0; i < 128; ++i) ASSERT_EQ(l[(size_t)i], 0.0f);
    // A zero-frame call changes nothing.
    float* outs[2] = {nullptr, nullptr};
    t->processReplacing(nullptr, outs, 0);
}

TEST(BlockRendering, LateEventsAreAppliedAtTheNextProcessEvents) {
    TestInstance t;
    std::vector<float> l, r;
    t.midi({midiEvent(300, 0x90, 60, 100)});
    t.render(256, l, r);  // renders two blocks: counter reaches 256 < 300
    EXPECT_EQ(t->voices().note(0), 0);
    t.midi({midiEvent(0, 0x90, 64, 100)});
    // The late note was dispatched first, before this call's events queued.
    EXPECT_EQ(t->voices().note(0), 60);
    t.render(128, l, r);
    EXPECT_EQ(t->voices().note(1), 64);
}

TEST(BlockRendering, EventsComeDueByBlock) {
    TestInstance t;
    std::vector<float> l, r;
    t.midi({midiEvent(128, 0x90, 60, 100), midiEvent(129, 0x90, 62, 100)});
    t.render(128, l, r);
    EXPECT_EQ(t->voices().note(0), 60);
    EXPECT_EQ(t->voices().note(1), 0);
    t.render(128, l, r);
    EXPECT_EQ(t->voices().note(1), 62);
}

TEST(MidiDispatch, MessagesReachVoicesAndParameters) {
    TestInstance t;
    std::vector<float> l, r;
    t.host.automation.clear();
    t.midi({midiEvent(0, 0xB3, 7, 127), midiEvent(0, 0xB0, 10, 0), midiEvent(0, 0xB0, 0, 127),
            midiEvent(0, 0x95, 61, 100), midiEvent(0, 0x90, 62, 100), midiEvent(0, 0x90, 62, 0),
            midiEvent(0, 0xE0, 0x00, 0x40), midiEvent(0, 0xC0, 5, 0)});
    t.render(128, l, r);
    EXPECT_EQ(t->getParameter(kMasterVol), 1.0f);
    EXPECT_EQ(t->getParameter(kMasterPan), 0.0f);
    ASSERT_EQ(t.host.automation.size(), 2u);  // controller 0 reached nothing
    EXPECT_EQ(t.host.automation[0].index, kMasterVol);
    EXPECT_EQ(t.host.automation[0].value, 1.0f);
    EXPECT_EQ(t.host.automation[1].index, kMasterPan);
    EXPECT_EQ(t->voices().note(0), 61);  // any channel
    EXPECT_EQ(t->voices().note(1), 0);   // note on with velocity 0 released it
    EXPECT_EQ(t->voices().bend(), 0.0f); // 0x2000 is the centre
    EXPECT_EQ(t->getProgram(), 0);       // program change ignored
    t.midi({midiEvent(0, 0xB0, 123, 0)});
    t.render(128, l, r);
    EXPECT_EQ(t->voices().note(0), 0);
}

TEST(BlockRendering, TempoFromTheHostOr120) {
    TestInstance t;
    std::vector<float> l, r;
    t.render(128, l, r);
    t.render(128, l, r);
    EXPECT_FLOAT_EQ(t->beatsPerBlock(), 2.0f / t->blocksPerSecond());
    EXPECT_EQ(t->ppqPosition(), 0.0f);
    t.host.giveTime = true;
    t.host.time.tempo = 90.0;
    t.host.time.ppqPos = 7.5;
    t.render(128, l, r);
    EXPECT_FLOAT_EQ(t->beatsPerBlock(), 1.5f / t->blocksPerSecond());
    EXPECT_EQ(t->ppqPosition(), 7.5f);
}

// Flush-to-zero and denormals-are-zero (MXCSR bits 15 and 6) while a block
// renders (the plug-in asks for the host time from inside the render), the
// caller's mode again afterwards.
TEST(BlockRendering, FlushToZeroOnlyDuringTheCall) {
    TestInstance t;
    const unsigned before = _mm_getcsr();
    ASSERT_EQ(before & 0x8040u, 0u);
    std::vector<float> l, r;
    t.render(300, l, r);
    EXPECT_EQ(t.host.mxcsrAtGetTime & 0x8040u, 0x8040u);
    EXPECT_EQ(_mm_getcsr(), before);
}

TEST(SampleRate, IntegerRateAndBlocksPerSecond) {
    TestInstance t;
    t->setSampleRate(48000.7f);
    EXPECT_EQ(t->sampleRateInt(), 48000);
    EXPECT_EQ(t->blocksPerSecond(), 375.0f);
    t->setSampleRate(22050.0f);
    EXPECT_EQ(t->blocksPerSecond(), 22050.0f / 128.0f);
    t->setSampleRate(0.0f);  // never a zero rate to divide by
    EXPECT_GE(t->sampleRateInt(), 1);
}
