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

// The panel of the VCF: controls, inputs, outputs and lamps.
extern const ModuleSpec kVcfSpec;
