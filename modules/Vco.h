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

// The panel of the VCO: controls, inputs, outputs and lamps.
extern const ModuleSpec kVcoSpec;
