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

// The panel: what each control, jack, output and lamp is (Controls.h).
namespace panel::misc {

// The panel's names for the slot's jacks and outputs, in its four sections.
inline constexpr Jack kRingIn1 = Jk1, kRingIn2 = Jk2, kHoldIn = Jk3, kHoldTrig = Jk4, kInvertIn = Jk5;
inline constexpr Output kRingOut = Out1, kNoiseOut = Out2, kHoldOut = Out3, kInvertOut = Out4;

inline constexpr PortRow kInputs[] = {
    {kRingIn1, "RING In1", "first factor", 0.0f},
    {kRingIn2, "RING In2", "second factor", 0.0f},
    {kHoldIn, "S/H In", "value to sample", 0.0f},
    {kHoldTrig, "S/H Trig", "a rise above 0 samples S/H In (once per block, in each voice)", 0.0f},
    {kInvertIn, "INVERTER In", "value to invert", 0.0f},
};
inline constexpr PortRow kOutputs[] = {
    {kRingOut, "RING Out", "In1 x In2", 0.0f},
    {kNoiseOut, "NOISE", "white noise, the same in every voice", 0.0f},
    {kHoldOut, "S/H Out", "the held value, in each voice", 0.0f},
    {kInvertOut, "INVERTER Out", "-In", 0.0f},
};

}  // namespace panel::misc

inline constexpr PanelTable kMiscPanel = {
    "MISC",
    "A ring modulator, a noise source, a sample-and-hold and an inverter; no controls.",
    {},
    panel::misc::kInputs,
    panel::misc::kOutputs,
    {}};
