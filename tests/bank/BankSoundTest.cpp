// The factory bank as a listener meets it, measured on renders through the
// built plug-in (loaded by its entry point, as a host loads it):
//   - every designed program's loudness (ITU-R BS.1770 with libebur128, the
//     measurement of tools/loudness) on a C-E-G-C chord and on single notes,
//     within the bank's window, so that switching programs does not jump in
//     level; its left/right correlation, so that the pads, strings, leads
//     and effect sounds are wide; and its mono sum, so that none of them
//     turns hollow on a mono speaker;
//   - the pitch of the pitched patches whose sound depends on it.
// Program 0's values are fixed and exact; its level is what it is.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "tools/loudness/Loudness.h"

using loudness::Phrase;
using loudness::Stereo;

namespace {

const std::string kPlugin = TESSARINE_PLUGIN_PATH;

double keyHz(int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }
double cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

std::vector<float> monoSum(const Stereo& s) {
    std::vector<float> m(s.left.size());
    for (size_t i = 0; i < m.size(); ++i) m[i] = 0.5f * (s.left[i] + s.right[i]);
    return m;
}

// One held note from the start.
Stereo renderNote(int program, int key, double hold, double tail) {
    Phrase p;
    p.notes.push_back({key, 0.0, hold, 100});
    p.seconds = hold + tail;
    Stereo s;
    std::string error = loudness::renderPhrase(kPlugin, program, p, s);
    EXPECT_EQ(error, "");
    return s;
}

// Normalised autocorrelation of x[from, from + window) with x lag samples
// later.
double autocorrelation(const std::vector<float>& x, size_t from, size_t window, int lag) {
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (size_t i = from; i < from + window; ++i) {
        xy += (double)x[i] * x[i + lag];
        xx += (double)x[i] * x[i];
        yy += (double)x[i + lag] * x[i + lag];
    }
    return xx > 0.0 && yy > 0.0 ? xy / std::sqrt(xx * yy) : 0.0;
}

// The fundamental of x[from, from + window) near nominal Hz: the lag of the
// strongest normalised autocorrelation within 60 cents of a whole number of
// periods near 1500 samples, refined with a parabola through its neighbours.
// A lag of many periods resolves a small fraction of a cent.
double pitchNear(const std::vector<float>& x, size_t from, size_t window, double nominal) {
    const double period = loudness::kRate / nominal;
    const int periods = std::max(1, std::min(12, (int)std::lround(1500.0 / period)));
    const double centre = periods * period;
    const int lo = (int)std::floor(centre * std::pow(2.0, -60.0 / 1200.0));
    const int hi = (int)std::ceil(centre * std::pow(2.0, 60.0 / 1200.0));
    if (from + window + hi + 1 > x.size()) return 0.0;
    int best = lo;
    double bestValue = -2.0;
    std::vector<double> r((size_t)(hi - lo + 3));
    for (int lag = lo - 1; lag <= hi + 1; ++lag) r[(size_t)(lag - lo + 1)] = autocorrelation(x, from, window, lag);
    for (int lag = lo; lag <= hi; ++lag)
        if (r[(size_t)(lag - lo + 1)] > bestValue) bestValue = r[(size_t)(lag - lo + 1)], best = lag;
    const double a = r[(size_t)(best - lo)], b = r[(size_t)(best - lo + 1)], c = r[(size_t)(best - lo + 2)];
    const double shift = (a - 2.0 * b + c) < 0.0 ? 0.5 * (a - c) / (a - 2.0 * b + c) : 0.0;
    return periods * loudness::kRate / (best + shift);
}

// Where the averaged power spectrum of x[from, from + length) peaks between
// lo and hi Hz: Hann frames of 4096 samples, half overlapping, evaluated on
// a grid of 5 cents and smoothed over +-60 cents.
double spectralPeak(const std::vector<float>& x, size_t from, size_t length, double lo, double hi) {
    constexpr int kFrame = 4096;
    const int steps = (int)std::ceil(1200.0 * std::log2(hi / lo) / 5.0) + 1;
    std::vector<double> power((size_t)steps, 0.0);
    std::vector<double> frame(kFrame);
    for (size_t start = from; start + kFrame <= from + length && start + kFrame <= x.size(); start += kFrame / 2) {
        for (int n = 0; n < kFrame; ++n)
            frame[(size_t)n] = x[start + (size_t)n] * 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * n / kFrame));
        for (int k = 0; k < steps; ++k) {
            const double w = 2.0 * std::numbers::pi * lo * std::pow(2.0, k * 5.0 / 1200.0) / loudness::kRate;
            const double coeff = 2.0 * std::cos(w);
            double s1 = 0.0, s2 = 0.0;  // Goertzel
            for (int n = 0; n < kFrame; ++n) {
                const double s = frame[(size_t)n] + coeff * s1 - s2;
                s2 = s1;
                s1 = s;
            }
            power[(size_t)k] += s1 * s1 + s2 * s2 - coeff * s1 * s2;
        }
    }
    int best = 0;
    double bestValue = -1.0;
    for (int k = 12; k < steps - 12; ++k) {
        double sum = 0.0;
        for (int j = -12; j <= 12; ++j) sum += power[(size_t)(k + j)];
        if (sum > bestValue) bestValue = sum, best = k;
    }
    return lo * std::pow(2.0, best * 5.0 / 1200.0);
}

}  // namespace

