#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/FloatMode.h"
#include "support/DispatchRule.h"
#include "support/Instance.h"

namespace {

// One MIDI message at an absolute frame of the stream a host plays.
struct TimedEvent {
    int frame;
    int status, d1, d2;
};

// A host that plays program 0 in calls of `block` frames and hands every
// event to the call that holds its frame (deltaFrames counted from the start
// of that call). eventsEveryCall: processEvents before every call, with an
// empty list when there is nothing to send; otherwise only before calls that
// bring events. Returns the left and right channels back to back.
std::vector<float> play(int block, int total, const std::vector<TimedEvent>& events, bool eventsEveryCall = true) {
    TestInstance t;
    std::vector<float> left, right, l, r;
    size_t next = 0;
    for (int start = 0; start < total; start += block) {
        const int n = std::min(block, total - start);
        std::vector<vst::VstMidiEvent> list;
        for (; next < events.size() && events[next].frame < start + n; ++next) {
            const TimedEvent& e = events[next];
            list.push_back(midiEvent(e.frame - start, e.status, e.d1, e.d2));
        }
        if (eventsEveryCall || !list.empty()) t.midi(list);
        t.render(n, l, r);
        left.insert(left.end(), l.begin(), l.end());
        right.insert(right.end(), r.begin(), r.end());
    }
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

// Where the rule puts each event: the number of renders before it is applied.
std::vector<int> dispatchPoints(int block, const std::vector<TimedEvent>& events, bool eventsEveryCall) {
    std::vector<int> points;
    for (const TimedEvent& e : events) {
        const int s = e.frame / block * block;
        // The next processEvents: the next call, or the next call with events.
        int next = s + block;
        if (!eventsEveryCall) {
            next = -1;
            for (const TimedEvent& later : events)
                if (later.frame >= s + block) {
                    next = later.frame / block * block;
                    break;
                }
        }
        points.push_back(rendersBeforeDispatch(s, e.frame - s, next));
    }
    return points;
}

}  // namespace

// An event is applied after the first block rendered in its call whose
// counter reaches its deltaFrames, or at the start of the next processEvents
// when the call renders too little. A host with 128-frame calls that sends
// each event at the start of call m - 1 has it applied after render m, so it
// stands for every other host: the output must have the same bits. Small
// host blocks hear a note up to one block sooner than 128-frame ones.
TEST(BlockRendering, EventsAreAppliedByTheCallsTheyCameWith) {
    const int total = 44100 / 2;
    struct Case {
        const char* what;
        std::vector<TimedEvent> events;
    };
    const Case cases[] = {
        {"chord, held", {{4352, 0x90, 60, 100}, {4352, 0x90, 64, 90}, {4352, 0x90, 67, 80}}},
        {"a short note and a controller mid-call",
         {{3000, 0x90, 62, 100}, {3010, 0xB0, 7, 40}, {6350, 0x80, 62, 0}, {9000, 0x90, 69, 70}}},
        {"note off at once", {{512, 0x90, 60, 127}, {13001, 0x90, 60, 0}, {13001, 0x90, 48, 100}}},
    };
    for (const Case& c : cases) {
        for (int block : {1, 37, 64, 100, 128, 1000, 4096}) {
            // Events at the start, then in the middle of calls.
            for (int shift : block > 1 ? std::vector<int>{0, block / 2} : std::vector<int>{0}) {
                for (bool everyCall : {true, false}) {
                    SCOPED_TRACE(testing::Message() << c.what << ", host block " << block << ", events " << shift
                                                    << " frames into their calls"
                                                    << (everyCall ? "" : ", processEvents only with events"));
                    std::vector<TimedEvent> events = c.events;
                    for (TimedEvent& e : events) e.frame = e.frame / block * block + std::min(shift, block - 1);
                    const std::vector<int> points = dispatchPoints(block, events, everyCall);
                    ASSERT_TRUE(std::is_sorted(points.begin(), points.end()));
                    std::vector<TimedEvent> at128 = events;
                    for (size_t i = 0; i < events.size(); ++i) at128[i].frame = 128 * (points[i] - 1);
                    const std::vector<float> reference = play(128, total, at128);
                    const std::vector<float> out = play(block, total, events, everyCall);
                    ASSERT_EQ(out.size(), reference.size());
                    double energy = 0;
                    for (float x : reference) energy += (double)x * x;
                    ASSERT_GT(energy, 1.0) << "the notes must be audible";
                    EXPECT_EQ(std::memcmp(out.data(), reference.data(), out.size() * sizeof(float)), 0);
                }
            }
        }
    }
}

// What a listener hears: a note at frame 4352 (a block boundary) or 512
// sounds one internal block sooner from hosts whose calls end before the
// render that a 128-frame host applies it after (the next processEvents
// comes first), and at the same frame from the others.
TEST(BlockRendering, SmallHostBlocksHearANoteUpToOneBlockSooner) {
    auto firstSound = [](int block, int frame, bool everyCall) {
        const std::vector<float> out = play(block, 8192, {{frame, 0x90, 60, 100}}, everyCall);
        int first = 0;
        while (first < 8192 && out[(size_t)first] == 0.0f) ++first;
        return first;
    };
    // clang-format off
    for (int frame : {4352, 512}) {
        const int at128 = firstSound(128, frame, true);
        ASSERT_LT(at128, 8192);
        const struct {
            int block;
            bool everyCall, sooner;
        } cases[] = {{1, true, true},     {37, true, true},    {64, true, true},   {100, true, true},
                     {1000, true, true},  {4096, true, true},  {256, true, false}, {1, false, false},
                     {64, false, false}};
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "host block " << c.block << ", note at " << frame
                                            << (c.everyCall ? "" : ", processEvents only with events"));
            EXPECT_EQ(firstSound(c.block, frame, c.everyCall), at128 - (c.sooner ? 128 : 0));
        }
    }
    // clang-format on
}

