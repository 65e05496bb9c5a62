// tessarine-phrases: writes the short MIDI phrases that the factory-bank tour
// plays through each program, one Standard MIDI File per kind of sound:
//   keys    chords and a little melody (pianos, organs, accordion)
//   melody  single struck notes and a closing chord (mallets, bells, plucks)
//   pad     two slow chords with long releases (strings, pads)
//   lead    a legato line with overlapping notes, for mono and glide
//   held    one chord held for four seconds, so that a pattern plays
//   hits    three short hits at falling pitches (drums)
//   boom    one hit held for a second, then a long tail (gong, explosion)
// Usage: tessarine-phrases OUT_DIR   (writes OUT_DIR/KIND.mid for every kind)
// Runs on the build machine's main thread only.
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "tools/host/MidiFile.h"

namespace {

using host::MidiWriteEvent;

constexpr int kQuarter = 480;  // ticks per quarter note; every phrase runs at 120 BPM

// A note by start and length in sixteenths (0.125 s at 120 BPM).
struct Note {
    int key;
    int start;
    int length;
    int velocity;
};

std::vector<std::uint8_t> phrase(const std::vector<Note>& notes) {
    std::vector<MidiWriteEvent> track = {MidiWriteEvent::tempo(0, 120.0), MidiWriteEvent::meta(0, 0x58, {4, 2, 24, 8})};
    for (const Note& n : notes) {
        auto at = [](int sixteenths) { return (std::uint32_t)(sixteenths * kQuarter / 4); };
        track.push_back(MidiWriteEvent::noteOn(at(n.start), 0, n.key, n.velocity));
        // Legato lines end a note a little after the next one starts; every
        // other note ends a little before its slot so that keys re-strike.
        std::uint32_t end = n.length > 0 ? at(n.start + n.length) - kQuarter / 16 : at(n.start) + kQuarter / 8;
        track.push_back(MidiWriteEvent::noteOff(end, 0, n.key));
    }
    return host::writeMidiFile(0, kQuarter, {track});
}

std::vector<Note> chord(std::initializer_list<int> keys, int start, int length, int velocity) {
    std::vector<Note> v;
    for (int k : keys) v.push_back({k, start, length, velocity});
    return v;
}

void append(std::vector<Note>& to, const std::vector<Note>& more) { to.insert(to.end(), more.begin(), more.end()); }

std::vector<Note> keys() {
    std::vector<Note> v;
    append(v, chord({48, 64, 67}, 0, 8, 92));   // C
    append(v, chord({45, 64, 69}, 8, 8, 84));   // Am
    append(v, chord({41, 65, 69}, 16, 8, 88));  // F
    append(v, chord({43, 62, 67}, 24, 6, 96));  // G
    const Note line[] = {{71, 30, 1, 84}, {72, 31, 1, 90}, {74, 32, 2, 96}, {76, 34, 2, 104}};
    v.insert(v.end(), std::begin(line), std::end(line));
    append(v, chord({48, 64, 67, 72}, 36, 12, 92));
    return v;
}

std::vector<Note> melody() {
    std::vector<Note> v;
    const int line[] = {72, 76, 79, 84, 79, 76, 74, 77, 81, 86, 81, 77};
    int t = 0;
    for (int k : line) {
        v.push_back({k, t, 2, t % 4 == 0 ? 110 : 90});
        t += 2;
    }
    append(v, chord({60, 64, 67}, t, 8, 96));
    return v;
}

std::vector<Note> pad() {
    std::vector<Note> v;
    append(v, chord({48, 64, 71}, 0, 24, 90));   // C, major seventh
    append(v, chord({45, 60, 64}, 24, 24, 90));  // Am
    return v;
}

std::vector<Note> lead() {
    // Overlapping lengths (one sixteenth past the next start) give legato.
    const int line[][2] = {{60, 2}, {67, 2}, {70, 1}, {72, 3}, {70, 2}, {67, 2}, {65, 2},
                           {67, 6}, {63, 2}, {65, 2}, {67, 2}, {72, 2}, {74, 2}, {75, 8}};
    std::vector<Note> v;
    int t = 0;
    for (const auto& n : line) {
        v.push_back({n[0], t, n[1] + 1, 100});
        t += n[1];
    }
    v.back().length = 8;
    return v;
}

std::vector<Note> held() { return chord({60, 64, 67}, 0, 32, 100); }

std::vector<Note> hits() { return {{60, 0, 0, 110}, {55, 8, 0, 100}, {48, 16, 0, 120}}; }

std::vector<Note> boom() { return {{48, 0, 8, 120}}; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tessarine-phrases OUT_DIR\n");
        return 2;
    }
    struct Kind {
        const char* name;
        std::vector<Note> (*make)();
    };
    const Kind kinds[] = {{"keys", keys}, {"melody", melody}, {"pad", pad},  {"lead", lead},
                          {"held", held}, {"hits", hits},     {"boom", boom}};
    for (const Kind& k : kinds) {
        std::string path = std::string(argv[1]) + "/" + k.name + ".mid";
        std::vector<std::uint8_t> bytes = phrase(k.make());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write((const char*)bytes.data(), (std::streamsize)bytes.size());
        if (!out) {
            std::fprintf(stderr, "tessarine-phrases: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
