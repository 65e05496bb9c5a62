// Note divisions that tempo-synced modules lock to: one LFO cycle or one
// sequencer step lasts one division. A beat is a quarter note.
#pragma once

#include "core/Parameter.h"

struct TempoDivision {
    const char* text;     // readout of the rate control while synced
    float cyclesPerBeat;  // divisions per quarter note
};

constexpr int kNumTempoDivisions = 10;

// clang-format off
inline constexpr TempoDivision kTempoDivisions[kNumTempoDivisions] = {
    {"1/1", 0.25f}, {"1/2", 0.5f}, {"1/3", 0.75f}, {"1/4", 1.0f},  {"1/6", 1.5f},
    {"1/8", 2.0f},  {"1/12", 3.0f}, {"1/16", 4.0f}, {"1/24", 6.0f}, {"1/32", 8.0f},
};
// clang-format on

// Division chosen by a rate control's normalised value: 9 from 1.0 up, else
// trunc(10 v). Anything that is not above 0 (a NaN written by a host
// included) gives division 0, so the result always indexes the table.
inline int tempoDivisionIndex(float v) { return v > 0.0f ? stepIndex(v, kNumTempoDivisions) : 0; }
