// VCF module: magnitude responses measured with sine inputs against the
// two-pole formulas for the three modes and the cutoff and resonance laws,
// the cutoff limits, mode changes restarting the filter, the output limit,
// the input levels and the readouts.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "modular/ModuleSlot.h"
#include "support/SlotRig.h"

namespace {

constexpr double kRate = 44100.0;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr float kLowPass = 0.0f, kBandPass = 0.5f, kHighPass = 1.0f;  // Sw1 positions
enum Mode { kHp = 0, kBp = 1, kLp = 2 };

double pitchHz(double pitch) { return 8.17579937 * std::pow(2.0, 10.0 * pitch); }

// |H| at f of the filter with cutoff fc and quality q: the two-pole low- and
// high-pass forms and the band-pass whose peak gain is q / 2.
double filterGain(Mode mode, double fc, double q, double f) {
    const double w0 = kTwoPi * fc / kRate, c = std::cos(w0), alpha = std::sin(w0) / (2.0 * q);
    double b0, b1, b2;
    if (mode == kLp) {
        b0 = b2 = (1.0 - c) / 2.0;
        b1 = 1.0 - c;
    } else if (mode == kHp) {
        b0 = b2 = (1.0 + c) / 2.0;
        b1 = -(1.0 + c);
    } else {
        b0 = alpha * q / 2.0;
        b1 = 0.0;
        b2 = -b0;
    }
    const std::complex<double> z = std::polar(1.0, -kTwoPi * f / kRate);
    return std::abs((b0 + b1 * z + b2 * z * z) / (1.0 + alpha - 2.0 * c * z + (1.0 - alpha) * z * z));
}

// Feeds Sig 1 with a unit sine per lane (lane v at about hz[v], moved to a
// whole number of cycles per window) and measures each lane's output
// amplitude over `window` blocks after `settle` blocks.
struct Response {
    double hz[kLanes];
    double amplitude[kLanes];
};
Response measure(SlotRig& rig, const double (&hz)[kLanes], int settle, int window) {
    const long long span = (long long)window * kBlockFrames;
    long long cycles[kLanes];
    Response r{};
    for (int v = 0; v < kLanes; ++v) {
        cycles[v] = std::max(1LL, std::llround(hz[v] * (double)span / kRate));
        r.hz[v] = (double)cycles[v] * kRate / (double)span;
    }
    double sumSin[kLanes] = {}, sumCos[kLanes] = {};
    OutputPort& in = rig.feed(1);
    for (int b = 0; b < settle + window; ++b) {
        for (int n = 0; n < kBlockFrames; ++n) {
            const long long t = (long long)b * kBlockFrames + n;
            for (int v = 0; v < kLanes; ++v)
                in.write()[n * kLanes + v] = (float)std::sin(kTwoPi * (double)(cycles[v] * t % span) / (double)span);
        }
        rig.process();
        if (b < settle) continue;
        for (int n = 0; n < kBlockFrames; ++n) {
            const long long t = (long long)b * kBlockFrames + n;
            for (int v = 0; v < kLanes; ++v) {
                const double a = kTwoPi * (double)(cycles[v] * t % span) / (double)span;
                sumSin[v] += rig.out(1, n, v) * std::sin(a);
                sumCos[v] += rig.out(1, n, v) * std::cos(a);
            }
        }
    }
    for (int v = 0; v < kLanes; ++v) r.amplitude[v] = 2.0 / (double)span * std::hypot(sumSin[v], sumCos[v]);
    return r;
}

TEST(VcfModule, MagnitudeResponseFollowsCutoffAndResonanceLaws) {
    struct Case {
        const char* name;
        float sw1, knb1, knb2;
        float sli4, mod1, sli5, mod2, sli6, mod3;
        bool sw3, sw4;
        Mode mode;
        double fc, q;
    };
    const double limit = 0.45 * kRate;  // 19845 Hz
    const Case cases[] = {
        {"LPF Freq 0.5 is 2093 Hz, Reso 0.5 is Q 3", kLowPass, 0.5f, 0.5f, 0, 0, 0, 0, 0, 0, false, false, kLp,
         pitchHz(0.8), 3.0},
        {"HPF Reso 0 is Q 0.5", kHighPass, 0.5f, 0.0f, 0, 0, 0, 0, 0, 0, false, false, kHp, pitchHz(0.8), 0.5},
        {"BPF Reso 1 is Q 10.5", kBandPass, 0.5f, 1.0f, 0, 0, 0, 0, 0, 0, false, false, kBp, pitchHz(0.8), 10.5},
        {"LPF 261.6 Hz", kLowPass, 0.2f, 1.0f, 0, 0, 0, 0, 0, 0, false, false, kLp, pitchHz(0.5), 10.5},
        {"BPF Freq 0 is 65.41 Hz", kBandPass, 0.0f, 1.0f, 0, 0, 0, 0, 0, 0, false, false, kBp, pitchHz(0.3), 10.5},
        {"HPF 16.7 kHz", kHighPass, 0.8f, 0.5f, 0, 0, 0, 0, 0, 0, false, false, kHp, pitchHz(1.1), 3.0},
        {"LPF Freq 1 stops at 0.45 sr", kLowPass, 1.0f, 0.0f, 0, 0, 0, 0, 0, 0, false, false, kLp, limit, 0.5},
        {"huge Mod 1 stops at 0.45 sr", kLowPass, 0.5f, 0.5f, 1.0f, 1e6f, 0, 0, 0, 0, false, false, kLp, limit, 3.0},
        {"key CV at Mod 1 tracks", kLowPass, 0.2f, 0.5f, 1.0f, 0.1f, 0, 0, 0, 0, false, false, kLp, pitchHz(0.6), 3.0},
        {"Mod 1 depth is cubed", kLowPass, 0.2f, 0.5f, 0.5f, 0.8f, 0, 0, 0, 0, false, false, kLp, pitchHz(0.6), 3.0},
        {"Mod 2 to cutoff", kBandPass, 0.2f, 1.0f, 0, 0, 1.0f, 0.2f, 0, 0, false, false, kBp, pitchHz(0.7), 10.5},
        {"Mod 2 to resonance", kBandPass, 0.5f, 0.0f, 0, 0, 1.0f, 1.0f, 0, 0, true, false, kBp, pitchHz(0.8), 10.5},
        {"Mod 3 to cutoff", kLowPass, 0.2f, 0.5f, 0, 0, 0, 0, 0.5f, 0.8f, false, false, kLp, pitchHz(0.6), 3.0},
        {"Mod 3 to resonance", kLowPass, 0.5f, 0.0f, 0, 0, 0, 0, 1.0f, 0.5f, false, true, kLp, pitchHz(0.8), 3.0},
        {"resonance limited at 1", kBandPass, 0.5f, 1.0f, 0, 0, 1.0f, 1.0f, 0, 0, true, false, kBp, pitchHz(0.8), 10.5},
        {"resonance limited at 0", kHighPass, 0.5f, 0.5f, 0, 0, 0, 0, 1.0f, -1.0f, false, true, kHp, pitchHz(0.8), 0.5},
    };
    const double factors[kLanes] = {0.25, 0.5, 0.9, 1.0, 1.1, 2.0, 4.0, 8.0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlotRig rig(kVcf);
        rig.sli(1, 0.5f);  // input level 2 * 0.5^2 = 0.5
        rig.sw(1, c.sw1);
        rig.knb(1, c.knb1);
        rig.knb(2, c.knb2);
        rig.sli(4, c.sli4);
        rig.sli(5, c.sli5);
        rig.sli(6, c.sli6);
        rig.sw(3, c.sw3 ? 1.0f : 0.0f);
        rig.sw(4, c.sw4 ? 1.0f : 0.0f);
        rig.feedConstant(4, c.mod1);
        rig.feedConstant(5, c.mod2);
        rig.feedConstant(6, c.mod3);
        double hz[kLanes];
        for (int v = 0; v < kLanes; ++v) {
            hz[v] = c.fc * factors[v];
            if (hz[v] > 20000.0) hz[v] = 2500.0 * factors[v];
        }
        const Response r = measure(rig, hz, 150, 100);
        for (int v = 0; v < kLanes; ++v) {
            const double expected = 0.5 * filterGain(c.mode, c.fc, c.q, r.hz[v]);
            EXPECT_NEAR(r.amplitude[v], expected, 0.01 * expected + 2e-4) << r.hz[v] << " Hz";
        }
        // The band-pass peaks at Q / 2 (5.25 at full resonance), not 1 or Q.
        if (c.mode == kBp) {
            EXPECT_NEAR(r.amplitude[3] / 0.5, c.q / 2.0, 0.01 * c.q);
        }
    }
}

TEST(VcfModule, CutoffChangesAreSmoothedPerBlock) {
    SlotRig rig(kVcf);
    rig.knb(1, 0.5f);
    for (int b = 0; b < 100; ++b) rig.process();
    const double from = pitchHz(0.8) / kRate, to = pitchHz(0.5) / kRate;  // cycles per sample
    EXPECT_NEAR(rig->vcf.cutoff[0], from, 1e-7);
    rig.knb(1, 0.2f);
    for (int b = 1; b <= 7; ++b) {
        rig.process();
        for (int v = 0; v < kLanes; ++v)
            EXPECT_NEAR(rig->vcf.cutoff[v], to + (from - to) * std::pow(0.7, b), 1e-7) << b;
    }
    EXPECT_GT((from - rig->vcf.cutoff[0]) / (from - to), 0.9);  // about 90 % within 7 blocks
}

TEST(VcfModule, SettledCutoffStillFollowsResonanceAndSampleRate) {
    // After 100 blocks the smoothed cutoff no longer moves, so a change of
    // Q alone or of the sample rate alone must still reach the filter.
    for (float mode : {kLowPass, kBandPass, kHighPass}) {
        SlotRig changed(kVcf), fixed(kVcf);
        for (SlotRig* r : {&changed, &fixed}) {
            r->sw(1, mode);
            r->knb(1, 0.5f);
        }
        changed.knb(2, 0.2f);
        fixed.knb(2, 0.9f);
        for (int b = 0; b < 100; ++b) {
            changed.process();
            fixed.process();
        }
        changed.knb(2, 0.9f);
        changed.process();
        fixed.process();
        const VcfState &a = changed->vcf, &b = fixed->vcf;
        for (int v = 0; v < kLanes; ++v) {
            EXPECT_EQ(a.b0[v], b.b0[v]) << mode;
            EXPECT_EQ(a.b2[v], b.b2[v]) << mode;
            EXPECT_EQ(a.a2[v], b.a2[v]) << mode;
        }
    }
    SlotRig rig(kVcf);
    rig.knb(1, 0.5f);
    for (int b = 0; b < 100; ++b) rig.process();
    const double from = rig->vcf.cutoff[0], to = pitchHz(0.8) / 48000.0;
    rig.time.setSampleRate(48000);
    rig.process();
    EXPECT_NEAR(rig->vcf.cutoff[0], from + (to - from) * 0.3, 1e-7);
}

TEST(VcfModule, NegativeCutoffPitchIsPitchZero) {
    // Pitch -0.7 through an inverted Mod 1 must behave exactly like pitch 0.
    SlotRig below(kVcf), zero(kVcf);
    for (SlotRig* r : {&below, &zero}) {
        r->sli(1, 1.0f);
        r->sw(1, kLowPass);
        r->sli(4, 1.0f);
    }
    below.feedConstant(4, -1.0f);
    zero.feedConstant(4, -0.3f);  // Freq 0 is pitch 0.3
    Noise source;
    OutputPort& a = below.feed(1);
    OutputPort& b = zero.feed(1);
    for (int block = 0; block < 50; ++block) {
        for (int i = 0; i < kLaneValues; ++i) a.write()[i] = b.write()[i] = source.next();
        below.process();
        zero.process();
        for (int i = 0; i < kLaneValues; ++i) ASSERT_EQ(below.out(1)[i], zero.out(1)[i]) << block << " " << i;
    }
    // And pitch 0 is 8.18 Hz: at Reso 0 the low-pass is 6 dB down there.
    // Single-precision coefficients this far below the sample rate move the
    // response by a few percent, so the match is loose; a cutoff one octave
    // off would still miss by a factor of 2 or more.
    SlotRig rig(kVcf);
    rig.sli(1, 0.5f);
    rig.sw(1, kLowPass);
    rig.sli(4, 1.0f);
    rig.feedConstant(4, -1.0f);
    const double hz[kLanes] = {1.0, 2.0, 4.0, 8.18, 16.0, 33.0, 65.0, 1000.0};
    const Response r = measure(rig, hz, 100, 1000);
    for (int v = 0; v < kLanes; ++v) {
        const double expected = 0.5 * filterGain(kLp, pitchHz(0.0), 0.5, r.hz[v]);
        EXPECT_NEAR(r.amplitude[v], expected, 0.1 * expected + 2e-4) << r.hz[v] << " Hz";
    }
}

// Renders `blocks` blocks of the same noise input in every lane and returns
// output 1 of the last one.
std::vector<float> renderNoise(SlotRig& rig, Noise& source, int blocks, bool silent = false) {
    OutputPort& in = rig.feed(1);
    for (int b = 0; b < blocks; ++b) {
        for (int i = 0; i < kLaneValues; ++i) {
            const float x = source.next();
            in.write()[i] = silent ? 0.0f : x;
        }
        rig.process();
    }
    return std::vector<float>(rig.out(1), rig.out(1) + kLaneValues);
}

TEST(VcfModule, ModeChangeRestartsFromZeroHistories) {
    // One filter runs as LPF and is switched to HPF; the other was HPF from
    // the start with silent input until then. Both then see the same input
    // with the same smoothed cutoff, so only the histories could differ.
    SlotRig switched(kVcf), fresh(kVcf);
    for (SlotRig* r : {&switched, &fresh}) {
        r->sli(1, 1.0f);
        r->knb(1, 0.4f);
        r->knb(2, 0.8f);
    }
    switched.sw(1, kLowPass);
    fresh.sw(1, kHighPass);
    Noise a, b;
    renderNoise(switched, a, 20);
    renderNoise(fresh, b, 20, true);
    switched.sw(1, kHighPass);
    EXPECT_EQ(renderNoise(switched, a, 3), renderNoise(fresh, b, 3));
}

TEST(VcfModule, OtherControlChangesKeepTheHistories) {
    SlotRig written(kVcf), untouched(kVcf);
    for (SlotRig* r : {&written, &untouched}) {
        r->sli(1, 1.0f);
        r->sw(1, kBandPass);
        r->knb(2, 0.8f);
    }
    Noise a, b;
    renderNoise(written, a, 20);
    renderNoise(untouched, b, 20);
    written.sw(1, kBandPass);  // the same mode again
    written.sli(3, 0.0f);
    EXPECT_EQ(renderNoise(written, a, 2), renderNoise(untouched, b, 2));
}

TEST(VcfModule, OutputLimitedToSixteen) {
    for (float input : {100.0f, -100.0f}) {
        SlotRig rig(kVcf);
        rig.sli(1, 1.0f);
        rig.sw(1, kLowPass);
        rig.knb(1, 0.5f);
        rig.knb(2, 1.0f);
        rig.feedConstant(1, input);
        float lowest = 0.0f, highest = 0.0f;
        for (int b = 0; b < 20; ++b) {
            rig.process();
            for (int i = 0; i < kLaneValues; ++i) {
                lowest = std::min(lowest, rig.out(1)[i]);
                highest = std::max(highest, rig.out(1)[i]);
            }
        }
        EXPECT_EQ(input > 0 ? highest : -lowest, 16.0f);
        EXPECT_GE(lowest, -16.0f);
        EXPECT_LE(highest, 16.0f);
        EXPECT_EQ(rig.out(1, 127, 5), input > 0 ? 16.0f : -16.0f);  // settled at the limit
    }
}

TEST(VcfModule, NanInputNeverReachesTheOutput) {
    // One NaN sample in one lane, mid-block, at an ordinary level: the
    // recursion carries it to the end of the block unless the limit stops it.
    SlotRig rig(kVcf);
    rig.sli(1, 1.0f);
    rig.sw(1, kLowPass);
    rig.knb(1, 0.5f);
    OutputPort& in = rig.feed(1);
    for (int b = 0; b < 4; ++b) {
        for (int i = 0; i < kLaneValues; ++i) in.write()[i] = 0.25f;
        if (b == 1) in.write()[40 * kLanes + 3] = std::numeric_limits<float>::quiet_NaN();
        rig.process();
        for (int i = 0; i < kLaneValues; ++i) ASSERT_LE(std::fabs(rig.out(1)[i]), 16.0f) << b << " " << i;
    }
}

TEST(VcfModule, InputLevelsAreTwiceTheSquaredSliders) {
    SlotRig rig(kVcf);
    rig.sw(1, kLowPass);
    rig.knb(1, 0.5f);
    rig.sli(1, 0.5f);   // 0.5
    rig.sli(2, 1.0f);   // 2
    rig.sli(3, 0.25f);  // 0.125
    rig.feedConstant(1, 0.1f);
    rig.feedConstant(2, 0.2f);
    rig.feedConstant(3, 0.3f);
    for (int b = 0; b < 200; ++b) rig.process();
    for (int v = 0; v < kLanes; ++v) EXPECT_NEAR(rig.out(1, 127, v), 0.4875f, 1e-5f);  // low-pass DC gain 1
}

TEST(VcfModule, Readouts) {
    SlotRig rig(kVcf);
    const float values[8] = {1.0f, 0.0f, 0.125f, 0.5f, 0.994f, 0.333f, 0.5f, 0.875f};
    for (int k = 0; k < 6; ++k) rig.sli(k + 1, values[k]);
    rig.knb(1, values[6]);
    rig.knb(2, values[7]);
    const char* texts[8] = {"100 %", "0 %", "12 %", "50 %", "99 %", "33 %", "50 %", "88 %"};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(text(rig->sli[k]), texts[k]) << "Sli" << k + 1;
    EXPECT_EQ(text(rig->knb[0]), texts[6]);
    EXPECT_EQ(text(rig->knb[1]), texts[7]);
}

}  // namespace
