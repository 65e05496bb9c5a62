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
    float level[8] = {};        // 0..1
    int attack[8] = {};         // 1 while rising towards 1
    float previousTrigger[8] = {};
    float peak[8] = {};         // trigger value caught at the onset; scales the output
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

// The panel of the ADSR: controls, inputs, outputs and lamps.
extern const ModuleSpec kAdsrSpec;
