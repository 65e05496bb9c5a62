// What a module type reads and writes in its slot: the controls that its
// routines read, the six resolved jacks, the four outputs, the modulation
// depths, the panel lamps and the instance's rate, tempo and noise. A slot
// holds one and hands it to the routines of its type together with that
// type's own working state. Module code names its controls, jacks and
// outputs (Controls.h) through control(), input() and output().
#pragma once

#include "core/Atomic.h"
#include "core/EngineTime.h"
#include "core/Lamp.h"
#include "core/Lanes.h"
#include "core/Parameter.h"
#include "modules/Controls.h"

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

    // A control by its block position (Sli1 .. Sw4).
    ParamBinding& control(int c) {
        return c < kPosKnb ? sli[c - kPosSli] : c < kPosSw ? knb[c - kPosKnb] : sw[c - kPosSw];
    }
    const ParamBinding& control(int c) const {
        return c < kPosKnb ? sli[c - kPosSli] : c < kPosSw ? knb[c - kPosKnb] : sw[c - kPosSw];
    }
    float value(Control c) const { return control(c).get(); }
    JackInput& input(Jack j) { return jack[j]; }
    OutputPort& output(Output o) { return out[o]; }
    // The amount of input Mod n (1..3): (Sli4..Sli6)^3.
    float modDepth(int n) const { return depth[n - 1].load(); }
};
