// Loudness and width of the factory programs: the two standard phrases that
// every designed program is measured with, rendered through a plug-in that is
// loaded by its entry point as a host loads it, and the figures taken from
// them with libebur128 (ITU-R BS.1770 loudness, EBU R128 gating):
//   - momentary maximum: the loudest 400 ms window, stepped by 100 ms (LUFS);
//   - integrated loudness of the whole phrase (LUFS);
//   - correlation of left and right over the chord phrase (1 for mono, 0 for
//     unrelated sides, below 0 for sides in opposite phase);
//   - mono loss: how much quieter (integrated, LU) the chord phrase is when
//     its two sides are summed to mono, (L + R) / 2 on both channels.
// Used by tessarine-loudness (the tour's table) and by the bank's tests.
// Everything runs on the caller's thread.
#pragma once

#include <string>
#include <vector>

namespace loudness {

constexpr double kRate = 44100.0;
constexpr int kBlock = 512;
constexpr double kTempo = 120.0;
// Loudness of silence (and of anything below the absolute gate).
constexpr double kSilence = -200.0;

struct Stereo {
    std::vector<float> left, right;
};

// One key of a phrase, in seconds from the start; velocity 1..127.
struct Note {
    int key;
    double start;
    double length;
    int velocity;
};

struct Phrase {
    std::vector<Note> notes;
    double seconds = 0.0;  // rendered length, tail included
};

// The chord phrase: C4, E4, G4 and C5 struck together at velocity 100, held
// for 2 s, then 2 s of tail.
Phrase chordPhrase();
// The single-note phrase: C2, C4 and C6 at velocity 100, one after another,
// each held for 1 s; a new note every 2.5 s, 10 s in all.
constexpr int kSingleNotes = 3;
constexpr double kSingleNoteSpacing = 2.5;
Phrase singleNotePhrase();

// Renders a phrase through a program of a fresh instance of the plug-in at
// 44.1 kHz in 512-frame host blocks, 120 BPM from position 0. Returns an
// empty string, or one line that says what failed.
std::string renderPhrase(const std::string& pluginPath, int program, const Phrase& phrase, Stereo& out,
                         std::string* programName = nullptr);

struct Loudness {
    double momentaryMax = kSilence;
    double integrated = kSilence;
    // Every 100 ms: the momentary loudness of the 400 ms ending there.
    std::vector<double> momentary;
};

// Loudness of a stereo signal at 44.1 kHz (both channels weighted 1).
Loudness measureLoudness(const Stereo& s);
// The loudest momentary value whose 400 ms window ends after from and no
// later than to (seconds).
double momentaryMaxBetween(const Loudness& l, double from, double to);
// Pearson correlation of left and right (both DC-free); 1 when one side is
// silent throughout.
double correlation(const Stereo& s);
// Integrated loudness of s minus that of its mono sum.
double monoLoss(const Stereo& s);

// Every figure of one program.
struct ProgramFigures {
    int program = 0;
    std::string name;
    Loudness chord, notes;
    double noteMax[kSingleNotes] = {};  // momentary maximum of each single note
    double correlation = 1.0;
    double monoLoss = 0.0;
};

// Renders both phrases through the program and measures them; the renders
// are kept in chord and notes when those are given.
std::string measureProgram(const std::string& pluginPath, int program, ProgramFigures& out, Stereo* chord = nullptr,
                           Stereo* notes = nullptr);

}  // namespace loudness
