// Lfo module type: two block-rate low-frequency oscillators, each with one
// phase shared by all eight lanes, six waveforms, a free or tempo-synced rate
// and a restart trigger.
#pragma once

#include "core/Atomic.h"
#include "modules/Controls.h"

struct ModuleIo;

// One of the two oscillators.
struct LfoOscillator {
    // Decoded by the readout routine on the parameter-writing thread, loaded
    // once per block by the audio thread.
    Atomic<int> sync{0};          // 1: rate follows the host tempo
    Atomic<int> form{0};          // 0 random, 1 sine, 2 triangle, 3 square, 4 falling saw, 5 rising saw
    Atomic<int> division{0};      // tempo division index 0..9 while synced
    Atomic<float> freeRate{0.0f}; // cycles per block while free

    // Audio thread only.
    float phase = 0.0f;        // 0..1, one cycle
    float lastDoubled = 0.0f;  // random form: doubled phase of the previous block
    float randomLevel = 0.0f;  // random form: level drawn at the last half-cycle start
    float previousTrigger[8] = {};
};

struct LfoState {
    LfoOscillator osc[2];
};

// Audio thread: advances both oscillators by one block (frames is always
// 128), fills outputs 1..4 with one value each and feeds lamps 1 and 2.
void lfoProcess(ModuleIo& slot, LfoState& state, int frames);
// Parameter-writing thread (host, editor, or the audio thread for MIDI
// controllers), and after a sample-rate change: decodes form and sync,
// computes the free rate and writes the two Freq readouts.
void lfoReadout(ModuleIo& slot, LfoState& state, int param, float value);

// The panel of the LFO: controls, inputs, outputs and lamps.
extern const ModuleSpec kLfoSpec;
