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

// The panel: what each control, jack, output and lamp is (Controls.h).
namespace panel::seq {

// The panel's names: the step knobs are Knb1 .. Knb8, their lamps 0 .. 7.
inline constexpr Control kRate = Sli1, kMode = Sw1, kSync = Sw3, kFreeRun = Sw4;
inline constexpr Jack kTrig = Jk1;
inline constexpr Output kTenth = Out1, kFull = Out2;

// Mode switch position 0 is the bottom one.
inline constexpr ControlRow kControls[] = {
    {kRate, "Rate", "speed: a cycle of eight steps from 80 s to 80 ms; while synced a step lasts 1/1 .. 1/32",
     Law::Exponential, 0.0125f, 12.5f, "cycles/s", ReadoutFormat::CycleTime, 0.0f, 0},
    {Knb1, "Step 1", "level of step 1", Law::Linear, -1, 1, "", ReadoutFormat::Percent, 0.5f, 0},
    {Knb2, "Step 2", "level of step 2", Law::Linear, -1, 1, "", ReadoutFormat::Percent, 0.5f, 0},
    {Knb3, "Step 3", "level of step 3", Law::Linear, -1, 1, "", ReadoutFormat::Percent, 0.5f, 0},
    {Knb4, "Step 4", "level of step 4", Law::Linear, -1, 1, "", ReadoutFormat::Percent, 0.5f, 0},
    {Knb5, "Step 5", "level of step 5", Law::Linear, -1, 1, "", ReadoutFormat::Percent, 0.5f, 0},
    {Knb6, "Step 6", "level of step 6", Law::Linear, -1, 1, "", ReadoutFormat::Percent, 0.5f, 0},
    {Knb7, "Step 7", "level of step 7", Law::Linear, -1, 1, "", ReadoutFormat::Percent, 0.5f, 0},
    {Knb8, "Step 8", "level of step 8", Law::Linear, -1, 1, "", ReadoutFormat::Percent, 0.5f, 0},
    {kMode, "Step Gap Smooth", "steps plain, silent in their second half, or gliding to the next", Law::Steps, 0, 2, "",
     ReadoutFormat::None, 0.0f, 3, "Step, Gap, Smooth"},
    {kSync, "Tempo Sync", "the rate follows the host tempo", Law::Switch, 0, 1, "", ReadoutFormat::None, 0.0f, 2},
    {kFreeRun, "Free Run", "on: all voices loop together; off: each voice plays the steps once per trigger",
     Law::Switch, 0, 1, "", ReadoutFormat::None, 1.0f, 2},
};
inline constexpr PortRow kInputs[] = {
    {kTrig, "Trig", "a rise above 0 restarts at step 1 (every voice while Free Run)", 0.0f}};
inline constexpr PortRow kOutputs[] = {
    {kTenth, "Out 1/10", "the step level at a tenth: 0.1 is an octave as pitch", 0.0f},
    {kFull, "Out 1/1", "the step level, -1..1", 0.0f},
};
inline constexpr LampRow kLamps[] = {{0, "Lamps 1-8", "light on the step where the voices stand"}};

}  // namespace panel::seq

inline constexpr PanelTable kSeqPanel = {"SEQ",
                                         "An eight-step control sequencer with its own position in every voice.",
                                         panel::seq::kControls,
                                         panel::seq::kInputs,
                                         panel::seq::kOutputs,
                                         panel::seq::kLamps};