// Dense streams: every event a host sends is applied, whatever the host's
// block size. Controller 7 drives MasterVol, so each controller message is
// one automation the host is told of; controller 20 drives nothing.
TEST(BlockRendering, DenseStreamsLoseNothing) {
    // 16 calls of 100 frames with 100 controller messages each, from two
    // positions of the internal block; the last call's messages are applied
    // by the next processEvents.
    for (int phase : {0, 50}) {
        SCOPED_TRACE(testing::Message() << "from frame " << phase);
        TestInstance t;
        std::vector<float> l, r;
        t.midi({});
        t.render(phase, l, r);
        t.host.automation.clear();
        for (int call = 0; call < 16; ++call) {
            std::vector<vst::VstMidiEvent> list;
            for (int i = 0; i < 100; ++i) list.push_back(midiEvent(i, 0xB0, 7, (call * 100 + i) % 128));
            t.midi(list);
            t.render(100, l, r);
        }
        t.midi({});
        ASSERT_EQ(t.host.automation.size(), 1600u);
        for (size_t i = 0; i < 1600; ++i) {
            ASSERT_EQ(t.host.automation[i].index, kMasterVol);
            ASSERT_EQ(t.host.automation[i].value, (float)(i % 128) / 127.0f) << i;
        }
    }
    // One call of 600 controller messages, more than the queue holds, then
    // the note-offs, the sustain pedal's release and all notes off: the
    // controllers make room, every message is applied, the notes end.
    for (int extra : {0, 1, 700}) {
        SCOPED_TRACE(testing::Message() << extra << " controllers after the first 600");
        TestInstance t;
        std::vector<float> l, r;
        t.midi({midiEvent(0, 0x90, 60, 100), midiEvent(0, 0x90, 64, 100), midiEvent(0, 0xB0, 64, 127)});
        t.render(128, l, r);
        ASSERT_EQ(t->voices().note(0), 60);
        t.host.automation.clear();
        std::vector<vst::VstMidiEvent> list;
        for (int i = 0; i < 600; ++i) list.push_back(midiEvent(i, 0xB0, 7, i % 128));
        list.push_back(midiEvent(600, 0x80, 60, 0));
        for (int i = 0; i < extra; ++i) list.push_back(midiEvent(601, 0xB0, 7, i % 128));
        list.push_back(midiEvent(700, 0xB0, 64, 0));
        list.push_back(midiEvent(700, 0x90, 67, 100));
        list.push_back(midiEvent(700, 0xB0, 123, 0));
        t.midi(list);
        t.render(1024, l, r);
        EXPECT_EQ(t.host.automation.size(), 600u + (size_t)extra);
        EXPECT_EQ(t->getParameter(kMasterVol), (float)((extra ? extra - 1 : 599) % 128) / 127.0f);
        for (int v = 0; v < 8; ++v) EXPECT_EQ(t->voices().note(v), 0) << "lane " << v;
        EXPECT_EQ(t->midiEventsAppliedEarly(), (unsigned)(extra + 4));  // the controllers made the room
    }
    // 700 notes in one call and no controller to give way: the earliest
    // notes are applied early, and every key is released in the end.
    {
        TestInstance t;
        std::vector<float> l, r;
        std::vector<vst::VstMidiEvent> list;
        for (int i = 0; i < 350; ++i) {
            list.push_back(midiEvent(2 * i, 0x90, 40 + i % 50, 100));
            list.push_back(midiEvent(2 * i + 1, 0x80, 40 + i % 50, 0));
        }
        t.midi(list);
        t.render(1024, l, r);
        EXPECT_EQ(t->midiEventsAppliedEarly(), 100u);
        for (int v = 0; v < 8; ++v) EXPECT_EQ(t->voices().note(v), 0) << "lane " << v;
    }
    // Program 0 in one-frame calls, five unmapped controllers in each, then
    // a note-off: the note ends and is silent a second later.
    {
        TestInstance t;
        std::vector<float> l, r;
        for (int frame = 0; frame < 44100 + 2000; ++frame) {
            std::vector<vst::VstMidiEvent> list;
            if (frame == 0) list.push_back(midiEvent(0, 0x90, 60, 100));
            for (int i = 0; i < 5; ++i) list.push_back(midiEvent(0, 0xB0, 20, (frame + i) % 128));
            if (frame == 2047) list.push_back(midiEvent(0, 0x80, 60, 0));
            t.midi(list);
            t.render(1, l, r);
            if (frame == 2046) {
                ASSERT_EQ(t->voices().note(0), 60);
            }
        }
        EXPECT_EQ(t->voices().note(0), 0);
        double sum = 0;
        const int window = 4410;
        for (int i = 0; i < window; ++i) {
            t.midi({});
            t.render(1, l, r);
            sum += (double)l[0] * l[0];
        }
        EXPECT_LT(std::sqrt(sum / window), 1e-3) << "the note still sounds";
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
    EXPECT_EQ(t->voices().note(0), 61);   // any channel
    EXPECT_EQ(t->voices().note(1), 0);    // note on with velocity 0 released it
    EXPECT_EQ(t->voices().bend(), 0.0f);  // 0x2000 is the centre
    EXPECT_EQ(t->getProgram(), 0);        // program change ignored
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
    const unsigned before = platform::floatControlWord();
    ASSERT_EQ(before & 0x8040u, 0u);
    std::vector<float> l, r;
    t.render(300, l, r);
    EXPECT_EQ(t.host.mxcsrAtGetTime & 0x8040u, 0x8040u);
    EXPECT_EQ(platform::floatControlWord(), before);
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
