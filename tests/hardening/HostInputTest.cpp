// Host input outside what the interface promises: event times before the
// block, event lists longer than two entries read through the record's
// declared two-entry array. Run under UndefinedBehaviorSanitizer by
// scripts/sanitize.sh, where arithmetic that overflows on such input fails.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "hardening/Engine.h"

using hardening::MidiList;

namespace {

// Frame at which the output first differs from silence, for a note-on with
// the given deltaFrames, in host blocks of 16 frames.
long onsetFrame(int delta) {
    std::unique_ptr<Tessarine> t = hardening::makeInstance();
    t->resume();
    float l[16], r[16];
    float* outs[2] = {l, r};
    for (long call = 0; call < 400; ++call) {
        MidiList m;
        if (call == 0) m.add(delta, 0x90, 60, 120);
        m.sendTo(*t);
        t->processReplacing(nullptr, outs, 16);
        for (int i = 0; i < 16; ++i)
            if (l[i] != 0.0f) return call * 16 + i;
    }
    return -1;
}

}  // namespace

// A negative time (a host that sends events late) must act like time 0,
// also while small blocks render nothing and the event waits for the next
// processEvents.
TEST(HostInput, EventsTimedBeforeTheBlockActAsTimeZero) {
    const long reference = onsetFrame(0);
    ASSERT_GT(reference, 0) << "program 0 must sound";
    for (int delta : {-1, -1000, INT_MIN + 1, INT_MIN})
        EXPECT_EQ(onsetFrame(delta), reference) << "deltaFrames " << delta;
}

// Lists of more than two events, as hosts allocate them, every event taken.
TEST(HostInput, LongEventListsAreReadInFull) {
    std::unique_ptr<Tessarine> t = hardening::makeInstance();
    MidiList m;
    for (int k = 0; k < 8; ++k) m.add(0, 0x90, 60 + k, 100);
    m.sendTo(*t);
    float l[256], r[256];
    float* outs[2] = {l, r};
    t->processReplacing(nullptr, outs, 256);
    int held = 0;
    for (int v = 0; v < kLanes; ++v) held += t->voices().note(v) != 0;
    EXPECT_EQ(held, 8) << "all eight keys reach the voices (lanes in poly mode, the key stack in mono mode)";
}
