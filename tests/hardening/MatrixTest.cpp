// Numeric invariants over host block sizes, sample rates (changed while
// notes sound, with and without suspend/resume), every factory program and
// random or extreme patches: output finite, within -1..1 and never
// subnormal, every slot output finite with the ranges of its type, and
// silence again after the release of patches whose output is gated by a VCA
// on a keyboard-triggered envelope. The normal suite samples the matrix;
// TESSARINE_MATRIX_FULL=1 runs all of it (scripts/sanitize.sh does).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "hardening/Engine.h"

using hardening::checkPorts;
using hardening::checkSamples;
using hardening::MidiList;

namespace {

constexpr int kBlockSizes[] = {0, 1, 2, 3, 7, 17, 64, 127, 128, 333, 512, 1000, 1024, 2027, 4096, 8192};
constexpr float kSampleRates[] = {8000.0f,  22050.0f,  44100.0f,  48000.0f,  88200.0f,
                                  96000.0f, 192000.0f, 384000.0f, 1234.5678f};
constexpr int kNumBlockSizes = sizeof kBlockSizes / sizeof kBlockSizes[0];
constexpr int kNumRates = sizeof kSampleRates / sizeof kSampleRates[0];
constexpr int kNamedPrograms = 38;  // the factory bank's sounds; the rest are Empty

bool fullMatrix() { return hardening::envNumber("TESSARINE_MATRIX_FULL", 0) != 0; }

// Plays an instance as a host with a fixed block size would, checking every
// call's output and, about every eight internal blocks, the engine's ports.
class BlockHost {
public:
    BlockHost(Tessarine& t, int block) : t_(t), block_(block) {
        t_.setBlockSize(block);
        const int n = block > 0 ? block : 64;
        left_.assign((size_t)n, 0.0f);
        right_.assign((size_t)n, 0.0f);
    }
    // Renders about seconds of audio at rate; events go with the first call.
    // Block size 0 stands for hosts that mix empty calls (0 frames, and no
    // events) between calls of 64 frames.
    void play(double seconds, float rate, MidiList* events = nullptr) {
        long frames = std::lround(seconds * rate);
        while (frames > 0 && failure.empty()) {
            int n = block_ > 0 ? block_ : 64;
            if (n > frames) n = (int)frames;
            if (events) {
                events->sendTo(t_);
                events = nullptr;
            } else {
                MidiList none;
                none.sendTo(t_);
            }
            call(n);
            if (block_ == 0) call(0);
            frames -= n;
        }
    }
    double peak = 0.0;    // largest |sample| since the last reset
    std::string failure;  // the first check that failed
    void resetPeak() { peak = 0.0; }

private:
    void call(int n) {
        float* outs[2] = {left_.data(), right_.data()};
        t_.processReplacing(nullptr, outs, n);
        if (std::string f = checkSamples(left_.data(), right_.data(), n); !f.empty()) {
            failure = f;
            return;
        }
        for (int i = 0; i < n; ++i) peak = std::fmax(peak, std::fmax(std::fabs(left_[i]), std::fabs(right_[i])));
        sinceCheck_ += n;
        if (sinceCheck_ >= 8 * kBlockFrames) {
            sinceCheck_ = 0;
            failure = checkPorts(t_);
        }
    }
    Tessarine& t_;
    int block_;
    std::vector<float> left_, right_;
    long sinceCheck_ = 0;
};

float value(Tessarine& t, const std::string& name) { return t.getParameter(t.findParameter(name.c_str())); }
std::string slotName(int s, const char* control) {
    char name[24];
    std::snprintf(name, sizeof name, "M%d%s", s, control);
    return name;
}

// Seconds after note-off until the output of the current program is 60 dB
// down, or a negative number when the patch is not gated: every mixer input
// in use must come from a VCA without default gain whose gain inputs are
// keyboard-triggered envelopes (a cascaded input only scales them).
double gatedReleaseSeconds(Tessarine& t) {
    double release = 0.0;
    bool any = false;
    for (int k = 1; k <= 3; ++k) {
        if (value(t, "OMVol" + std::to_string(k)) <= 0.0f) continue;
        const int code = jackCode(value(t, "OMJk" + std::to_string(k)));
        if (code < 1 || code > 40) continue;
        const int s = (code - 1) / 4 + 1;
        if (moduleTypeOf(value(t, slotName(s, "Type"))) != kVca || (code - 1) % 4 != 0) return -1;
        if (value(t, slotName(s, "Knb1")) > 0.0f) return -1;
        bool gated = false;
        for (int m = 1; m <= 3; ++m) {
            if (value(t, slotName(s, ("Sli" + std::to_string(3 + m)).c_str())) <= 0.0f) continue;
            const bool cascaded = m > 1 && switchOn(value(t, slotName(s, ("Sw" + std::to_string(1 + m)).c_str())));
            const int src = jackCode(value(t, slotName(s, ("Jk" + std::to_string(3 + m)).c_str())));
            const int es = (src - 1) / 4 + 1, output = (src - 1) % 4;  // output 0,1: envelope 1; 2,3: envelope 2
            bool envelope = src >= 1 && src <= 40 && moduleTypeOf(value(t, slotName(es, "Type"))) == kAdsr &&
                            jackCode(value(t, slotName(es, output < 2 ? "Jk1" : "Jk2"))) == 42;
            if (envelope) {
                const float knob = value(t, slotName(es, output < 2 ? "Knb4" : "Knb8"));
                release = std::fmax(release, 1.5 * 0.01 * std::pow(1000.0, (double)knob));  // to 1e-3
                if (m == 1) gated = true;
            } else if (!cascaded || m == 1) {
                return -1;
            }
        }
        if (!gated) return -1;
        any = true;
    }
    if (!any) return -1;
    // Delay repeats decay by 0.9 * DelayFdbk each DelayTime.
    const double level = value(t, "DelayLev"), fb = 0.9 * value(t, "DelayFdbk");
    if (level > 0.0 && fb > 0.0) {
        const double delay = 0.05 * std::pow(10.0, (double)value(t, "DelayTime"));
        release += delay * std::log(1e-3) / std::log(fb);
    }
    return release;
}

MidiList chord(int velocity) {
    MidiList m;
    m.add(0, 0x90, 48, velocity).add(0, 0x90, 60, velocity).add(3, 0x91, 64, velocity).add(17, 0x9F, 67, velocity);
    m.add(0, 0xB0, 7, 110);
    return m;
}
MidiList chordOff() {
    MidiList m;
    m.add(0, 0x80, 48, 0).add(0, 0x90, 60, 0).add(5, 0x81, 64, 64).add(9, 0x8F, 67, 0);
    return m;
}
MidiList automation(int step) {
    MidiList m;
    m.add(0, 0xE0, step * 37 & 0x7F, (step * 11 + 64) & 0x7F);  // pitch bend
    m.add(1, 0xB0, 10, step * 13 & 0x7F);                       // pan, mapped to MasterPan
    m.add(2, 0xB0, 7, 64 + (step * 7 & 0x3F));                  // volume, mapped to MasterVol
    m.add(3, 0xB0, 1, step & 0x7F);
    return m;
}

// One cell of the matrix: the program played through a chord with
// automation, the sample rate switched to the next rate while it sounds
// (through suspend/resume when asked), then the release.
std::string playCell(Tessarine& t, int program, int block, int rateIndex, bool suspend) {
    const float rate = kSampleRates[rateIndex], next = kSampleRates[(rateIndex + 1) % kNumRates];
    t.setSampleRate(rate);
    t.setProgram(program);
    BlockHost host(t, block);
    MidiList on = chord(100);
    host.play(0.25, rate, &on);
    for (int step = 0; step < 4 && host.failure.empty(); ++step) {
        MidiList a = automation(step);
        host.play(0.05, rate, &a);
    }
    if (suspend) t.suspend();
    t.setSampleRate(next);
    if (suspend) t.resume();
    host.play(0.15, next);
    MidiList off = chordOff();
    host.play(0.3, next, &off);
    return host.failure;
}

std::string cellName(int program, int block, int rateIndex, bool suspend) {
    return fuzzing::format("program %d, block %d, rate %g -> %g%s", program, block, (double)kSampleRates[rateIndex],
                           (double)kSampleRates[(rateIndex + 1) % kNumRates], suspend ? " with suspend" : "");
}

class FactoryProgram : public ::testing::TestWithParam<int> {};
class GatedFactoryProgram : public ::testing::TestWithParam<int> {};

// The named factory programs whose output is gated (see
// gatedReleaseSeconds): the others have no release to wait for.
std::vector<int> gatedFactoryPrograms() {
    std::unique_ptr<Tessarine> t = hardening::makeInstance();
    std::vector<int> gated;
    for (int p = 0; p < kNamedPrograms; ++p) {
        t->setProgram(p);
        if (gatedReleaseSeconds(*t) >= 0) gated.push_back(p);
    }
    return gated;
}

}  // namespace

