#include "modules/Seq.h"

#include <cmath>

#include "core/Lane8.h"
#include "core/PortableMath.h"
#include "modules/ModuleIo.h"
#include "modules/TempoDivision.h"

using namespace panel::seq;

namespace {

constexpr int kSteps = 8;
constexpr float kLastStep = 0.875f;  // start of step 8
enum StepMode { kStepMode = 0, kGapMode = 1, kSmoothMode = 2 };

}  // namespace

void seqProcess(ModuleIo& slot, SeqState& st, int) {
    const float rateValue = slot.value(kRate);
    const bool synced = stepIndex(slot.value(kSync), 2) == 1;
    const bool freeRun = stepIndex(slot.value(kFreeRun), 2) == 1;
    const int mode = stepIndex(slot.value(kMode), 3);

    // A rising trigger restarts its own lane, or with Free Run every lane so
    // that they loop together.
    const float* trigger = slot.input(kTrig).firstFrame();
    for (int v = 0; v < kLanes; ++v) {
        const float g = trigger[v];
        if (st.previousTrigger[v] <= 0.0f && g > 0.0f) {
            if (freeRun)
                for (float& p : st.position) p = 0.0f;
            else
                st.position[v] = 0.0f;
        }
        st.previousTrigger[v] = g;
    }

    // Cycles per block: synced, one step per tempo division; free,
    // 0.0125 * 1000^v cycles per second.
    const float inc =
        synced ? kTempoDivisions[tempoDivisionIndex(rateValue)].cyclesPerBeat * slot.time->beatsPerBlock.load() * 0.125f
               : st.cyclesPerSecond.load() / slot.time->blocksPerSecond.load();

    float stepLevel[kSteps];
    for (int s = 0; s < kSteps; ++s) stepLevel[s] = 2.0f * slot.control(Knb1 + s).get() - 1.0f;

    alignas(16) float level[kLanes];
    int step[kLanes];
    for (int v = 0; v < kLanes; ++v) {
        float p = st.position[v] + inc;
        if (!freeRun) {
            if (p > kLastStep) p = kLastStep;  // one-shot: wait at step 8 for the next trigger
        } else if (p >= 1.0f) {
            p -= std::floor(p);  // the same as subtracting 1 while p >= 1; each subtraction is exact
        }
        if (!(p >= 0.0f && p < 1.0f)) p = freeRun ? 0.0f : kLastStep;  // a NaN rate
        st.position[v] = p;

        const float q = 8.0f * p;
        const int h = (int)q;
        const float r = q - (float)h;
        float x = stepLevel[h];
        if (mode == kGapMode) {
            if (r >= 0.5f) x = 0.0f;
        } else if (mode == kSmoothMode) {
            x = x + (stepLevel[(h + 1) & (kSteps - 1)] - x) * r;  // step 8 glides towards step 1
        }
        level[v] = x;
        step[v] = h;
    }

    // Block-constant outputs: one frame each.
    alignas(16) float tenth[kLanes];
    (Lane8(0.1f) * Lane8::load(level)).store(tenth);
    slot.output(kTenth).fillFrame(tenth);
    slot.output(kFull).fillFrame(level);

    // Lamps: every lane adds a sample to each of the eight records, 8 to the
    // step it stands on and 0 to the others, so sum / count reaches 1 when
    // one lane in eight stands there on average.
    for (int s = 0; s < kSteps; ++s)
        for (int v = 0; v < kLanes; ++v) slot.lamp[s].accumulate(step[v] == s ? 8.0f : 0.0f);
}

void seqReadout(ModuleIo& slot, SeqState& st, int changed, float) {
    writeReadouts(kSeqPanel, slot, changed);
    // The Rate readout depends on the Tempo Sync switch: written whatever
    // changed.
    ParamBinding& rate = slot.control(kRate);
    const float v = rate.get();
    const float speed = portable::powf(1000.0f, v);
    st.cyclesPerSecond.store(speed * 0.0125f);
    if (stepIndex(slot.value(kSync), 2) == 1)
        readoutString(rate.text, kTempoDivisions[tempoDivisionIndex(v)].text);
    else
        readoutFixed(rate.text, (double)(8000.0f / speed), 0, " msec");  // 8000 ms at 0 down to 8 ms at 1
}
