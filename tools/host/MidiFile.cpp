/*
 * Converts Standard MIDI File bytes to a time-stamped event list and back, and builds a short demo
 * phrase with the writing half. Parsing checks the header, runs a TrackReader over each track
 * chunk, and collects events and tempo changes from all tracks into shared lists. Only when every
 * track is read can the tempo changes be sorted into a TempoMap, which then turns ticks into
 * seconds. Reading reports failure through a returned message, with an empty string meaning
 * success. Writing sorts each track by tick and stores the gaps between events as delta times.
 */
#include "tools/host/MidiFile.h"

#include <algorithm>
#include <cstdio>

namespace host {

namespace {

// Dividing this by a BPM gives microseconds per quarter, and dividing it by those gives the BPM
// back: 120 BPM is 500000.
constexpr double kMicrosPerMinute = 60000000.0;

// The arguments are long long, so a conversion in fmt has to be a 64-bit one such as %lld or %llX.
// Text beyond 255 characters is cut off.
std::string format(const char* fmt, long long a = 0, long long b = 0, long long c = 0) {
    char text[256];
    std::snprintf(text, sizeof text, fmt, a, b, c);
    return text;
}

// Big-endian, at most 4 bytes; the caller must have checked that they exist. The bytes 07 A1 20
// give 500000.
std::uint32_t readBig(const std::uint8_t* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
}

// Data bytes that follow a channel status byte.
int channelDataBytes(std::uint8_t status) {
    // Dropping the low nibble removes the channel number. Program change (0xC0) and channel
    // pressure (0xD0) carry one data byte, the other channel messages two.
    std::uint8_t kind = status & 0xF0;
    return (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
}

// Kept apart from the events because a tempo change in one track governs the timing of all of
// them.
struct TempoEvent {
    std::uint64_t tick;
    std::uint32_t microsPerQuarter;
    std::uint16_t track;
};

// Reads one MTrk body. Offsets in messages are from the start of the file.
class TrackReader {
public:
    TrackReader(const std::uint8_t* file, std::size_t begin, std::size_t end, int track)
        : file_(file), pos_(begin), end_(end), track_(track) {}

    // Appends to events and tempos and only ever raises endTick, so one set of variables can be
    // passed through all tracks in turn. On an error, what was appended before it stays there.
    std::string read(std::vector<MidiEvent>& events, std::vector<TempoEvent>& tempos, std::uint64_t& endTick) {
        std::uint64_t tick = 0;
        // Last channel status seen, reused when an event starts with a data byte. 0 means none
        // yet, which is unambiguous because a status byte has its top bit set.
        std::uint8_t running = 0;
        while (pos_ < end_) {
            std::uint32_t delta = 0;
            if (std::string e = readVarLen(delta, "delta time"); !e.empty()) return e;
            tick += delta;
            if (pos_ >= end_) return fail("track ends inside an event");
            std::size_t eventStart = pos_;
            std::uint8_t b = file_[pos_];
            if (b == 0xFF) {
                if (end_ - pos_ < 2) return fail("truncated meta event");
                std::uint8_t type = file_[pos_ + 1];
                pos_ += 2;
                std::uint32_t length = 0;
                if (std::string e = readVarLen(length, "meta event length"); !e.empty()) return e;
                // Compared with the bytes left rather than by adding to pos_, so a huge length
                // cannot wrap around. pos_ never exceeds end_, which keeps the subtraction valid.
                if (length > end_ - pos_) return failAt(eventStart, "meta event runs past the end of the track");
                if (type == 0x51) {
                    if (length != 3) return failAt(eventStart, "tempo event must hold 3 bytes");
                    std::uint32_t micros = readBig(file_ + pos_, 3);
                    // Zero would later mean dividing by zero when seconds are turned into quarters
                    // or BPM.
                    if (micros == 0) return failAt(eventStart, "tempo event of zero microseconds per quarter");
                    tempos.push_back({tick, micros, (std::uint16_t)track_});
                }
                pos_ += length;
                // Meta events count towards the end too, so an end-of-track marker placed after
                // the last note lengthens the song.
                endTick = std::max(endTick, tick);
                if (type == 0x2F) return {};  // end of track: anything after it is ignored
                continue;
            }
            if (b == 0xF0 || b == 0xF7) {
                ++pos_;
                std::uint32_t length = 0;
                if (std::string e = readVarLen(length, "system exclusive length"); !e.empty()) return e;
                if (length > end_ - pos_)
                    return failAt(eventStart, "system exclusive event runs past the end of the track");
                pos_ += length;
                endTick = std::max(endTick, tick);
                continue;
            }
            if (b & 0x80) {
                if (b >= 0xF0) return failAt(eventStart, "unexpected system message byte 0x%02llX", b);
                // The status byte is consumed here; with running status pos_ already stands on the
                // first data byte. Either way the code below reads data bytes from pos_.
                running = b;
                ++pos_;
            } else if (running == 0) {
                return failAt(eventStart, "data byte without a running status");
            }
            MidiEvent event;
            event.tick = tick;
            event.track = (std::uint16_t)track_;
            event.data[0] = running;
            int dataBytes = channelDataBytes(running);
            if ((std::size_t)dataBytes > end_ - pos_) return failAt(eventStart, "truncated channel message");
            for (int i = 0; i < dataBytes; ++i) {
                std::uint8_t d = file_[pos_ + i];
                // A set top bit marks a status byte, so the message was cut short or the position
                // is off; reading on would misinterpret the rest of the track.
                if (d & 0x80) return failAt(pos_ + i, "data byte 0x%02llX has its top bit set", d);
                event.data[1 + i] = d;
            }
            pos_ += dataBytes;
            event.size = (std::uint8_t)(1 + dataBytes);
            events.push_back(event);
            endTick = std::max(endTick, tick);
        }
        return {};  // a missing end-of-track marker is tolerated
    }

private:
    // Each byte gives 7 bits, highest group first, and a set top bit means another byte follows:
    // 81 48 is 1 * 128 + 72 = 200. Stopping at 4 bytes keeps the value within 28 bits. On success
    // pos_ is just past the number.
    std::string readVarLen(std::uint32_t& value, const char* what) {
        std::size_t start = pos_;
        value = 0;
        for (int i = 0; i < 4; ++i) {
            if (pos_ >= end_) return failAt(start, (std::string("truncated ") + what).c_str());
            std::uint8_t b = file_[pos_++];
            value = (value << 7) | (b & 0x7F);
            if (!(b & 0x80)) return {};
        }
        return failAt(start, (std::string(what) + " longer than 4 bytes").c_str());
    }

    std::string fail(const char* what) { return failAt(pos_, what); }
    // what serves as a format string for arg, so it may hold at most one conversion and no stray
    // percent sign.
    std::string failAt(std::size_t offset, const char* what, long long arg = 0) {
        return format("track %lld, byte %lld: ", track_, (long long)offset) + format(what, arg);
    }

    const std::uint8_t* file_;
    std::size_t pos_;
    std::size_t end_;
    int track_;
};

// Counterpart of readVarLen. Groups are gathered lowest first and written in reverse, with the top
// bit set on all but the last byte: 200 is gathered as 48, 01 and written as 81 48. Four groups
// hold values up to 0x0FFFFFFF.
void putVarLen(std::vector<std::uint8_t>& out, std::uint32_t value) {
    std::uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = value & 0x7F;
        value >>= 7;
    } while (value != 0 && n < 4);
    while (n > 1) out.push_back(groups[--n] | 0x80);
    out.push_back(groups[0]);
}

void putBig(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back((value >> (8 * i)) & 0xFF);
}

}  // namespace

// ---- TempoMap ----

TempoMap::TempoMap(int ticksPerQuarter, double initialBpm)
    : ticksPerQuarter_(ticksPerQuarter > 0 ? ticksPerQuarter : 480) {
    double bpm = initialBpm > 0.0 ? initialBpm : 120.0;
    // This segment at tick 0 and second 0 is never removed, so segments_ is never empty and the
    // lookups below always have a segment to start from.
    segments_.push_back({0, 0.0, kMicrosPerMinute / bpm});
}

// Changes must arrive in ascending tick order, as each one is timed from those before it. A change
// on the last segment's tick replaces its tempo, so one at tick 0 overrides the initial BPM and
// the later of two equal ticks wins. The negated test also rejects NaN.
void TempoMap::addChange(std::uint64_t tick, double microsPerQuarter) {
    if (!(microsPerQuarter > 0.0)) return;
    Segment& last = segments_.back();
    if (tick <= last.tick) {
        last.microsPerQuarter = microsPerQuarter;
        return;
    }
    double seconds = secondsAt(tick);
    segments_.push_back({tick, seconds, microsPerQuarter});
}

// Finds the last segment starting at or before tick and extends it at its own tempo. With 480
// ticks per quarter at 120 BPM, tick 960 is 960 * 500000 / (1e6 * 480) = 1 second.
double TempoMap::secondsAt(std::uint64_t tick) const {
    const Segment* s = &segments_[0];
    for (const Segment& candidate : segments_) {
        if (candidate.tick > tick) break;
        s = &candidate;
    }
    return s->seconds + (double)(tick - s->tick) * s->microsPerQuarter / (1e6 * ticksPerQuarter_);
}

// A time exactly on a change belongs to the new segment; a negative time falls back to the first.
const TempoMap::Segment& TempoMap::segmentAtSeconds(double seconds) const {
    const Segment* s = &segments_[0];
    for (const Segment& candidate : segments_) {
        if (candidate.seconds > seconds) break;
        s = &candidate;
    }
    return *s;
}

// Inverse of secondsAt, in quarters. If 120 BPM changes to 60 at tick 960 (second 1), then second
// 3 gives 960 / 480 + 2 * 1e6 / 1000000 = 4 quarters.
double TempoMap::quartersAt(double seconds) const {
    const Segment& s = segmentAtSeconds(seconds);
    return (double)s.tick / ticksPerQuarter_ + (seconds - s.seconds) * 1e6 / s.microsPerQuarter;
}

double TempoMap::bpmAt(double seconds) const { return kMicrosPerMinute / segmentAtSeconds(seconds).microsPerQuarter; }

// ---- reading ----

std::string parseMidiFile(const std::uint8_t* bytes, std::size_t size, MidiSong& song, double initialBpm) {
    // Cleared first and filled only after every check has passed, so a failed parse leaves a
    // default song, not a partial one.
    song = MidiSong{};
    if (size < 14 || readBig(bytes, 4) != 0x4D546864)  // "MThd"
        return "not a Standard MIDI File (no MThd header)";
    std::uint32_t headerLength = readBig(bytes + 4, 4);
    if (headerLength < 6) return "MIDI header is shorter than 6 bytes";
    if (headerLength > size - 8) return "MIDI header runs past the end of the file";
    int formatType = (int)readBig(bytes + 8, 2);
    int declaredTracks = (int)readBig(bytes + 10, 2);
    std::uint32_t division = readBig(bytes + 12, 2);
    if (formatType == 2) return "MIDI format 2 (independent sequences) is not supported";
    if (formatType > 2) return format("unknown MIDI file format %lld", formatType);
    if (division & 0x8000) return "SMPTE time division is not supported (only ticks per quarter note)";
    if (division == 0) return "MIDI time division of 0 ticks per quarter note";

    std::vector<MidiEvent> events;
    std::vector<TempoEvent> tempos;
    std::uint64_t endTick = 0;
    int tracks = 0;
    // Steps over the header by its stated length, which may exceed 6. The checks above and in the
    // loop keep pos at or below size, so size - pos cannot wrap; fewer than 8 bytes left over are
    // ignored.
    std::size_t pos = 8 + headerLength;
    while (size - pos >= 8) {
        std::uint32_t id = readBig(bytes + pos, 4);
        std::uint32_t length = readBig(bytes + pos + 4, 4);
        if (length > size - pos - 8) {
            if (id == 0x4D54726B)  // "MTrk"
                return format("track %lld is truncated: its chunk claims %lld bytes, %lld remain", tracks, length,
                              (long long)(size - pos - 8));
            break;  // a cut-off chunk of another kind at the end is ignored
        }
        if (id == 0x4D54726B) {
            TrackReader reader(bytes, pos + 8, pos + 8 + length, tracks);
            if (std::string e = reader.read(events, tempos, endTick); !e.empty()) return e;
            ++tracks;
        }
        pos += 8 + (std::size_t)length;  // chunks of unknown kinds are skipped
    }
    if (tracks < declaredTracks)
        return format("the MIDI header declares %lld tracks but the file holds %lld", declaredTracks, tracks);
    if (tracks == 0) return "the MIDI file holds no track";

    song.format = formatType;
    song.trackCount = tracks;
    song.tempo = TempoMap((int)division, initialBpm);
    // Tempo events may come from several tracks, while addChange needs them in tick order.
    // Stability lets the later track win on equal ticks.
    std::stable_sort(tempos.begin(), tempos.end(),
                     [](const TempoEvent& a, const TempoEvent& b) { return a.tick < b.tick; });
    for (const TempoEvent& t : tempos) song.tempo.addChange(t.tick, t.microsPerQuarter);
    // Tracks were appended in order, so a stable sort by tick keeps track
    // order and then file order for equal ticks.
    std::stable_sort(events.begin(), events.end(),
                     [](const MidiEvent& a, const MidiEvent& b) { return a.tick < b.tick; });
    // Needs the finished tempo map, so it has to follow the addChange loop.
    for (MidiEvent& e : events) e.seconds = song.tempo.secondsAt(e.tick);
    song.events = std::move(events);
    song.endTick = endTick;
    song.endSeconds = song.tempo.secondsAt(endTick);
    return {};
}

// ---- writing ----

MidiWriteEvent MidiWriteEvent::channel(std::uint32_t tick, std::uint8_t status, std::uint8_t data1,
                                       std::uint8_t data2) {
    MidiWriteEvent e;
    e.tick = tick;
    // Data bytes are masked, not clamped, to 7 bits: a velocity of 128 would become 0, which MIDI
    // treats as a note off. Callers should stay within 0 to 127.
    e.bytes = {status, (std::uint8_t)(data1 & 0x7F)};
    if (channelDataBytes(status) == 2) e.bytes.push_back(data2 & 0x7F);
    return e;
}

MidiWriteEvent MidiWriteEvent::noteOn(std::uint32_t tick, int channel, int key, int velocity) {
    return MidiWriteEvent::channel(tick, (std::uint8_t)(0x90 | (channel & 0x0F)), (std::uint8_t)key,
                                   (std::uint8_t)velocity);
}

MidiWriteEvent MidiWriteEvent::noteOff(std::uint32_t tick, int channel, int key) {
    return MidiWriteEvent::channel(tick, (std::uint8_t)(0x80 | (channel & 0x0F)), (std::uint8_t)key, 64);
}

MidiWriteEvent MidiWriteEvent::meta(std::uint32_t tick, std::uint8_t type, const std::vector<std::uint8_t>& data) {
    MidiWriteEvent e;
    e.tick = tick;
    e.bytes = {0xFF, type};
    putVarLen(e.bytes, (std::uint32_t)data.size());
    e.bytes.insert(e.bytes.end(), data.begin(), data.end());
    return e;
}

MidiWriteEvent MidiWriteEvent::tempo(std::uint32_t tick, double bpm) {
    // Rounded to the nearest microsecond: 110 BPM gives 545455, stored as 08 52 AF. The field has
    // 3 bytes, so bpm must be above roughly 3.58.
    std::uint32_t micros = (std::uint32_t)(kMicrosPerMinute / bpm + 0.5);
    return meta(tick, 0x51, {(std::uint8_t)(micros >> 16), (std::uint8_t)(micros >> 8), (std::uint8_t)micros});
}

MidiWriteEvent MidiWriteEvent::text(std::uint32_t tick, std::uint8_t type, const std::string& text) {
    return meta(tick, type, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::vector<std::uint8_t> writeMidiFile(int formatType, int ticksPerQuarter,
                                        const std::vector<std::vector<MidiWriteEvent>>& tracks) {
    std::vector<std::uint8_t> out = {'M', 'T', 'h', 'd'};
    putBig(out, 6, 4);
    putBig(out, (std::uint32_t)formatType, 2);
    putBig(out, (std::uint32_t)tracks.size(), 2);
    putBig(out, (std::uint32_t)ticksPerQuarter & 0x7FFF, 2);
    for (const std::vector<MidiWriteEvent>& track : tracks) {
        // Sorts pointers so that the caller's track stays untouched and no event is copied. Events
        // on equal ticks keep the order in which they were added.
        std::vector<const MidiWriteEvent*> order;
        for (const MidiWriteEvent& e : track) order.push_back(&e);
        std::stable_sort(order.begin(), order.end(),
                         [](const MidiWriteEvent* a, const MidiWriteEvent* b) { return a->tick < b->tick; });
        // Built separately because the chunk header in front of it needs its final length.
        std::vector<std::uint8_t> body;
        std::uint32_t tick = 0;
        bool ended = false;
        for (const MidiWriteEvent* e : order) {
            // Skipped before tick is updated, so the next event's delta still covers the whole
            // gap.
            if (e->bytes.empty()) continue;
            putVarLen(body, e->tick - tick);
            tick = e->tick;
            body.insert(body.end(), e->bytes.begin(), e->bytes.end());
            // An end-of-track marker supplied by the caller keeps its own tick and drops whatever
            // sorts after it. Without one, a marker is added right at the last event.
            ended = e->bytes.size() >= 2 && e->bytes[0] == 0xFF && e->bytes[1] == 0x2F;
            if (ended) break;
        }
        if (!ended) body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        putBig(out, (std::uint32_t)body.size(), 4);
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

std::vector<std::uint8_t> makeDemoPhrase() {
    constexpr int kQuarter = 480;
    constexpr int kBar = 4 * kQuarter;

    // The end marker at tick 7680 makes the phrase last four full bars, although the last chord is
    // released at 7620.
    std::vector<MidiWriteEvent> conductor = {
        MidiWriteEvent::text(0, 0x03, "Tessarine demo"),
        MidiWriteEvent::meta(0, 0x58, {4, 2, 24, 8}),  // 4/4, metronome every quarter
        MidiWriteEvent::tempo(0, 110.0),
        MidiWriteEvent::meta(4 * kBar, 0x2F, {}),
    };

    // Melody on channel 1: {key, length in eighths}; a key of 0 is a rest.
    struct Note {
        int key;
        int eighths;
    };
    // The lengths in each row add up to 8 eighths, one bar, which keeps the melody aligned with
    // the chords.
    const Note melody[] = {
        {76, 2}, {81, 2}, {79, 1}, {76, 1}, {72, 2},  // A minor
        {74, 2}, {77, 2}, {76, 1}, {74, 1}, {72, 2},  // F major
        {76, 2}, {79, 2}, {84, 1}, {83, 1}, {79, 2},  // C major
        {74, 2}, {71, 1}, {74, 1}, {79, 4},           // G major
    };
    std::vector<MidiWriteEvent> lead = {MidiWriteEvent::text(0, 0x03, "Melody")};
    std::uint32_t tick = 0;
    int accent = 0;
    for (const Note& n : melody) {
        std::uint32_t length = (std::uint32_t)n.eighths * (kQuarter / 2);
        if (n.key > 0) {
            int velocity = (accent++ % 2 == 0) ? 108 : 92;
            lead.push_back(MidiWriteEvent::noteOn(tick, 0, n.key, velocity));
            // Sounds for 90 percent of its length, leaving a gap before the next note: a quarter
            // of 480 ticks is released after 432.
            lead.push_back(MidiWriteEvent::noteOff(tick + length * 9 / 10, 0, n.key));
        }
        tick += length;
    }

    // Chords on channel 2, one per bar, root in the bass.
    const int chords[4][4] = {{45, 57, 60, 64}, {41, 57, 60, 65}, {48, 55, 60, 64}, {43, 55, 59, 62}};
    std::vector<MidiWriteEvent> pads = {MidiWriteEvent::text(0, 0x03, "Chords")};
    for (int bar = 0; bar < 4; ++bar) {
        std::uint32_t start = (std::uint32_t)(bar * kBar);
        // Released 60 ticks before the bar ends, so a key shared with the next chord, such as 57
        // in the first two, is off before it is struck again.
        std::uint32_t end = start + kBar - kQuarter / 8;
        for (int key : chords[bar]) {
            pads.push_back(MidiWriteEvent::noteOn(start, 1, key, 72));
            pads.push_back(MidiWriteEvent::noteOff(end, 1, key));
        }
    }
    return writeMidiFile(1, kQuarter, {conductor, lead, pads});
}

}  // namespace host