TEST_P(FactoryProgram, StaysFiniteAndBoundedOverBlockSizesAndSampleRates) {
    const int p = GetParam();
    std::unique_ptr<Tessarine> t = hardening::makeInstance();
    char name[32];
    ASSERT_TRUE(t->getProgramNameIndexed(0, p, name));
    ASSERT_STRNE(name, "Empty");
    if (fullMatrix()) {
        for (int b = 0; b < kNumBlockSizes; ++b)
            for (int r = 0; r < kNumRates; ++r) {
                const bool suspend = (b + r) % 2 == 0;
                ASSERT_EQ(playCell(*t, p, kBlockSizes[b], r, suspend), "") << cellName(p, kBlockSizes[b], r, suspend);
            }
    } else {
        // Two cells per program, spread so that every block size and every
        // rate comes up across the bank.
        for (int k = 0; k < 2; ++k) {
            const int b = (p * 5 + k * 7) % kNumBlockSizes, r = (p * 2 + k * 5) % kNumRates;
            ASSERT_EQ(playCell(*t, p, kBlockSizes[b], r, k == 1), "") << cellName(p, kBlockSizes[b], r, k == 1);
        }
    }
}

TEST_P(GatedFactoryProgram, GatedPatchesFallSilentAfterTheRelease) {
    const int p = GetParam();
    std::unique_ptr<Tessarine> t = hardening::makeInstance();
    t->setProgram(p);
    const double release = gatedReleaseSeconds(*t);
    ASSERT_GE(release, 0.0) << "gated when the cases were listed";
    ASSERT_LT(release, 60.0) << "release estimate";
    BlockHost host(*t, 512);
    MidiList on = chord(110), off = chordOff();
    host.play(0.5, 44100.0f, &on);
    const double notePeak = host.peak;
    ASSERT_GT(notePeak, 1e-4) << "the chord must be audible";
    host.play(release + 0.25, 44100.0f, &off);
    host.resetPeak();
    host.play(0.25, 44100.0f);
    EXPECT_EQ(host.failure, "");
    EXPECT_LT(host.peak, 1e-3 * notePeak) << "still sounding " << release + 0.25 << " s after note-off";
}

