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

// Normalised autocorrelation of x[from, from + window) at a lag (with
// linear interpolation between samples).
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

// "Sitar" bends a few cents up as the string is plucked and then holds the
// key's pitch while the key is down: after the attack every 100 ms is within
// 3 cents of equal temperament, low, middle and high.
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
