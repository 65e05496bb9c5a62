// Vcf module type: a three-input mixer into a resonant two-pole filter
// (high-pass, band-pass or low-pass) whose cutoff and resonance are set once
// per block and lane from the knobs and three modulation inputs.
#pragma once

#include "core/Atomic.h"
#include "modules/Controls.h"

struct ModuleIo;

enum VcfMode : int { kVcfHighPass = 0, kVcfBandPass = 1, kVcfLowPass = 2, kVcfModeUnset = -1 };

struct VcfState {
    // Written by the readout routine. A change of mode bumps clearRequests;
    // the audio thread clears the histories of all lanes when it sees a
    // count it has not handled yet (the histories are its own).
    Atomic<int> mode{kVcfModeUnset};
    Atomic<unsigned> clearRequests{0};

    // Audio thread only.
    unsigned clearsDone = 0;
    alignas(32) float cutoff[8] = {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f};  // smoothed, cycles per sample
    alignas(32) float x1[8] = {}, x2[8] = {}, y1[8] = {}, y2[8] = {};
    alignas(32) float b0[8] = {}, b1[8] = {}, b2[8] = {}, a1[8] = {}, a2[8] = {};
    // What the coefficients above were made from: w0 (radians per sample),
    // its cosine and sine, Q, and the mode (valid once coefficientsMade). A
    // block whose values are equal bit for bit keeps them, and a lane with an
    // unchanged w0 its cosine and sine: the same operations on the same bits
    // give the same bits.
    alignas(32) float w0Used[8] = {}, cosUsed[8] = {}, sinUsed[8] = {}, qUsed[8] = {};
    int modeUsed = 0;
    bool coefficientsMade = false;
    // The same for the target cutoff: the table arguments (octaves above
    // 8.18 Hz) and the sample rate it was made from (valid once targetMade).
    alignas(32) float octavesUsed[8] = {}, targetUsed[8] = {};
    float srUsed = 0.0f;
    bool targetMade = false;
    // Blocks still to run with the output limit applied in every frame
    // after a block that reached it; 0: blocks run without the limit and
    // are redone with it only when a value reaches it.
    int limitedBlocks = 0;
};

// Audio thread: renders output 1 for one block (frames is always 128).
void vcfProcess(ModuleIo& slot, VcfState& state, int frames);
// Thread that writes a parameter of the slot (host automation, editor, or the
// audio thread for MIDI controllers): the eight readouts and the mode.
void vcfReadout(ModuleIo& slot, VcfState& state, int param, float value);

// The panel: what each control, jack, output and lamp is (Controls.h).
namespace panel::vcf {

// The panel's names for the slot's controls, jacks and output.
inline constexpr Control kLevel1 = Sli1, kLevel2 = Sli2, kLevel3 = Sli3, kFreq = Knb1, kReso = Knb2, kMode = Sw1,
                         kMod2ToReso = Sw3, kMod3ToReso = Sw4;
inline constexpr Jack kSig1 = Jk1, kSig2 = Jk2, kSig3 = Jk3, kMod1 = Jk4, kMod2 = Jk5, kMod3 = Jk6;
inline constexpr Output kOut = Out1;

// The panel. Mode switch position 0 is the bottom one.
inline constexpr ControlRow kControls[] = {
    {kLevel1, "Sig 1", "level of Sig 1", Law::Squared, 0, 2, "", ReadoutFormat::Percent, 1.0f, 0},
    {kLevel2, "Sig 2", "level of Sig 2", Law::Squared, 0, 2, "", ReadoutFormat::Percent, 0.0f, 0},
    {kLevel3, "Sig 3", "level of Sig 3", Law::Squared, 0, 2, "", ReadoutFormat::Percent, 0.0f, 0},
    {Sli4, "Mod 1", "amount of Mod 1 on the cutoff, 0.1 = one octave", Law::Cubed, 0, 1, "", ReadoutFormat::Percent,
     1.0f, 0},
    {Sli5, "Mod 2", "amount of Mod 2 (cutoff, or resonance)", Law::Cubed, 0, 1, "", ReadoutFormat::Percent, 0.0f, 0},
    {Sli6, "Mod 3", "amount of Mod 3 (cutoff, or resonance)", Law::Cubed, 0, 1, "", ReadoutFormat::Percent, 0.0f, 0},
    {kFreq, "Freq", "cutoff (at most 0.45 of the sample rate), 10 octaves", Law::Exponential, 65.40639f, 66976.15f,
     "Hz", ReadoutFormat::Percent, 0.5f, 0},
    {kReso, "Reso", "resonance, Q = 0.5 + 10 r^2", Law::Linear, 0, 1, "", ReadoutFormat::Percent, 0.5f, 0},
    {kMode, "LPF BPF HPF", "filter mode: low-pass, band-pass or high-pass", Law::Steps, 0, 2, "", ReadoutFormat::None,
     0.0f, 3, "LPF, BPF, HPF"},
    {kMod2ToReso, "ToReso (left)", "Mod 2 to the resonance instead of the cutoff", Law::Switch, 0, 1, "",
     ReadoutFormat::None, 0.0f, 2},
    {kMod3ToReso, "ToReso (right)", "Mod 3 to the resonance instead of the cutoff", Law::Switch, 0, 1, "",
     ReadoutFormat::None, 0.0f, 2},
};
inline constexpr PortRow kInputs[] = {
    {kSig1, "Sig 1", "signal", 0.0f},
    {kSig2, "Sig 2", "signal", 0.0f},
    {kSig3, "Sig 3", "signal", 0.0f},
    {kMod1, "Mod 1", "cutoff (exponential)", kPatchKeyboardCv},
    {kMod2, "Mod 2", "cutoff or resonance", 0.0f},
    {kMod3, "Mod 3", "cutoff or resonance", 0.0f},
};
inline constexpr PortRow kOutputs[] = {{kOut, "Out", "the filtered mix, limited to -16..16", 0.0f}};

}  // namespace panel::vcf

inline constexpr PanelTable kVcfPanel = {
    "VCF",
    "A resonant two-pole filter (low-, band- or high-pass) with a three-input mixer in front.",
    panel::vcf::kControls,
    panel::vcf::kInputs,
    panel::vcf::kOutputs,
    {}};
