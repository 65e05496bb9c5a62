// What a module type reads and writes in its slot: the controls that its
// routines read, the six resolved jacks, the four outputs, the modulation
// depths, the panel lamps and the instance's rate, tempo and noise. A slot
// holds one and hands it to the routines of its type together with that
// type's own working state.
#pragma once

#include "core/Atomic.h"
#include "core/EngineTime.h"
#include "core/Lamp.h"
#include "core/Lanes.h"
#include "core/Parameter.h"

struct ModuleIo {
    EngineTime* time = nullptr;

    ParamBinding sli[6];
    ParamBinding knb[8];
    ParamBinding sw[4];

    JackInput jack[6];
    OutputPort out[4];

    // depth k = (Sli4..Sli6)^3, the amounts of the Mod 1..3 inputs.
    Atomic<float> depth[3];

    LampRecord lamp[8];  // lamps 1..8

    float sampleRate() const { return (float)time->sampleRate.load(); }
};
