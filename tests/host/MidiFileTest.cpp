// Standard MIDI File reader and writer of the command-line host.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tools/host/MidiFile.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the low `bytes` bytes of v, highest first, the byte order of every number in a MIDI file
// header. putBig(out, 480, 2) shifts by 8, then by 0, and pushes 0x01, 0xE0. Bits above the
// requested width are dropped.
void putBig(Bytes& out, std::uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back((std::uint8_t)(v >> (8 * i)));
}

// A file from hand-written track bodies; declaredTracks < 0 declares as many
// tracks as given.
Bytes smf(int format, int division, const std::vector<Bytes>& tracks, int declaredTracks = -1) {
    // The chunk length 6 covers the three two-byte fields that follow: format, track count and
    // division.
    Bytes out = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
    putBig(out, (std::uint32_t)format, 2);
    putBig(out, (std::uint32_t)(declaredTracks < 0 ? (int)tracks.size() : declaredTracks), 2);
    putBig(out, (std::uint32_t)division, 2);
    // Bodies are copied verbatim and the length is always the true body size, so a damaged body
    // reaches the event parser instead of failing at the chunk level. No end-of-track event is
    // added; a test that wants one writes FF 2F 00 itself.
    for (const Bytes& body : tracks) {
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        putBig(out, (std::uint32_t)body.size(), 4);
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

// Returns the parser's error text. An empty string means success, which is why tests compare with
// "" before they look at the song.
std::string parse(const Bytes& file, host::MidiSong& song, double initialBpm = 120.0) {
    return host::parseMidiFile(file.data(), file.size(), song, initialBpm);
}

// Takes only the first e.size bytes, so a program change compares as two bytes and unused space in
// data never matters.
Bytes message(const host::MidiEvent& e) { return Bytes(e.data, e.data + e.size); }

TEST(MidiFileRead, RunningStatusCarriesTheStatusOfOneAndTwoByteMessages) {
    Bytes track = {
        0x00, 0x90, 0x3C, 0x64,       // note on
        0x60, 0x3E, 0x50,             // running note on, 96 ticks later
        0x60, 0x3C, 0x00,             // running note on with velocity 0
        0x00, 0xC1, 0x05,             // program change: one data byte
        0x00, 0x07,                   // running program change
        0x00, 0xFF, 0x01, 0x01, 'x',  // a meta event between running messages
        0x00, 0x09,                   // running status survives the meta event
        0x00, 0xE2, 0x00, 0x40,       // pitch bend centre
        0x00, 0xFF, 0x2F, 0x00,
    };
    host::MidiSong song;
    // The division of 96 makes each 0x60 delta exactly one quarter, which puts the events at ticks
    // 0, 96 and 192.
    ASSERT_EQ(parse(smf(0, 96, {track}), song), "");
    // The velocity-0 note-on must stay a 0x90 message; the reader does not turn it into a
    // note-off. The meta event yields no entry.
    const std::vector<std::pair<std::uint64_t, Bytes>> expected = {
        {0, {0x90, 0x3C, 0x64}}, {96, {0x90, 0x3E, 0x50}}, {192, {0x90, 0x3C, 0x00}}, {192, {0xC1, 0x05}},
        {192, {0xC1, 0x07}},     {192, {0xC1, 0x09}},      {192, {0xE2, 0x00, 0x40}},
    };
    // Fatal on purpose: the loop below indexes song.events by the expected count.
    ASSERT_EQ(song.events.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(song.events[i].tick, expected[i].first) << "event " << i;
        EXPECT_EQ(message(song.events[i]), expected[i].second) << "event " << i;
    }
    EXPECT_EQ(song.format, 0);
    EXPECT_DOUBLE_EQ(song.events[1].seconds, 0.5);  // 96 ticks = one quarter at 120 BPM
}

TEST(MidiFileRead, SystemExclusiveIsSkipped) {
    // F0 with length 3 skips 7E 01 F7. After a delta of 0x10, an F7 event with length 1 skips 02.
    // The note-on then follows with delta 0.
    Bytes track = {0x00, 0xF0, 0x03, 0x7E, 0x01, 0xF7, 0x10, 0xF7, 0x01, 0x02, 0x00, 0x91, 0x40, 0x70};
    host::MidiSong song;
    ASSERT_EQ(parse(smf(0, 480, {track}), song), "");
    ASSERT_EQ(song.events.size(), 1u);
    EXPECT_EQ(message(song.events[0]), (Bytes{0x91, 0x40, 0x70}));
    // The delta in front of a skipped event still counts: 0 + 16 + 0 = 16.
    EXPECT_EQ(song.events[0].tick, 16u);
}

TEST(MidiFileRead, TempoChangesMapTicksToSeconds) {
    // 480 ticks per quarter; 120 BPM from tick 0, 240 BPM from tick 960.
    Bytes tempoTrack = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,        // 500000 us per quarter
                        0x87, 0x40, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90,  // +960: 250000 us
                        0x00, 0xFF, 0x2F, 0x00};
    // Deltas hold seven bits per byte: 0x83 0x60 is 3 * 128 + 96 = 480, and 0x87 0x40 is 7 * 128 +
    // 64 = 960.
    Bytes notes = {0x00, 0x90, 0x3C, 0x64, 0x83, 0x60, 0x80, 0x3C, 0x40,        // ticks 0, 480
                   0x83, 0x60, 0x90, 0x3E, 0x64, 0x83, 0x60, 0x80, 0x3E, 0x40,  // ticks 960, 1440
                   0x87, 0x40, 0xFF, 0x2F, 0x00};                               // end at 2400
    host::MidiSong song;
    // The 60 BPM passed here must lose to the tempo event at tick 0; otherwise the event at tick
    // 480 would land at 1.0 s, not 0.5 s. The tempo changes sit in the other track, so they have
    // to apply to the whole song.
    ASSERT_EQ(parse(smf(1, 480, {tempoTrack, notes}), song, 60.0), "");
    ASSERT_EQ(song.events.size(), 4u);
    const double seconds[] = {0.0, 0.5, 1.0, 1.25};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(song.events[i].seconds, seconds[i], 1e-12) << "event " << i;
    // The end is the tick of the end-of-track event, 1440 + 960, not that of the last note.
    EXPECT_EQ(song.endTick, 2400u);
    EXPECT_NEAR(song.endSeconds, 1.0 + 1440.0 / 480.0 * 0.25, 1e-12);

    const host::TempoMap& map = song.tempo;
    EXPECT_NEAR(map.quartersAt(0.75), 1.5, 1e-12);
    EXPECT_NEAR(map.quartersAt(1.125), 2.5, 1e-12);  // 2 quarters, then 0.125 s at 4 per second
    EXPECT_NEAR(map.bpmAt(0.99), 120.0, 1e-9);
    // A tempo change already applies at its own instant, and the last tempo holds beyond the end
    // of the song at 1.75 s.
    EXPECT_NEAR(map.bpmAt(1.0), 240.0, 1e-9);
    EXPECT_NEAR(map.bpmAt(5.0), 240.0, 1e-9);
}

TEST(MidiFileRead, InitialTempoHoldsUntilTheFirstTempoEvent) {
    Bytes track = {0x00, 0x90, 0x3C, 0x64, 0x83, 0x60, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,  // 1 s per quarter
                   0x83, 0x60, 0x80, 0x3C, 0x40};
    host::MidiSong song;
    ASSERT_EQ(parse(smf(0, 480, {track}), song, 90.0), "");
    ASSERT_EQ(song.events.size(), 2u);
    // One quarter at 90 BPM, then one at 60 BPM.
    EXPECT_NEAR(song.events[1].seconds, 60.0 / 90.0 + 1.0, 1e-12);
    EXPECT_NEAR(song.tempo.bpmAt(0.0), 90.0, 1e-9);
}

TEST(MidiFileRead, TypeOneTracksMergeByTickKeepingTrackOrderOnTies) {
    // Delta 0x64 is 100 ticks; the second track gets there as 50 + 50, which makes the tie at tick
    // 100.
    Bytes first = {0x00, 0x90, 0x3C, 0x64, 0x64, 0x80, 0x3C, 0x40};   // ticks 0, 100 on channel 1
    Bytes second = {0x32, 0x91, 0x40, 0x64, 0x32, 0x81, 0x40, 0x40};  // ticks 50, 100 on channel 2
    host::MidiSong song;
    ASSERT_EQ(parse(smf(1, 480, {first, second}), song), "");
    EXPECT_EQ(song.trackCount, 2);
    // Tick, zero-based track index and status byte.
    const std::vector<std::tuple<std::uint64_t, int, std::uint8_t>> expected = {
        {0, 0, 0x90}, {50, 1, 0x91}, {100, 0, 0x80}, {100, 1, 0x81}};
    ASSERT_EQ(song.events.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(song.events[i].tick, std::get<0>(expected[i])) << "event " << i;
        EXPECT_EQ(song.events[i].track, std::get<1>(expected[i])) << "event " << i;
        EXPECT_EQ(song.events[i].data[0], std::get<2>(expected[i])) << "event " << i;
    }
}

TEST(MidiFileRead, MalformedFilesGiveAnErrorNamingTheFault) {
    const Bytes note = {0x00, 0x90, 0x3C, 0x64};
    // Six data bytes are present, but the length field declares 4, so the declared length is what
    // must be rejected.
    Bytes shortHeader = {'M', 'T', 'h', 'd', 0, 0, 0, 4, 0, 0, 0, 1, 0, 0};
    Bytes cutTrack = smf(0, 480, {note});
    // The track length still says 4 while only three bytes remain.
    cutTrack.pop_back();
    struct Case {
        const char* name;
        Bytes file;
        const char* expected;
    };
    // Each expected text is a fragment of the message, so the rest of the wording may change
    // without breaking the test.
    const Case cases[] = {
        {"empty", {}, "MThd"},
        {"other format", {'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 0, 0, 1, 1, 0xE0}, "MThd"},
        {"short header", shortHeader, "shorter than 6"},
        {"SMPTE division", smf(0, 0xE728, {note}), "SMPTE"},
        {"zero division", smf(0, 0, {note}), "division"},
        {"format 2", smf(2, 480, {note}), "format 2"},
        {"missing track", smf(1, 480, {note}, 2), "declares 2 tracks"},
        {"truncated chunk", cutTrack, "truncated"},
        {"no running status", smf(0, 480, {{0x00, 0x3C, 0x64}}), "running status"},
        {"long delta", smf(0, 480, {{0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 0x3C, 0x64}}), "longer than 4 bytes"},
        {"cut message", smf(0, 480, {{0x00, 0x90, 0x3C}}), "truncated channel message"},
        {"cut delta", smf(0, 480, {{0x00, 0x90, 0x3C, 0x64, 0x81}}), "truncated delta time"},
        {"meta too long", smf(0, 480, {{0x00, 0xFF, 0x01, 0x10, 'a'}}), "past the end"},
        {"status as data", smf(0, 480, {{0x00, 0x90, 0x3C, 0x90, 0x3C, 0x64}}), "top bit"},
        {"system message", smf(0, 480, {{0x00, 0xF2, 0x00, 0x00}}), "unexpected system message"},
        {"zero tempo", smf(0, 480, {{0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00}}), "zero"},
        {"bad tempo size", smf(0, 480, {{0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1}}), "3 bytes"},
    };
    for (const Case& c : cases) {
        host::MidiSong song;
        std::string error = parse(c.file, song);
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.name << ": got \"" << error << "\"";
        // Errors must fit on one line.
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.name;
    }
}

TEST(MidiFileRead, EveryTruncationOfAValidFileIsAnError) {
    Bytes file = smf(1, 480,
                     {{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00},
                      {0x00, 0x90, 0x3C, 0x64, 0x83, 0x60, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00}});
    host::MidiSong song;
    // The whole file must parse first, so that each failure below is due to the cut alone.
    ASSERT_EQ(parse(file, song), "");
    // The file is 14 + 19 + 20 = 53 bytes. The cut at 33 leaves a complete first track and is an
    // error only because the header declares two.
    for (std::size_t length = 0; length < file.size(); ++length) {
        Bytes cut(file.begin(), file.begin() + (long)length);
        EXPECT_NE(parse(cut, song), "") << "prefix of " << length << " bytes";
    }
}

TEST(MidiFileWrite, WrittenEventsReadBackWithTheirTicksAndBytes) {
    using host::MidiWriteEvent;
    std::vector<MidiWriteEvent> conductor = {MidiWriteEvent::tempo(0, 150.0)};
    // Out of order on purpose, and one delta that needs all four length bytes.
    std::vector<MidiWriteEvent> notes = {
        MidiWriteEvent::noteOff(0x0FFFFFF, 3, 70),
        MidiWriteEvent::noteOn(10, 3, 70, 99),
        MidiWriteEvent::channel(10, 0xB3, 64, 127),
        MidiWriteEvent::channel(200, 0xC3, 12, 0),
    };
    // The writer has to sort by tick before it forms deltas, and keep the given order of the two
    // events at tick 10. The last delta, 0x0FFFFFF - 200, exceeds the 2097151 that three length
    // bytes can hold.
    Bytes file = host::writeMidiFile(1, 240, {conductor, notes});
    host::MidiSong song;
    ASSERT_EQ(parse(file, song), "");
    EXPECT_EQ(song.format, 1);
    EXPECT_EQ(song.trackCount, 2);
    EXPECT_EQ(song.tempo.ticksPerQuarter(), 240);
    EXPECT_NEAR(song.tempo.bpmAt(0.0), 150.0, 0.01);
    // The program change loses its unused second argument, and the note-off reads back with
    // release velocity 64, which the caller never passed.
    const std::vector<std::pair<std::uint64_t, Bytes>> expected = {
        {10, {0x93, 70, 99}}, {10, {0xB3, 64, 127}}, {200, {0xC3, 12}}, {0x0FFFFFF, {0x83, 70, 64}}};
    ASSERT_EQ(song.events.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(song.events[i].tick, expected[i].first) << "event " << i;
        EXPECT_EQ(message(song.events[i]), expected[i].second) << "event " << i;
    }
    EXPECT_EQ(song.endTick, 0x0FFFFFFu);
}

TEST(MidiFileWrite, DemoPhraseIsAFourBarTypeOneSongWithChordsAndBalancedNotes) {
    Bytes file = host::makeDemoPhrase();
    host::MidiSong song;
    ASSERT_EQ(parse(file, song), "");
    EXPECT_EQ(song.format, 1);
    EXPECT_GE(song.trackCount, 2);
    EXPECT_NEAR(song.tempo.bpmAt(0.0), 110.0, 0.01);
    // Four bars of four quarters at 110 BPM, about 8.727 s. The tolerance leaves room for a tempo
    // stored as whole microseconds per quarter.
    EXPECT_NEAR(song.endSeconds, 16 * 60.0 / 110.0, 1e-3);

    // Every note-on is released later on the same channel and key, and at
    // some moment at least three notes sound together.
    std::map<int, int> sounding;  // channel * 128 + key -> count
    int most = 0, current = 0;
    for (const host::MidiEvent& e : song.events) {
        // Folds channel and key into one number: status 0x91 with key 60 gives 1 * 128 + 60 = 188.
        int kind = e.data[0] & 0xF0, id = (e.data[0] & 0x0F) * 128 + e.data[1];
        // A note-on with velocity 0 fails this test and falls through to the release branch; other
        // message kinds match neither branch.
        if (kind == 0x90 && e.data[2] > 0) {
            ++sounding[id];
            most = std::max(most, ++current);
        } else if (kind == 0x80 || kind == 0x90) {
            // Checked before the decrement, so no count goes below zero. A key never pressed reads
            // as 0, because operator[] creates the entry.
            ASSERT_GT(sounding[id], 0) << "release without a note at tick " << e.tick;
            --sounding[id];
            --current;
        }
    }
    // As no single count can be negative, a total of zero means that every key was released.
    EXPECT_EQ(current, 0);
    EXPECT_GE(most, 4);
}

}  // namespace
