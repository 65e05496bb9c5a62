// Vca module type: a three-input mixer followed by a gain stage whose gain
// comes from three modulation inputs and an offset knob, computed once per
// block and lane and ramped linearly across the block so envelopes do not
// click.
#pragma once

#include "modules/Controls.h"

struct ModuleIo;

struct VcaState {
    // Audio thread only. The gain starts at 0, so a new VCA fades in; a type
    // change keeps it.
    alignas(32) float gain[8] = {};
    alignas(32) float step[8] = {};  // per frame, this block
};

// Audio thread: renders output 1 for one block (frames is always 128).
void vcaProcess(ModuleIo& slot, VcaState& state, int frames);
// Thread that writes a parameter of the slot (host automation, editor, or the
// audio thread for MIDI controllers): the seven readouts only.
void vcaReadout(ModuleIo& slot, int changed, float value);

// The panel of the VCA: controls, inputs, outputs and lamps.
extern const ModuleSpec kVcaSpec;
