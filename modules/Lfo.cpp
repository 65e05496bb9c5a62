#include "modules/Lfo.h"

#include <cmath>

#include "core/PortableMath.h"
#include "modules/ModuleIo.h"
#include "modules/TempoDivision.h"

using namespace panel::lfo;

namespace {

constexpr int kNumForms = 6;

// Forms 1..5 are one expression: y = min(G - phase, max(F - phase, phase))
// - 0.5 folds the phase into a ramp of -0.5..0.5, z = H y scales it and
// W = z - K z^3, limited to -1..1, bends it (K only for the sine).
struct Shape {
    float f, g, h, k;
};
const Shape kShapes[kNumForms] = {
    {0.0f, 0.0f, 0.0f, 0.0f},               // random: not used
    {0.5f, 1.5f, 6.2831802f, 0.16666667f},  // sine, negative in the first half cycle, peak ~0.925
    {0.5f, 1.5f, 4.0f, 0.0f},               // triangle
    {0.5f, 1.5f, 1000.0f, 0.0f},            // square, ramps of +-0.001 cycle at the jumps
    {0.0f, 2.0f, -2.0f, 0.0f},              // falling saw
    {0.0f, 2.0f, 2.0f, 0.0f},               // rising saw
};

float shapeValue(const Shape& s, float phase) {
    float a = s.f - phase;
    float m = a > phase ? a : phase;
    float b = s.g - phase;
    float y = (b < m ? b : m) - 0.5f;
    float z = s.h * y;
    float w = z - s.k * (z * z * z);
    return w < -1.0f ? -1.0f : (w > 1.0f ? 1.0f : w);
}

void runOscillator(ModuleIo& slot, LfoOscillator& o, const float* trigger, int k) {
    // The synced rate is computed here, each block, from the current host
    // tempo: computed once in the readout it would keep the tempo of the last
    // parameter change, and a tempo that the host sets after the program has
    // been loaded would never reach it.
    const int form = o.form.load();
    const float rate = o.sync.load()
                           ? kTempoDivisions[o.division.load()].cyclesPerBeat * slot.time->beatsPerBlock.load()
                           : o.freeRate.load();

    float phase = o.phase + rate;
    // The same as subtracting 1 while phase >= 1 (each subtraction is exact);
    // a phase that is no longer a number starts again at 0.
    if (phase >= 1.0f) phase -= std::floor(phase);
    if (!(phase >= 0.0f && phase < 1.0f)) phase = 0.0f;

    // A rising trigger in any lane restarts the one shared phase.
    for (int v = 0; v < kLanes; ++v) {
        const float g = trigger[v];
        if (o.previousTrigger[v] <= 0.0f && g > 0.0f) phase = 0.0f;
        o.previousTrigger[v] = g;
    }

    float w;
    if (form == 0) {
        // A new level whenever the doubled phase wraps (phase 0 and 0.5) or
        // the phase was restarted.
        float d = 2.0f * phase;
        if (d > 1.0f) d = d - 1.0f;
        if (o.lastDoubled > d) o.randomLevel = slot.time->noise.next();
        o.lastDoubled = d;
        w = o.randomLevel;
    } else {
        w = shapeValue(kShapes[form], phase);
    }
    o.phase = phase;

    slot.output(Output(Out1 + 2 * k)).fillPort(0.1f * w);  // Out 1/10: 0.1 is one octave as pitch modulation
    slot.output(Output(Out2 + 2 * k)).fillPort(w);

    // The lamp averages 0.5 W + 0.5 over the blocks.
    slot.lamp[k].accumulate(0.5f * w + 0.5f);
}

}  // namespace

void lfoProcess(ModuleIo& slot, LfoState& st, int) {
    for (int k = 0; k < 2; ++k) runOscillator(slot, st.osc[k], slot.input(Jack(Jk1 + k)).firstFrame(), k);
}

void lfoReadout(ModuleIo& slot, LfoState& st, int, float) {
    // The Freq readouts depend on the Tempo Sync switches: both are written
    // whatever changed.
    for (int k = 0; k < 2; ++k) {
        LfoOscillator& o = st.osc[k];
        ParamBinding& freq = slot.control(freqOf(k));
        const float v = freq.get();
        const bool synced = stepIndex(slot.control(syncOf(k)).get(), 2) == 1;
        o.form.store(stepIndex(slot.control(formOf(k)).get(), kNumForms));
        if (synced) {
            const int i = tempoDivisionIndex(v);
            o.division.store(i);
            readoutString(freq.text, kTempoDivisions[i].text);
        } else {
            const float f = 0.1f * portable::powf(1000.0f, v);  // 0.1 .. 100 Hz
            readoutFixed(freq.text, (double)f, 2, " Hz");
            o.freeRate.store(f / slot.time->blocksPerSecond.load());
        }
        o.sync.store(synced ? 1 : 0);
    }
}
