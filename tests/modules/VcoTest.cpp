// VCO module: pitch laws measured from the rendered output, the five forms at
// known phases, pulse-width squeeze, the edge guard, hard sync, the random
// steps form with its through-zero replay, and the readouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "modular/ModuleSlot.h"
#include "support/SlotRig.h"

namespace {

constexpr double kRate = 44100.0;
constexpr double kKeyZeroHz = 8.17579937;

// Switch values that select one position.
float formSwitch(int form) { return ((float)form + 0.5f) / 5.0f; }
float octaveSwitch(int octave) { return ((float)(octave + 2) + 0.5f) / 5.0f; }

double pitchHz(double pitch) { return kKeyZeroHz * std::pow(2.0, 10.0 * pitch); }

// A VCO with centred knobs, octave 0, Mod 1 at full depth and the given form.
void centre(SlotRig& rig, int form, int octave = 0) {
    rig.knb(1, 0.5f);
    rig.knb(2, 0.5f);
    rig.sw(1, octaveSwitch(octave));
    rig.sw(2, formSwitch(form));
    rig.sli(4, 1.0f);
}

// Output 1 of `blocks` blocks, lane by lane.
std::vector<std::vector<float>> render(SlotRig& rig, int blocks) {
    std::vector<std::vector<float>> lanes(kLanes);
    for (int b = 0; b < blocks; ++b) {
        rig.process();
        for (int n = 0; n < kBlockFrames; ++n)
            for (int v = 0; v < kLanes; ++v) lanes[v].push_back(rig.out(1, n, v));
    }
    return lanes;
}

// Frequency of a square wave from its rising zero crossings (the guard ramp
// through zero is linear, so interpolation finds the edge exactly).
double squareHz(const std::vector<float>& x) {
    double first = -1.0, last = -1.0;
    int count = 0;
    for (size_t n = 1; n < x.size(); ++n)
        if (x[n - 1] < 0.0f && x[n] >= 0.0f) {
            double t = (double)(n - 1) + (double)x[n - 1] / ((double)x[n - 1] - (double)x[n]);
            if (first < 0.0) first = t;
            last = t;
            ++count;
        }
    if (count < 2) return 0.0;
    return kRate * (count - 1) / (last - first);
}

TEST(VcoModule, PitchLawsMeasuredFromTheOutput) {
    struct Case {
        const char* name;
        float knb1, knb2;
        int octave;
        float sli4, mod1, sli5, mod2, sli6, mod3;
        bool fm;
        double hz;
    };
    const Case cases[] = {
        {"centred is middle C", 0.5f, 0.5f, 0, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, false, pitchHz(0.5)},
        {"key 69 at Mod 1", 0.5f, 0.5f, 0, 1.0f, 69.0f / 120.0f - 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, false, 440.0},
        {"octave +2", 0.5f, 0.5f, 2, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, false, pitchHz(0.7)},
        {"octave +1", 0.5f, 0.5f, 1, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, false, pitchHz(0.6)},
        {"octave -2", 0.5f, 0.5f, -2, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, false, pitchHz(0.3)},
        {"pitch +12", 1.0f, 0.5f, 0, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, false, pitchHz(0.6)},
        {"pitch -12", 0.0f, 0.5f, 0, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, false, pitchHz(0.4)},
        {"pitch step +7", 19.5f / 25.0f, 0.5f, 0, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, false,
         pitchHz(0.5 + 7.0 / 120.0)},
        {"fine +1 semitone", 0.5f, 1.0f, 0, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, false, pitchHz(0.5 + 1.0 / 120.0)},
        {"fine -1/2 semitone", 0.5f, 0.25f, 0, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, false, pitchHz(0.5 - 0.5 / 120.0)},
        {"Mod 1 depth is cubed", 0.5f, 0.5f, 0, 0.5f, 0.8f, 0.0f, 0.0f, 0.0f, 0.0f, false, pitchHz(0.6)},
        {"Mod 2 adds pitch", 0.5f, 0.5f, 0, 1.0f, 0.0f, 1.0f, 0.1f, 0.0f, 0.0f, false, pitchHz(0.6)},
        {"Mod 2 exponential with FM off", 0.5f, 0.5f, 0, 1.0f, 0.0f, 1.0f, 0.0625f, 0.0f, 0.0f, false, pitchHz(0.5625)},
        {"Mod 2 linear with FM on", 0.5f, 0.5f, 0, 1.0f, 0.0f, 1.0f, 0.0625f, 0.0f, 0.0f, true, 2.0 * pitchHz(0.5)},
        {"Mod 3 adds pitch", 0.5f, 0.5f, 0, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, -0.1f, false, pitchHz(0.4)},
        {"Mod 2 and 3 both linear with FM on", 0.5f, 0.5f, 0, 1.0f, 0.0f, 1.0f, 0.125f, 1.0f, -0.0625f, true,
         2.0 * pitchHz(0.5)},
        {"pitch limited at 1", 0.5f, 0.5f, 2, 1.0f, 2.0f, 0.0f, 0.0f, 0.0f, 0.0f, false, pitchHz(1.0)},
        {"pitch limited at 0", 0.5f, 0.5f, -2, 1.0f, -2.0f, 0.0f, 0.0f, 0.0f, 0.0f, false, pitchHz(0.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlotRig rig(kVco);
        centre(rig, 3);
        rig.knb(1, c.knb1);
        rig.knb(2, c.knb2);
        rig.sw(1, octaveSwitch(c.octave));
        rig.sli(4, c.sli4);
        rig.sli(5, c.sli5);
        rig.sli(6, c.sli6);
        rig.sw(3, c.fm ? 1.0f : 0.0f);
        rig.feedConstant(4, c.mod1);
        rig.feedConstant(5, c.mod2);
        rig.feedConstant(6, c.mod3);
        auto lanes = render(rig, 400);
        EXPECT_NEAR(squareHz(lanes[0]), c.hz, c.hz * 1e-4);
        EXPECT_EQ(lanes[7], lanes[0]);
    }
}

TEST(VcoModule, EachLaneFollowsItsOwnKey) {
    SlotRig rig(kVco);
    centre(rig, 3);
    OutputPort& cv = rig.feed(4);
    for (int n = 0; n < kBlockFrames; ++n)
        for (int v = 0; v < kLanes; ++v) cv.write()[n * kLanes + v] = (float)(48 + 5 * v) / 120.0f - 0.5f;
    auto lanes = render(rig, 200);
    for (int v = 0; v < kLanes; ++v) {
        double hz = 440.0 * std::pow(2.0, (48.0 + 5.0 * v - 69.0) / 12.0);
        EXPECT_NEAR(squareHz(lanes[v]), hz, hz * 1e-4) << "lane " << v;
    }
}

// Phase of frame n of a fresh oscillator (the unconnected sync input
// restarts it at frame 0).
double phaseAt(int n, double hz) {
    double p = n * hz / kRate;
    return p - std::floor(p);
}

double triangleOf(double x) { return x < 0.25 ? -4.0 * x : x < 0.75 ? 4.0 * x - 2.0 : 4.0 - 4.0 * x; }

TEST(VcoModule, FormsAtKnownPhases) {
    // Octave -2 and pitch -12: 32.7 Hz, 1349 frames per cycle.
    const double hz = pitchHz(0.2);
    const double inc = hz / kRate;
    for (int form = 1; form <= 4; ++form) {
        SCOPED_TRACE(form);
        SlotRig rig(kVco);
        centre(rig, form, -2);
        rig.knb(1, 0.0f);
        auto out = render(rig, 30)[0];
        float lowest = 1.0f, highest = -1.0f;
        for (int n = 0; n < (int)out.size(); ++n) {
            const double x = phaseAt(n, hz);
            const double edge = std::min({x, 1.0 - x, std::fabs(x - 0.5)});
            lowest = std::min(lowest, out[n]);
            highest = std::max(highest, out[n]);
            // The sine's cubic passes 1 on either side of its peak and is
            // limited there; at the peak itself it reads 0.999.
            if (form == 1 && std::fabs(x - 0.25) < 0.5 * inc) {
                EXPECT_NEAR(out[n], -0.99915f, 5e-4) << n;
            }
            if (form == 1 && std::fabs(x - 0.75) < 0.5 * inc) {
                EXPECT_NEAR(out[n], 0.99915f, 5e-4) << n;
            }
            if (edge < 2.0 * inc) continue;
            switch (form) {
            case 1:
                EXPECT_NEAR(out[n], -std::sin(2.0 * std::numbers::pi * x), 0.015) << n;
                EXPECT_EQ(out[n] < 0.0f, x < 0.5) << n;
                break;
            case 2:
                EXPECT_NEAR(out[n], triangleOf(x), 1e-3) << n;
                break;
            case 3:
                EXPECT_EQ(out[n], x < 0.5 ? -1.0f : 1.0f) << n;
                break;
            case 4:
                EXPECT_NEAR(out[n], 1.0 - 2.0 * x, 1e-3) << n;
                break;
            }
        }
        EXPECT_NEAR(lowest, -1.0f, 2e-3);
        EXPECT_NEAR(highest, 1.0f, 2e-3);
    }
}

TEST(VcoModule, SquareEdgesRampOverOnePhaseStep) {
    SlotRig rig(kVco);
    centre(rig, 3);
    const double hz = pitchHz(0.5), inc = hz / kRate;
    auto out = render(rig, 6)[0];
    int ramped = 0;
    for (int n = 0; n < (int)out.size(); ++n) {
        const double x = phaseAt(n, hz);
        double expected;
        if (std::fabs(x - 0.5) < inc)
            expected = (x - 0.5) / inc;  // rising jump
        else if (x < inc)
            expected = -x / inc;  // falling jump at the cycle start
        else if (1.0 - x < inc)
            expected = (1.0 - x) / inc;
        else {
            EXPECT_EQ(std::fabs(out[n]), 1.0f) << n;
            continue;
        }
        ++ramped;
        EXPECT_NEAR(out[n], expected, 5e-3) << n;
    }
    EXPECT_GT(ramped, 15);  // 4.5 cycles, two jumps each, about two frames per jump
}

TEST(VcoModule, PulseWidthSqueezesTheCycleIntoItsEnd) {
    struct Case {
        float depth, manual, pwm;
        double width;
    };
    const Case cases[] = {
        {0.0f, 1.0f, 0.0f, 0.95},  // Manu at 100 %: limited to 0.95
        {1.0f, 0.0f, 0.5f, 0.5},   // PWM input at full depth
        {0.5f, 0.2f, 0.6f, 0.5},   // depth is linear, Manu adds
        {1.0f, 0.0f, 3.0f, 0.95},  // limited from above
        {1.0f, 0.0f, -1.0f, 0.0},  // and from below
    };
    // Octave -2 and pitch -12: 32.7 Hz, 1349 frames per cycle, so the
    // squeezed part at 0.95 still spans 67 frames.
    const double hz = pitchHz(0.2), inc = hz / kRate;
    for (int form = 1; form <= 4; ++form)
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "form " << form << " width " << c.width);
            SlotRig rig(kVco);
            centre(rig, form, -2);
            rig.knb(1, 0.0f);
            rig.sli(1, c.depth);
            rig.sli(2, c.manual);
            rig.feedConstant(1, c.pwm);
            auto out = render(rig, 30)[0];
            float tailPeak = 0.0f;
            for (int n = 0; n < (int)out.size(); ++n) {
                const double phase = phaseAt(n, hz);
                if (phase > 2.0 * inc && phase < c.width - inc) {
                    EXPECT_EQ(out[n], 0.0f) << n;
                }
                if (phase > c.width + inc) tailPeak = std::max(tailPeak, std::fabs(out[n]));
                // Square: low in the first half of the squeezed part, high in the second.
                const double x = (phase - c.width) / (1.0 - c.width);
                if (form == 3 && x > 0.1 && x < 0.4) {
                    EXPECT_EQ(out[n], -1.0f) << n;
                }
                if (form == 3 && x > 0.6 && x < 0.9) {
                    EXPECT_EQ(out[n], 1.0f) << n;
                }
            }
            EXPECT_GT(tailPeak, 0.95f);
        }
}

TEST(VcoModule, HardSyncRestartsOnFallingEdgeOnly) {
    SlotRig free(kVco), synced(kVco);
    for (SlotRig* r : {&free, &synced}) centre(*r, 4);
    OutputPort& sync = synced.feed(2);
    std::vector<float> a, b;
    // Block 0 high from the start (no restart), block 1 falls at frame 40,
    // stays low to frame 99 and rises again at frame 100.
    for (int block = 0; block < 4; ++block) {
        for (int n = 0; n < kBlockFrames; ++n) {
            const bool high = block == 0 || (block == 1 && (n < 40 || n >= 100)) || block > 1;
            for (int v = 0; v < kLanes; ++v) sync.write()[n * kLanes + v] = high ? 1.0f : 0.0f;
        }
        free.process();
        synced.process();
        for (int n = 0; n < kBlockFrames; ++n) {
            a.push_back(free.out(1, n, 3));
            b.push_back(synced.out(1, n, 3));
        }
    }
    // Without a falling edge the synced oscillator is one frame ahead of the
    // free one, which restarted at its first frame.
    for (int n = 0; n < 127; ++n) ASSERT_EQ(b[n], a[n + 1]) << n;
    // From the falling edge on it runs exactly like a fresh oscillator: no
    // restart while low, none at the rising edge.
    const int edge = kBlockFrames + 40;
    EXPECT_EQ(b[edge], 0.0f);
    for (int k = 0; edge + k < (int)b.size(); ++k) ASSERT_EQ(b[edge + k], a[k]) << k;
}

// Output of lane 0 in one frame per quarter cycle, from the start of cycle
// `cycle`, for an oscillator of `frames` frames per cycle.
std::vector<float> quarterLevels(const std::vector<float>& out, double frames, int cycle, int cycles) {
    std::vector<float> levels;
    for (int q = 0; q < 4 * cycles; ++q) levels.push_back(out[(size_t)std::lround((cycle + (q + 0.5) / 4.0) * frames)]);
    return levels;
}

TEST(VcoModule, RandomStepsStartSilentThenHoldFourDrawnLevelsPerCycle) {
    SlotRig rig(kVco);
    centre(rig, 0);
    const double frames = kRate / pitchHz(0.5);  // 168.6 per cycle
    auto lanes = render(rig, 12);
    const std::vector<float>& out = lanes[0];
    for (int n = 0; n < (int)(4.0 * frames) - 1; ++n) ASSERT_EQ(out[n], 0.0f) << n;

    Noise reference;  // the rig's generator starts from the same state
    std::vector<float> drawn;
    for (int k = 0; k < 4; ++k) drawn.push_back(reference.next());
    EXPECT_EQ(quarterLevels(out, frames, 4, 1), drawn);
    // Later cycles hold noise levels (multiples of 1/128), and each lane
    // draws its own.
    for (float level : quarterLevels(out, frames, 5, 3)) EXPECT_EQ(std::fmod(level * 128.0f, 1.0f), 0.0f);
    EXPECT_NE(quarterLevels(lanes[1], frames, 5, 3), quarterLevels(out, frames, 5, 3));
}

TEST(VcoModule, RandomStepsReplayInReverseUnderNegativeFm) {
    SlotRig rig(kVco);
    centre(rig, 0);
    rig.sw(3, 1.0f);   // FM on
    rig.sli(5, 1.0f);  // Mod 2 at full depth
    OutputPort& fm = rig.feed(5);
    fm.fillPort(0.0f);
    std::vector<float> forward = render(rig, 16)[0];  // 12 cycles forward
    fm.fillPort(-0.5f);                               // inc = -7 f / sr: 24 frames per cycle backwards
    std::vector<float> backward = render(rig, 1)[0];
    backward.resize(64);  // under three cycles: the ring keeps four

    auto steps = [](const std::vector<float>& x) {
        std::vector<float> s;
        for (float v : x)
            if (s.empty() || s.back() != v) s.push_back(v);
        return s;
    };
    std::vector<float> f = steps(forward), b = steps(backward);
    ASSERT_GE(b.size(), 8u);
    std::vector<float> expected(f.rbegin(), f.rbegin() + (long)b.size());
    EXPECT_EQ(b, expected);
}

TEST(VcoModule, Readouts) {
    struct Case {
        int position;  // slot control 0..24
        float value;
        const char* text;
    };
    // clang-format off
    const Case cases[] = {
        {kPosKnb + 0, 1.0f, "+12"},      {kPosKnb + 0, 0.0f, "-12"},        {kPosKnb + 0, 0.5f, "+0"},
        {kPosKnb + 0, 0.7f, "+5"},       {kPosKnb + 1, 0.0f, "-100 cent"},  {kPosKnb + 1, 1.0f, "+100 cent"},
        {kPosKnb + 1, 0.5f, "+0 cent"},  {kPosKnb + 1, 0.75f, "+50 cent"},  {kPosSli + 0, 0.25f, "25 %"},
        {kPosSli + 1, 1.0f, "100 %"},    {kPosSli + 3, 0.5f, "50 %"},       {kPosSli + 4, 0.123f, "12 %"},
        {kPosSli + 5, 0.0f, "0 %"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SlotRig rig(kVco);
        rig.set(c.position, c.value);
        const ModuleSlot& s = *rig;
        const ParamBinding& b = c.position >= kPosKnb ? s.knb[c.position - kPosKnb] : s.sli[c.position - kPosSli];
        EXPECT_EQ(text(b), c.text) << c.position << " at " << c.value;
    }
}

}  // namespace
