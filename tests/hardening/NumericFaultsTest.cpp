// Patches that drive module arithmetic out of its range: a VCA that feeds its
// own gain, a VCO asked for more than one cycle per sample (low sample rates,
// linear FM at full depth). The instrument must stay finite and recover.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "hardening/Engine.h"

using hardening::checkPorts;
using hardening::checkSamples;
using hardening::MidiList;

namespace {

class Patch {
public:
    Patch() : t_(hardening::makeInstance()) {
        t_->setProgram(emptyProgram());
        set("MasterVol", 1.0f);
        set("MasterPan", 0.5f);
    }
    Tessarine& operator*() { return *t_; }
    Tessarine* operator->() { return t_.get(); }

    void set(const char* name, float v) {
        const int i = t_->findParameter(name);
        ASSERT_GE(i, 0) << name;
        t_->setParameter(i, v);
    }
    // Renders blocks of 128 frames; the first failing check ends it.
    std::string render(int blocks) {
        float l[kBlockFrames], r[kBlockFrames];
        float* outs[2] = {l, r};
        for (int b = 0; b < blocks; ++b) {
            t_->processReplacing(nullptr, outs, kBlockFrames);
            if (std::string f = checkSamples(l, r, kBlockFrames); !f.empty())
                return fuzzing::format("block %d: ", b) + f;
            if (std::string f = checkPorts(*t_); !f.empty()) return fuzzing::format("block %d: ", b) + f;
        }
        return {};
    }
    double peak(int blocks) {
        float l[kBlockFrames], r[kBlockFrames];
        float* outs[2] = {l, r};
        double m = 0;
        for (int b = 0; b < blocks; ++b) {
            t_->processReplacing(nullptr, outs, kBlockFrames);
            for (int i = 0; i < kBlockFrames; ++i) m = std::fmax(m, std::fabs((double)l[i]));
        }
        return m;
    }

private:
    int emptyProgram() {
        char name[32];
        for (int p = 0; p < SynthCore::kNumPrograms; ++p)
            if (t_->getProgramNameIndexed(0, p, name) && std::string(name) == "Empty") return p;
        return SynthCore::kNumPrograms - 1;
    }
    std::unique_ptr<Tessarine> t_;
};

constexpr float kVcoType = 0.01f, kVcaType = 0.03f, kSeqType = 0.07f;  // "M%dType" values
// Jack value of slot s output k (1-based).
float out(int s, int k) { return (float)((s - 1) * 4 + k) / 100.0f; }

}  // namespace

// A VCA whose gain input reads its own output (the default gain 1 keeps it
// open) grows by its own square each block. The output must stay finite, and
// once the patch is gone the instrument must play again: a non-finite value
// that reaches the delay lines, the DC blocker or the VCA's gain ramp stays
// there for the life of the instance.
TEST(NumericFaults, VcaFeedingItsOwnGainStaysFiniteAndTheInstrumentRecovers) {
    Patch p;
    p.set("M1Type", kVcoType);
    p.set("M2Type", kVcaType);
    p.set("M2Sli1", 1.0f);
    p.set("M2Sli2", 1.0f);
    p.set("M2Jk1", out(2, 1));  // Sig 1: its own output
    p.set("M2Jk2", out(1, 1));  // Sig 2: the oscillator
    p.set("M2Sli4", 1.0f);
    p.set("M2Jk4", out(2, 1));  // Mod 1: its own output
    p.set("M2Knb1", 1.0f);      // default gain 100 %
    p.set("OMJk1", out(2, 1));
    p.set("OMVol1", 1.0f);
    EXPECT_EQ(p.render(400), "");

    // A plain patch afterwards: program 0 with a held note must sound.
    p->setProgram(0);
    MidiList notes;
    notes.add(0, 0x90, 60, 100).sendTo(*p);
    EXPECT_EQ(p.render(200), "") << "after the feedback patch";
    EXPECT_GT(p.peak(200), 0.01) << "program 0 must be audible again";
}

// At 8 kHz a VCO pitched to the top of its range (8372 Hz) advances more
// than one cycle per sample. The phase must stay within one cycle and the
// output within -1..1.
TEST(NumericFaults, VcoAboveTheSampleRateKeepsItsPhaseAndRange) {
    Patch p;
    p->setSampleRate(8000.0f);
    p.set("M1Type", kVcoType);
    p.set("M1Sw1", 1.0f);   // octave +2
    p.set("M1Knb1", 1.0f);  // +12 semitones
    p.set("M1Sw2", 0.5f);   // triangle
    p.set("M2Type", kSeqType);
    for (int k = 1; k <= 8; ++k) p.set(("M2Knb" + std::to_string(k)).c_str(), 1.0f);  // every step +1
    p.set("M1Sli4", 1.0f);
    p.set("M1Jk4", out(2, 2));  // pitch pushed to the top
    p.set("OMJk1", out(1, 1));
    p.set("OMVol1", 1.0f);
    EXPECT_EQ(p.render(2000), "");  // 32 s at 8 kHz
    for (int lane = 0; lane < kLanes; ++lane) {
        EXPECT_GT(p->modular().slot(1).vco.increment[lane], 1.0f) << "lane " << lane << " is not above the rate";
        const float phase = p->modular().slot(1).vco.phase[lane];
        EXPECT_TRUE(phase >= 0.0f && phase <= 1.0f) << "lane " << lane << " phase " << phase;
    }
}

// Linear FM at full depth from a second oscillator, carrier at the top of the
// pitch range: the same at 44.1 kHz.
TEST(NumericFaults, VcoWithFullDepthLinearFmKeepsItsRange) {
    Patch p;
    p.set("M1Type", kVcoType);
    p.set("M1Sw3", 1.0f);   // linear FM on
    p.set("M1Sli5", 1.0f);  // Mod 2 depth
    p.set("M1Jk5", out(3, 1));
    p.set("M1Sw1", 1.0f);
    p.set("M1Knb1", 1.0f);
    p.set("M1Sw2", 0.5f);
    p.set("M2Type", kSeqType);
    for (int k = 1; k <= 8; ++k) p.set(("M2Knb" + std::to_string(k)).c_str(), 1.0f);
    p.set("M1Sli4", 1.0f);
    p.set("M1Jk4", out(2, 2));
    p.set("M3Type", kVcoType);
    p.set("M3Sw2", 0.5f);
    p.set("OMJk1", out(1, 1));
    p.set("OMVol1", 1.0f);
    EXPECT_EQ(p.render(2000), "");
}
