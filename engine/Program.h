// A program: the 270 host parameter values and a name of at most 27
// characters. Values are stored as given and clamped only when applied.
#pragma once

#include "core/Atomic.h"
#include "engine/Parameters.h"

struct Program {
    Atomic<float> values[kNumParams];
    AtomicText<char, 28> name;
    Program() { name.set("None"); }
};