INSTANTIATE_TEST_SUITE_P(Bank, FactoryProgram, ::testing::Range(0, kNamedPrograms));
// Named by program number, as in the instantiation of every program.
INSTANTIATE_TEST_SUITE_P(Bank, GatedFactoryProgram, ::testing::ValuesIn(gatedFactoryPrograms()),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

TEST(Matrix, ProcessingBeforeResumeIsSilentAndFinite) {
    std::unique_ptr<Tessarine> t = hardening::makeInstance();
    MidiList on = chord(100);
    on.sendTo(*t);
    float l[1000], r[1000];
    float* outs[2] = {l, r};
    t->processReplacing(nullptr, outs, 1000);
    EXPECT_EQ(checkSamples(l, r, 1000), "");
    for (int i = 0; i < kBlockFrames; ++i) ASSERT_EQ(l[i], 0.0f) << "the first block is silent";
    t->resume();
    t->processReplacing(nullptr, outs, 1000);
    EXPECT_EQ(checkSamples(l, r, 1000), "");
}

namespace {

// Random values for every parameter: a random module type in every slot and
// random cables between any outputs, the keyboard included.
void randomPatch(Tessarine& t, std::mt19937& rng) {
    std::uniform_real_distribution<float> any(0.0f, 1.0f);
    for (int i = 0; i < kNumParams; ++i) {
        const ParamRecord& r = t.registry()[i];
        float v = any(rng);
        if (r.role == kRoleModuleType) v = (float)(rng() % 8) / 100.0f;
        if (r.role == kRoleJack && r.slot != 0) v = rng() % 3 == 0 ? 0.0f : (float)(1 + rng() % 42) / 100.0f;
        if (i == kOMJk1 || i == kOMJk2 || i == kOMJk3) v = (float)(1 + rng() % 40) / 100.0f;
        if (rng() % 6 == 0) v = rng() % 2 ? 1.0f : 0.0f;  // extremes are common in the field
        t.setParameter(i, v);
    }
    t.setParameter(kMasterVol, 1.0f);
}

std::string playPatch(Tessarine& t, float rate, int block) {
    t.setSampleRate(rate);
    BlockHost host(t, block);
    MidiList on = chord(127);
    host.play(0.4, rate, &on);
    MidiList off = chordOff();
    host.play(0.2, rate, &off);
    return host.failure;
}

}  // namespace

TEST(Matrix, RandomPatchesStayFiniteAndBounded) {
    const int count = fullMatrix() ? 300 : 24;
    std::mt19937 rng(20240611);
    std::unique_ptr<Tessarine> t = hardening::makeInstance();
    for (int n = 0; n < count; ++n) {
        randomPatch(*t, rng);
        const float rate = kSampleRates[rng() % kNumRates];
        const int block = kBlockSizes[1 + rng() % (kNumBlockSizes - 1)];
        std::string f = playPatch(*t, rate, block);
        if (!f.empty()) {
            ADD_FAILURE() << "random patch " << n << " (rate " << rate << ", block " << block << "): " << f;
            break;  // the instance may carry the fault on; one report is enough
        }
    }
}

namespace {

struct Extreme {
    const char* what;
    std::vector<std::pair<const char*, float>> values;
};

float jack(int s, int k) { return (float)((s - 1) * 4 + k) / 100.0f; }

std::vector<Extreme> extremes() {
    std::vector<Extreme> list;
    // Maximum resonance in each filter mode, cutoff swept at audio rate by a
    // second oscillator at full depth.
    for (float mode : {0.0f, 0.5f, 1.0f}) {
        list.push_back({"resonant filter under audio-rate cutoff modulation",
                        {{"M1Type", 0.01f},
                         {"M1Sw2", 1.0f},
                         {"M1Jk4", 0.41f},
                         {"M1Sli4", 1.0f},
                         {"M2Type", 0.01f},
                         {"M2Sw1", 1.0f},
                         {"M2Knb1", 0.8f},
                         {"M3Type", 0.02f},
                         {"M3Sw1", mode},
                         {"M3Knb1", 0.5f},
                         {"M3Knb2", 1.0f},
                         {"M3Sli1", 1.0f},
                         {"M3Jk1", jack(1, 1)},
                         {"M3Sli4", 1.0f},
                         {"M3Jk4", jack(2, 1)},
                         {"M3Sli2", 1.0f},
                         {"M3Jk2", jack(3, 1)},  // its own output fed back
                         {"OMJk1", jack(3, 1)},
                         {"OMVol1", 1.0f}}});
    }
    // Delay and chorus at their maximum, over a loud oscillator.
    for (float time : {0.0f, 1.0f}) {
        list.push_back({"delay feedback and chorus at maximum",
                        {{"M1Type", 0.01f},
                         {"M1Sw2", 0.75f},
                         {"M1Jk4", 0.41f},
                         {"M1Sli4", 1.0f},
                         {"OMJk1", jack(1, 1)},
                         {"OMJk2", jack(1, 1)},
                         {"OMJk3", jack(1, 1)},
                         {"OMVol1", 1.0f},
                         {"OMVol2", 1.0f},
                         {"OMVol3", 1.0f},
                         {"DelayTime", time},
                         {"DelayLev", 1.0f},
                         {"DelayFdbk", 1.0f},
                         {"ChorusLev", 1.0f},
                         {"ChorusRate", 1.0f}}});
    }
    // Exponential FM at full depth through all three inputs, from an
    // oscillator at audio rate and the keyboard.
    list.push_back({"exponential FM at full depth",
                    {{"M1Type", 0.01f},
                     {"M1Sw2", 0.25f},
                     {"M1Sli4", 1.0f},
                     {"M1Sli5", 1.0f},
                     {"M1Sli6", 1.0f},
                     {"M1Jk4", 0.41f},
                     {"M1Jk5", jack(2, 1)},
                     {"M1Jk6", jack(2, 1)},
                     {"M2Type", 0.01f},
                     {"M2Sw1", 1.0f},
                     {"OMJk1", jack(1, 1)},
                     {"OMVol1", 1.0f}}});
    return list;
}

}  // namespace

TEST(Matrix, ExtremePatchesStayFiniteAndBounded) {
    std::unique_ptr<Tessarine> t = hardening::makeInstance();
    char name[32];
    int empty = 0;
    while (t->getProgramNameIndexed(0, empty, name) && std::string(name) != "Empty") ++empty;
    for (const Extreme& e : extremes()) {
        for (int r : {2, 0, 7}) {  // 44.1 kHz, 8 kHz, 384 kHz
            t->setProgram(empty);
            for (const auto& [param, v] : e.values) t->setParameter(t->findParameter(param), v);
            t->setParameter(kMasterVol, 1.0f);
            EXPECT_EQ(playPatch(*t, kSampleRates[r], 333), "") << e.what << " at " << kSampleRates[r] << " Hz";
        }
    }
}

// Every module type in all ten slots at once, each slot reading its
// neighbours and itself, with random control values.
TEST(Matrix, EveryModuleTypeInEverySlotStaysFiniteAndBounded) {
    std::unique_ptr<Tessarine> t = hardening::makeInstance();
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> any(0.0f, 1.0f);
    for (int type = 1; type <= 7; ++type) {
        for (int i = 0; i < kNumParams; ++i) {
            const ParamRecord& r = t->registry()[i];
            float v = any(rng);
            if (r.role == kRoleModuleType) v = (float)type / 100.0f;
            if (r.role == kRoleJack && r.slot != 0) {
                const int s = (int)r.slot, k = i - slotParam(s, kPosJk);
                const int src = k == 0 ? 42 : k == 1 ? 41 : (((s - 1 + k) % kNumSlots) * 4 + k % 4 + 1);
                v = (float)src / 100.0f;
            }
            t->setParameter(i, v);
        }
        t->setParameter(kOMJk1, jack(1, 1));
        t->setParameter(kOMJk2, jack(5, 2));
        t->setParameter(kOMJk3, jack(10, 1));
        t->setParameter(kMasterVol, 1.0f);
        EXPECT_EQ(playPatch(*t, 44100.0f, 128), "") << "every slot of type " << type;
    }
}
