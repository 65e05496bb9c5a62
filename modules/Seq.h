// Seq module type: an eight-step control sequencer running at block rate,
// with its own position in each of the eight lanes.
#pragma once

#include "core/Atomic.h"
#include "modules/Controls.h"

struct ModuleIo;

struct SeqState {
    // Audio thread only, one value per lane. One cycle (0..1) is the eight
    // steps; 0.875 is the start of step 8, where a one-shot run waits.
    float position[8] = {0.875f, 0.875f, 0.875f, 0.875f, 0.875f, 0.875f, 0.875f, 0.875f};
    float previousTrigger[8] = {};

    // Free rate, 0.0125 * 1000^v cycles per second: derived by the readout
    // routine, read by the audio thread once per block.
    Atomic<float> cyclesPerSecond{0.0125f};
};

// Audio thread: advances every lane by one block (frames is always 128),
// writes outputs 1 and 2 and feeds lamps 1..8.
void seqProcess(ModuleIo& slot, SeqState& state, int frames);
// Parameter-writing thread (host, editor, or the audio thread for MIDI
// controllers): writes the Rate readout and the eight step readouts.
void seqReadout(ModuleIo& slot, SeqState& state, int param, float value);

// The panel of the SEQ: controls, inputs, outputs and lamps.
extern const ModuleSpec kSeqSpec;