// The measurement itself on signals whose figures are known: a 1 kHz sine at
// -20 dBFS on both channels reads -20 LUFS (momentary and integrated), the
// same sine in opposite phase correlates at -1 and vanishes in mono, and two
// unrelated tones correlate near 0 and lose 3 dB in mono.
TEST(LoudnessMeasure, KnownSignals) {
    const size_t n = 3 * (size_t)loudness::kRate;
    Stereo same, opposite, unrelated;
    for (size_t i = 0; i < n; ++i) {
        const double t = (double)i / loudness::kRate;
        const float a = (float)(0.1 * std::sin(2.0 * std::numbers::pi * 1000.0 * t));
        const float b = (float)(0.1 * std::sin(2.0 * std::numbers::pi * 1500.0 * t));
        same.left.push_back(a);
        same.right.push_back(a);
        opposite.left.push_back(a);
        opposite.right.push_back(-a);
        unrelated.left.push_back(a);
        unrelated.right.push_back(b);
    }
    const loudness::Loudness l = loudness::measureLoudness(same);
    EXPECT_NEAR(l.momentaryMax, -20.0, 0.1);
    EXPECT_NEAR(l.integrated, -20.0, 0.1);
    EXPECT_EQ(l.momentary.size(), 30u);
    EXPECT_NEAR(loudness::correlation(same), 1.0, 1e-6);
    EXPECT_NEAR(loudness::monoLoss(same), 0.0, 0.01);
    EXPECT_NEAR(loudness::correlation(opposite), -1.0, 1e-6);
    EXPECT_GT(loudness::monoLoss(opposite), 100.0);
    EXPECT_NEAR(loudness::correlation(unrelated), 0.0, 0.01);
    EXPECT_NEAR(loudness::monoLoss(unrelated), 3.0, 0.2);
}

