// Misc module type: ring modulator, noise source, sample-and-hold and
// inverter side by side, each on its own jacks. No controls, no readouts.
#pragma once

#include "modules/Controls.h"

struct ModuleIo;

struct MiscState {
    // Audio thread only, one value per lane.
    alignas(32) float held[8] = {};             // S/H output
    alignas(32) float previousTrigger[8] = {};  // S/H Trig at frame 0 of the previous block
};

// Audio thread: renders one block (frames is always 128): RING Out = In1 x
// In2, NOISE, S/H Out and INVERTER Out = -In, every frame and lane.
void miscProcess(ModuleIo& slot, MiscState& state, int frames);

// The panel of the MISC: controls, inputs, outputs and lamps.
extern const ModuleSpec kMiscSpec;
