// Lfo module type: two block-rate low-frequency oscillators, each with one
// phase shared by all eight lanes, six waveforms, a free or tempo-synced rate
// and a restart trigger.
#pragma once

#include "core/Atomic.h"
#include "modules/Controls.h"

struct ModuleIo;

// One of the two oscillators.
struct LfoOscillator {
    // Decoded by the readout routine on the parameter-writing thread, loaded
    // once per block by the audio thread.
    Atomic<int> sync{0};           // 1: rate follows the host tempo
    Atomic<int> form{0};           // 0 random, 1 sine, 2 triangle, 3 square, 4 falling saw, 5 rising saw
    Atomic<int> division{0};       // tempo division index 0..9 while synced
    Atomic<float> freeRate{0.0f};  // cycles per block while free

    // Audio thread only.
    float phase = 0.0f;        // 0..1, one cycle
    float lastDoubled = 0.0f;  // random form: doubled phase of the previous block
    float randomLevel = 0.0f;  // random form: level drawn at the last half-cycle start
    float previousTrigger[8] = {};
};

struct LfoState {
    LfoOscillator osc[2];
};

// Audio thread: advances both oscillators by one block (frames is always
// 128), fills outputs 1..4 with one value each and feeds lamps 1 and 2.
void lfoProcess(ModuleIo& slot, LfoState& state, int frames);
// Parameter-writing thread (host, editor, or the audio thread for MIDI
// controllers), and after a sample-rate change: decodes form and sync,
// computes the free rate and writes the two Freq readouts.
void lfoReadout(ModuleIo& slot, LfoState& state, int param, float value);

// The panel: what each control, jack, output and lamp is (Controls.h).
namespace panel::lfo {

// The panel's names: oscillator k (0, 1) has its Freq knob at Knb1 + k, its
// Form switch at Sw1 + k, its Tempo Sync at Sw3 + k, its trigger at Jk1 + k
// and its outputs at Out1 + 2 k (1/10) and Out2 + 2 k (1/1).
constexpr int freqOf(int k) { return Knb1 + k; }
constexpr int formOf(int k) { return Sw1 + k; }
constexpr int syncOf(int k) { return Sw3 + k; }

// Form switch position 0 is the bottom one.
inline constexpr ControlRow kControls[] = {
    {freqOf(0), "Freq 1", "rate of LFO 1; while synced one of ten note lengths, 1/1 to 1/32", Law::Exponential, 0.1f,
     100, "Hz", ReadoutFormat::Hertz, 0.5f, 0},
    {freqOf(1), "Freq 2", "rate of LFO 2", Law::Exponential, 0.1f, 100, "Hz", ReadoutFormat::Hertz, 0.5f, 0},
    {formOf(0), "Form 1", "waveform of LFO 1", Law::Steps, 0, 5, "", ReadoutFormat::None, 0.4f, 6,
     "random, sine, triangle, square, falling saw, rising saw"},
    {formOf(1), "Form 2", "waveform of LFO 2", Law::Steps, 0, 5, "", ReadoutFormat::None, 0.4f, 6,
     "random, sine, triangle, square, falling saw, rising saw"},
    {syncOf(0), "Tempo Sync 1", "LFO 1 follows the host tempo", Law::Switch, 0, 1, "", ReadoutFormat::None, 0.0f, 2},
    {syncOf(1), "Tempo Sync 2", "LFO 2 follows the host tempo", Law::Switch, 0, 1, "", ReadoutFormat::None, 0.0f, 2},
};
inline constexpr PortRow kInputs[] = {
    {Jk1, "Trig 1", "a rise above 0 in any voice restarts LFO 1", 0.0f},
    {Jk2, "Trig 2", "a rise above 0 in any voice restarts LFO 2", 0.0f},
};
inline constexpr PortRow kOutputs[] = {
    {Out1, "1/10 (LFO 1)", "LFO 1 at a tenth: 0.1 is an octave as pitch modulation", 0.0f},
    {Out2, "1/1 (LFO 1)", "LFO 1, -1..1", 0.0f},
    {Out3, "1/10 (LFO 2)", "LFO 2 at a tenth", 0.0f},
    {Out4, "1/1 (LFO 2)", "LFO 2, -1..1", 0.0f},
};
inline constexpr LampRow kLamps[] = {{0, "Lamp 1", "follows LFO 1"}, {1, "Lamp 2", "follows LFO 2"}};

}  // namespace panel::lfo

inline constexpr PanelTable kLfoPanel = {"LFO",
                                         "Two block-rate low-frequency oscillators, free or locked to the host tempo.",
                                         panel::lfo::kControls,
                                         panel::lfo::kInputs,
                                         panel::lfo::kOutputs,
                                         panel::lfo::kLamps};