namespace {

// What a program is, for the width it should have: the pads, strings, leads
// and effect sounds spread across the stereo field; keys, struck sounds and
// sequences may stay in the middle.
enum Kind { Keys, Struck, Strings, Pad, Lead, Sequence, Effect };
bool wantsWidth(Kind k) { return k == Strings || k == Pad || k == Lead || k == Effect; }

struct BankRow {
    int program;
    const char* name;
    Kind kind;
    double chord;        // momentary maximum of the chord phrase, LUFS
    double notes;        // momentary maximum of the single-note phrase, LUFS
    double correlation;  // of left and right over the chord phrase
    double monoLoss;     // LU lost by the chord phrase summed to mono
};

// The bank as measured by tessarine-loudness (tools/loudness): renew a row
// when a program's sound is changed on purpose. A mono program plays one
// note of the chord, so both its figures are single notes and it sits where
// the two windows meet.
// clang-format off
const BankRow kBank[] = {
    { 0, "1 Osc Basic",       Keys,      -6.2, -10.6, 1.00, 0.0},
    { 1, "2 Osc Parallel",    Keys,     -15.4, -19.7, 0.65, 1.3},
    { 2, "3 Osc Typical",     Keys,     -15.5, -19.5, 0.94, 0.1},
    { 3, "Most Simple Patch", Keys,     -15.2, -19.8, 1.00, 0.0},
    { 4, "Module Catalog",    Keys,     -15.7, -19.3, 1.00, 0.0},
    { 5, "E.Piano",           Keys,     -15.6, -19.4, 0.96, 0.1},
    { 6, "Accordion",         Keys,     -14.9, -20.1, 0.98, 0.0},
    { 7, "Wide Organ",        Keys,     -15.4, -19.6, 0.31, 1.8},
    { 8, "Sitar",             Struck,   -14.4, -20.5, 0.96, 0.1},
    { 9, "Marimba",           Struck,   -15.0, -19.9, 0.99, 0.0},
    {10, "Glocken",           Struck,   -15.6, -19.5, 0.94, 0.1},
    {11, "Strings",           Strings,  -15.5, -19.5, 0.57, 1.0},
    {12, "Strings2",          Strings,  -15.1, -19.7, 0.66, 0.8},
    {13, "Multi Saw",         Keys,     -15.5, -19.5, 0.30, 1.9},
    {14, "FM Gong",           Struck,   -14.6, -20.2, 0.84, 0.4},
    {15, "Power Lead",        Lead,     -17.4, -17.5, 0.84, 0.4},
    {16, "Barking Lead",      Lead,     -17.2, -17.8, 0.82, 0.4},
    {17, "Sizzling Lead",     Lead,     -17.2, -17.7, 0.83, 0.4},
    {18, "HPF Lead",          Lead,     -16.9, -17.9, 0.84, 0.4},
    {19, "Frizzy",            Keys,     -14.4, -20.6, 0.94, 0.1},
    {20, "Winds",             Pad,      -15.1, -20.0, 0.73, 0.6},
    {21, "Sync Growl",        Lead,     -14.5, -20.1, 0.83, 0.4},
    {22, "Artifacts",         Effect,   -15.0, -20.0, 0.80, 0.5},
    {23, "Antiphase",         Pad,      -15.2, -19.8, 0.22, 2.3},
    {24, "Undulation",        Pad,      -16.4, -18.6, 0.79, 0.5},
    {25, "Relaxed Tone",      Lead,     -15.6, -19.3, 0.82, 0.2},
    {26, "Tremolo Pad",       Pad,      -15.3, -19.8, 0.69, 0.7},
    {27, "Ascent Steps",      Sequence, -15.5, -19.5, 1.00, 0.0},
    {28, "Pulsing",           Pad,      -15.7, -19.4, 0.82, 0.4},
    {29, "Alien Heart",       Effect,   -15.7, -19.5, 0.81, 0.4},
    {30, "RandomSequence",    Sequence, -15.2, -20.0, 1.00, 0.0},
    {31, "Robotic Sequence",  Sequence, -16.6, -18.5, 1.00, 0.0},
    {32, "Warm Beat",         Sequence, -15.0, -20.2, 0.79, 0.5},
    {33, "Industry",          Effect,   -17.3, -17.5, 0.72, 0.6},
    {34, "Gun Shot",          Effect,   -17.7, -18.0, 0.66, 0.8},
    {35, "Explosive Drum",    Effect,   -17.3, -17.7, 0.82, 0.4},
    {36, "Explosion",         Effect,   -17.4, -17.6, 0.77, 0.6},
    {37, "Helicopter",        Effect,   -17.5, -17.5, 0.74, 0.6},
};
// clang-format on

constexpr double kChordTarget = -16.0, kNotesTarget = -19.0, kWindow = 2.0;
constexpr double kWide = 0.9;          // correlation below which a program counts as wide
constexpr double kMostMonoLoss = 3.0;  // LU

std::string lufs(double v) {
    char t[16];
    std::snprintf(t, sizeof t, "%.1f", v);
    return t;
}

}  // namespace

