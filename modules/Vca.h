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

// The panel: what each control, jack, output and lamp is (Controls.h).
namespace panel::vca {

// The panel's names for the slot's controls, jacks and output.
inline constexpr Control kLevel1 = Sli1, kLevel2 = Sli2, kLevel3 = Sli3, kGain = Knb1, kCascade2 = Sw3, kCascade3 = Sw4;
inline constexpr Jack kSig1 = Jk1, kSig2 = Jk2, kSig3 = Jk3, kMod1 = Jk4, kMod2 = Jk5, kMod3 = Jk6;
inline constexpr Output kOut = Out1;

inline constexpr ControlRow kControls[] = {
    {kLevel1, "Sig 1", "level of Sig 1", Law::Squared, 0, 1, "", ReadoutFormat::Percent, 1.0f, 0},
    {kLevel2, "Sig 2", "level of Sig 2", Law::Squared, 0, 1, "", ReadoutFormat::Percent, 0.0f, 0},
    {kLevel3, "Sig 3", "level of Sig 3", Law::Squared, 0, 1, "", ReadoutFormat::Percent, 0.0f, 0},
    {Sli4, "Mod 1", "amount of Mod 1 on the gain", Law::Cubed, 0, 1, "", ReadoutFormat::Percent, 1.0f, 0},
    {Sli5, "Mod 2", "amount of Mod 2 on the gain", Law::Cubed, 0, 1, "", ReadoutFormat::Percent, 0.0f, 0},
    {Sli6, "Mod 3", "amount of Mod 3 on the gain", Law::Cubed, 0, 1, "", ReadoutFormat::Percent, 0.0f, 0},
    {kGain, "Default Gain", "gain added after the Mod inputs", Law::Linear, 0, 1, "", ReadoutFormat::Percent, 0.0f, 0},
    {kCascade2, "Cascade (left)", "Mod 2 scales the Mod 1 gain (on) or adds to it (off)", Law::Switch, 0, 1, "",
     ReadoutFormat::None, 1.0f, 2},
    {kCascade3, "Cascade (right)", "Mod 3 scales the gain so far (on) or adds to it (off)", Law::Switch, 0, 1, "",
     ReadoutFormat::None, 1.0f, 2},
};
inline constexpr PortRow kInputs[] = {
    {kSig1, "Sig 1", "signal", 0.0f},
    {kSig2, "Sig 2", "signal", 0.0f},
    {kSig3, "Sig 3", "signal", 0.0f},
    {kMod1, "Mod 1", "gain", 0.0f},
    {kMod2, "Mod 2", "gain, scaling or adding", 0.0f},
    {kMod3, "Mod 3", "gain, scaling or adding", 0.0f},
};
inline constexpr PortRow kOutputs[] = {{kOut, "Out", "the mix times the gain", 0.0f}};

}  // namespace panel::vca

inline constexpr PanelTable kVcaPanel = {
    "VCA",
    "A three-input mixer and a gain stage, ramped across each block so envelopes do not click.",
    panel::vca::kControls,
    panel::vca::kInputs,
    panel::vca::kOutputs,
    {}};
