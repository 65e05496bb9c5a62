// Vco module type: the audio-rate oscillator with five forms (random steps,
// sine, triangle, square, falling saw), pulse-width warp, hard sync,
// exponential pitch inputs and optional linear through-zero FM.
#pragma once

#include "core/Atomic.h"
#include "modules/Controls.h"

struct ModuleIo;

struct VcoState {
    // Derived by the readout routine, read by the audio thread once per
    // block. p0 is the knobs' and octave switch's pitch value (0.1 per
    // octave, 0.5 = middle C); the form selects the shape constants, which
    // the audio thread reads from the form table.
    Atomic<float> p0{0.5f};
    Atomic<int> fm{0};
    Atomic<int> form{0};

    // Per lane, audio thread only.
    alignas(32) float phase[8] = {};       // 0..1 of a cycle
    alignas(32) float width[8] = {};       // pulse width w, 0..0.95
    alignas(32) float widthScale[8] = {};  // 1 / (1 - w)
    alignas(32) float increment[8] = {};   // cycles per sample (FM off)
    alignas(32) float hz[8] = {};          // the frequency in Hz (FM on)
    alignas(32) float syncLow[8] = {};     // lane mask: sync input was <= 0 one frame ago

    // Form 0: four random levels per cycle in a ring of four cycles. The
    // indices are multiples of 4; running backwards replays older levels.
    float ring[8][16] = {};
    int readIndex[8] = {};
    int writeIndex[8] = {};

    // Frames of the last block in which some lane left the cycle (audio
    // thread only): picks how the next block handles the wraps.
    int wrapFrames = 0;
};

// Audio thread: renders output 1 for one block (frames is always 128).
void vcoProcess(ModuleIo& slot, VcoState& state, int frames);
// Thread that writes a parameter of the slot (host automation, editor, or the
// audio thread for MIDI controllers): readouts of Sli1 Sli2 Knb1 Knb2 Sli4-6,
// and p0, FM flag, form and shape constants.
void vcoReadout(ModuleIo& slot, VcoState& state, int param, float value);

// The panel: what each control, jack, output and lamp is (Controls.h).
namespace panel::vco {

// The panel's names for the slot's controls, jacks and output.
inline constexpr Control kPwmDepth = Sli1, kWidth = Sli2, kPitch = Knb1, kFine = Knb2, kOctave = Sw1, kForm = Sw2,
                         kFm = Sw3;
inline constexpr Jack kPwmIn = Jk1, kSyncIn = Jk2, kMod1 = Jk4, kMod2 = Jk5, kMod3 = Jk6;
inline constexpr Output kOut = Out1;

// The panel. Form switch position 0 is the bottom one.
inline constexpr ControlRow kControls[] = {
    {kPwmDepth, "PWM Mod", "depth of the PWM input", Law::Linear, 0, 1, "", ReadoutFormat::Percent, 1.0f, 0},
    {kWidth, "PWM Manu", "pulse width offset (up to 0.95 of the cycle silent)", Law::Linear, 0, 1, "",
     ReadoutFormat::Percent, 0.0f, 0},
    {Sli4, "Mod 1", "amount of Mod 1, 0.1 = one octave", Law::Cubed, 0, 1, "", ReadoutFormat::Percent, 1.0f, 0},
    {Sli5, "Mod 2", "amount of Mod 2 (of FM while FM is on)", Law::Cubed, 0, 1, "", ReadoutFormat::Percent, 0.0f, 0},
    {Sli6, "Mod 3", "amount of Mod 3 (of FM while FM is on)", Law::Cubed, 0, 1, "", ReadoutFormat::Percent, 0.0f, 0},
    {kPitch, "Pitch (ring)", "transpose", Law::Steps, -12, 12, "semitones", ReadoutFormat::Signed, 0.5f, 25},
    {kFine, "Pitch (centre)", "fine tune", Law::Linear, -100, 100, "cents", ReadoutFormat::Cents, 0.5f, 0},
    {kOctave, "Oct", "octave", Law::Steps, -2, 2, "octaves", ReadoutFormat::None, 0.5f, 5},
    {kForm, "Form", "waveform", Law::Steps, 0, 4, "", ReadoutFormat::None, 1.0f, 5,
     "random steps, sine, triangle, square, falling saw"},
    {kFm, "FM in", "linear through-zero FM from Mod 2 and Mod 3", Law::Switch, 0, 1, "", ReadoutFormat::None, 0.0f, 2},
};
inline constexpr PortRow kInputs[] = {
    {kPwmIn, "PWM", "pulse width modulation", 0.0f},
    {kSyncIn, "Sync", "restarts the cycle when it falls to 0 or below", 0.0f},
    {kMod1, "Mod 1", "pitch (exponential)", kPatchKeyboardCv},
    {kMod2, "Mod 2", "pitch; FM while FM is on", 0.0f},
    {kMod3, "Mod 3", "pitch; FM while FM is on", 0.0f},
};
inline constexpr PortRow kOutputs[] = {{kOut, "Out", "the oscillator, -1..1", 0.0f}};

}  // namespace panel::vco

inline constexpr PanelTable kVcoPanel = {"VCO",
                                         "An audio oscillator with five forms, pulse-width warp, hard sync and FM.",
                                         panel::vco::kControls,
                                         panel::vco::kInputs,
                                         panel::vco::kOutputs,
                                         {}};