// Every designed program, measured as tessarine-loudness measures it: within
// -16 +- 2 LUFS on the chord phrase and -19 +- 2 LUFS on the single-note
// phrase (momentary maxima), at most 3 LU quieter when summed to mono, wide
// (correlation below 0.9) where its kind wants width, and at the figures of
// the table, so that a change of level is a deliberate one.
TEST(BankLevel, ProgramsSitInTheLoudnessWindowAndKeepTheirWidth) {
    std::string measured;
    for (const BankRow& row : kBank) {
        loudness::ProgramFigures f;
        ASSERT_EQ(loudness::measureProgram(kPlugin, row.program, f), "");
        SCOPED_TRACE("program " + std::to_string(row.program) + " (" + row.name + ")");
        EXPECT_EQ(f.name, row.name);
        char line[160];
        std::snprintf(line, sizeof line, "    {%2d, \"%s\", ..., %.1f, %.1f, %.2f, %.1f},\n", row.program, row.name,
                      f.chord.momentaryMax, f.notes.momentaryMax, f.correlation, f.monoLoss);
        measured += line;
        EXPECT_NEAR(f.chord.momentaryMax, row.chord, 0.5) << "chord phrase";
        EXPECT_NEAR(f.notes.momentaryMax, row.notes, 0.5) << "single-note phrase";
        EXPECT_NEAR(f.correlation, row.correlation, 0.05);
        EXPECT_NEAR(f.monoLoss, row.monoLoss, 0.5);
        EXPECT_LE(f.monoLoss, kMostMonoLoss) << "hollow in mono";
        if (wantsWidth(row.kind)) {
            EXPECT_LT(f.correlation, kWide) << "not wide";
        }
        if (row.program == 0) continue;  // its values are fixed and exact; its level is what it is
        EXPECT_NEAR(f.chord.momentaryMax, kChordTarget, kWindow) << "chord phrase " << lufs(f.chord.momentaryMax);
        EXPECT_NEAR(f.notes.momentaryMax, kNotesTarget, kWindow) << "single notes " << lufs(f.notes.momentaryMax);
    }
    if (HasFailure()) std::printf("measured:\n%s", measured.c_str());
}

// "Sitar" bends a few cents up as the string is plucked and then holds the
// key's pitch while the key is down: from 0.2 s on, windows of 0.19 s every
// 100 ms are within 3 cents of equal temperament, low, middle and high.
TEST(BankPitch, SitarHoldsTheKeysPitchAfterThePluck) {
    for (int key : {48, 60, 72}) {
        const std::vector<float> x = monoSum(renderNote(8, key, 2.0, 0.2));
        double worst = 0.0;
        for (double t = 0.2; t + 0.2 <= 1.9; t += 0.1) {
            const double c = cents(pitchNear(x, (size_t)(t * loudness::kRate), 8192, keyHz(key)), keyHz(key));
            if (std::fabs(c) > std::fabs(worst)) worst = c;
        }
        EXPECT_LT(std::fabs(worst), 3.0) << "key " << key << ": " << worst << " cents after the attack";
    }
}

// "Winds" whistles at the played key: in each half of the held part of a
// note its band of noise peaks within a semitone of the key, low, middle and
// high.
TEST(BankPitch, WindsWhistlesAtThePlayedKey) {
    for (int key : {48, 60, 72}) {
        const std::vector<float> x = monoSum(renderNote(20, key, 4.0, 0.1));
        for (double t : {1.0, 2.5}) {
            const double peak = spectralPeak(x, (size_t)(t * loudness::kRate), (size_t)(1.5 * loudness::kRate),
                                             keyHz(key) / 2.0, keyHz(key) * 2.0);
            EXPECT_LT(std::fabs(cents(peak, keyHz(key))), 100.0)
                << "key " << key << " from " << t << " s: peak " << cents(peak, keyHz(key)) << " cents from the key";
        }
    }
}
