// Standard MIDI File reading and writing for the command-line host: the reader
// turns a type 0 or type 1 file into one list of channel messages in time
// order with a tempo map; the writer produces type 0/1 files from timed
// messages. Pure functions on byte buffers, no I/O, usable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

// Tick-to-time conversion for one file: division in ticks per quarter note and
// the tempo changes in tick order. Before the first change the initial tempo
// holds.
class TempoMap {
public:
    TempoMap() : TempoMap(480, 120.0) {}
    TempoMap(int ticksPerQuarter, double initialBpm);

    // Adds a tempo change in microseconds per quarter note at a tick. Changes
    // must come in ascending tick order; a change at the tick of the previous
    // one replaces it.
    void addChange(std::uint64_t tick, double microsPerQuarter);

    int ticksPerQuarter() const { return ticksPerQuarter_; }
    // Seconds from tick 0 to the tick.
    double secondsAt(std::uint64_t tick) const;
    // Position in quarter notes at a time in seconds (the host's ppq position).
    double quartersAt(double seconds) const;
    // Tempo in beats per minute in force at a time in seconds.
    double bpmAt(double seconds) const;

private:
    struct Segment {
        std::uint64_t tick;
        double seconds;           // time of the segment start
        double microsPerQuarter;  // tempo from the segment start on
    };
    const Segment& segmentAtSeconds(double seconds) const;

    int ticksPerQuarter_;
    std::vector<Segment> segments_;  // never empty; segments_[0].tick == 0
};

// One channel message (note on/off, poly pressure, control change, program
// change, channel pressure, pitch bend) with its status byte made explicit.
struct MidiEvent {
    std::uint64_t tick = 0;
    double seconds = 0.0;
    std::uint8_t data[3] = {0, 0, 0};
    std::uint8_t size = 0;  // 2 or 3 bytes
    std::uint16_t track = 0;
};

struct MidiSong {
    int format = 0;
    int trackCount = 0;
    TempoMap tempo;
    // Channel messages of every track merged by tick; messages at the same tick
    // keep track order, then file order.
    std::vector<MidiEvent> events;
    // The latest tick of any event, end-of-track markers included.
    std::uint64_t endTick = 0;
    double endSeconds = 0.0;
};

// Parses a Standard MIDI File. Returns an empty string on success, otherwise
// one line telling what is wrong (the song is then unspecified). initialBpm is
// the tempo until the file's first tempo event. System exclusive and meta
// events other than tempo and end of track are skipped. Format 2 and SMPTE
// time division are refused.
std::string parseMidiFile(const std::uint8_t* bytes, std::size_t size, MidiSong& song, double initialBpm = 120.0);

// One event to write: bytes as they follow the delta time in the file, that is
// a complete channel message, or FF type length data for a meta event.
struct MidiWriteEvent {
    std::uint32_t tick = 0;
    std::vector<std::uint8_t> bytes;

    static MidiWriteEvent channel(std::uint32_t tick, std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
    static MidiWriteEvent noteOn(std::uint32_t tick, int channel, int key, int velocity);
    static MidiWriteEvent noteOff(std::uint32_t tick, int channel, int key);
    static MidiWriteEvent meta(std::uint32_t tick, std::uint8_t type, const std::vector<std::uint8_t>& data);
    static MidiWriteEvent tempo(std::uint32_t tick, double bpm);
    static MidiWriteEvent text(std::uint32_t tick, std::uint8_t type, const std::string& text);
};

// Builds a file of the given format (0 or 1) from one event list per track.
// Events are written in tick order (stable for equal ticks) without running
// status; each track gets an end-of-track marker unless it has one.
std::vector<std::uint8_t> writeMidiFile(int format, int ticksPerQuarter,
                                        const std::vector<std::vector<MidiWriteEvent>>& tracks);

// A short demonstration phrase: type 1, a tempo track at 110 BPM in 4/4, a
// melody on channel 1 and chords on channel 2, four bars (about 8.7 s).
std::vector<std::uint8_t> makeDemoPhrase();

}  // namespace host
