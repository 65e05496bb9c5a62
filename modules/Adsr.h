// Adsr module type: two independent attack-decay-sustain-release envelopes,
// each with one trigger input and two outputs (the envelope and its
// negative), computed once per block and lane.
#pragma once

#include "core/Atomic.h"
#include "modules/Controls.h"

struct ModuleIo;

struct AdsrEnvelope {
    // Written by the readout routine, read by the audio thread once per
    // block: per-block multipliers of the remaining distance (k = 0.01 over
    // the stage's time) and the sustain level.
    Atomic<float> kA{0.0f}, kD{0.0f}, sustain{0.0f}, kR{0.0f};

    // Per lane, audio thread only.
    float level[8] = {};  // 0..1
    int attack[8] = {};   // 1 while rising towards 1
    float previousTrigger[8] = {};
    float peak[8] = {};  // trigger value caught at the onset; scales the output
};

struct AdsrState {
    AdsrEnvelope env[2];
};

// Audio thread: renders outputs 1-4 for one block (frames is always 128) and
// sets lamps 1 and 2.
void adsrProcess(ModuleIo& slot, AdsrState& state, int frames);
// Thread that writes a parameter of the slot (host automation, editor, or the
// audio thread for MIDI controllers): the eight readouts and both envelopes'
// multipliers and sustain levels.
void adsrReadout(ModuleIo& slot, AdsrState& state, int param, float value);

// The panel: what each control, jack, output and lamp is (Controls.h).
namespace panel::adsr {

// The panel's names: envelope e (0, 1) has its A, D, S, R knobs at Knb1 +
// 4 e .. Knb4 + 4 e, its trigger at Jk1 + e and its outputs at Out1 + 2 e
// (the envelope) and Out2 + 2 e (negated).
inline constexpr int kAttack = 0, kDecay = 1, kSustain = 2, kRelease = 3;
constexpr int knobOf(int e, int stage) { return Knb1 + 4 * e + stage; }

inline constexpr ControlRow kControls[] = {
    {knobOf(0, kAttack), "A 1", "attack time (reaches the top after about a quarter of it)", Law::Exponential, 10,
     10000, "ms", ReadoutFormat::Milliseconds, 0.0f, 0},
    {knobOf(0, kDecay), "D 1", "decay time to the sustain level", Law::Exponential, 10, 10000, "ms",
     ReadoutFormat::Milliseconds, 0.5f, 0},
    {knobOf(0, kSustain), "S 1", "sustain level", Law::Linear, 0, 1, "", ReadoutFormat::WholePercent, 0.5f, 0},
    {knobOf(0, kRelease), "R 1", "release time", Law::Exponential, 10, 10000, "ms", ReadoutFormat::Milliseconds, 0.0f,
     0},
    {knobOf(1, kAttack), "A 2", "attack time (reaches the top after about a quarter of it)", Law::Exponential, 10,
     10000, "ms", ReadoutFormat::Milliseconds, 0.0f, 0},
    {knobOf(1, kDecay), "D 2", "decay time to the sustain level", Law::Exponential, 10, 10000, "ms",
     ReadoutFormat::Milliseconds, 0.5f, 0},
    {knobOf(1, kSustain), "S 2", "sustain level", Law::Linear, 0, 1, "", ReadoutFormat::WholePercent, 0.5f, 0},
    {knobOf(1, kRelease), "R 2", "release time", Law::Exponential, 10, 10000, "ms", ReadoutFormat::Milliseconds, 0.0f,
     0},
};
inline constexpr PortRow kInputs[] = {
    {Jk1, "Trig 1", "gate of envelope 1; its level at the onset scales the envelope", kPatchKeyboardGate},
    {Jk2, "Trig 2", "gate of envelope 2", kPatchKeyboardGate},
};
inline constexpr PortRow kOutputs[] = {
    {Out1, "Out 1 (right)", "envelope 1", 0.0f},
    {Out2, "Out 1 (middle)", "envelope 1 negated", 0.0f},
    {Out3, "Out 2 (right)", "envelope 2", 0.0f},
    {Out4, "Out 2 (middle)", "envelope 2 negated", 0.0f},
};
inline constexpr LampRow kLamps[] = {{0, "Lamp 1", "lit while Trig 1 is high in some voice"},
                                     {1, "Lamp 2", "lit while Trig 2 is high in some voice"}};

}  // namespace panel::adsr

inline constexpr PanelTable kAdsrPanel = {
    "ADSR",
    "Two attack-decay-sustain-release envelopes, computed once per block in every voice.",
    panel::adsr::kControls,
    panel::adsr::kInputs,
    panel::adsr::kOutputs,
    panel::adsr::kLamps};
