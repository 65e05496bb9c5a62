#include "modules/Seq.h"

#include <cmath>

#include "core/Lane8.h"
#include "core/PortableMath.h"
#include "modules/ModuleIo.h"
#include "modules/TempoDivision.h"

namespace {

constexpr int kSteps = 8;
constexpr float kLastStep = 0.875f;  // start of step 8
enum StepMode { kStepMode = 0, kGapMode = 1, kSmoothMode = 2 };

// The panel's names: the step knobs are Knb1 .. Knb8, their lamps 0 .. 7.
constexpr Control kRate = Sli1, kMode = Sw1, kSync = Sw3, kFreeRun = Sw4;
constexpr Jack kTrig = Jk1;
constexpr Output kTenth = Out1, kFull = Out2;

// Mode switch position 0 is the bottom one.
constexpr ControlSpec kControls[] = {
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
    {kMode, "Step Gap Smooth", "steps plain, silent in their second half, or gliding to the next (bottom to top)",
     Law::Steps, 0, 2, "", ReadoutFormat::None, 0.0f, 3},
    {kSync, "Tempo Sync", "the rate follows the host tempo", Law::Switch, 0, 1, "", ReadoutFormat::None, 0.0f, 2},
    {kFreeRun, "Free Run", "on: all lanes loop together; off: each note plays the steps once", Law::Switch, 0, 1, "",
     ReadoutFormat::None, 1.0f, 2},
};
constexpr PortSpec kInputs[] = {{kTrig, "Trig", "a rise above 0 restarts at step 1 (every lane while Free Run)", 0.0f}};
constexpr PortSpec kOutputs[] = {
    {kTenth, "Out 1/10", "the step level at a tenth: 0.1 is an octave as pitch", 0.0f},
    {kFull, "Out 1/1", "the step level, -1..1", 0.0f},
};
constexpr LampSpec kLamps[] = {{0, "Lamps 1-8", "light on the step where the lanes stand"}};

}  // namespace

const ModuleSpec kSeqSpec = {"SEQ", "An eight-step control sequencer with its own position in every lane.", kControls,
                             kInputs, kOutputs, kLamps};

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
    const float inc = synced ? kTempoDivisions[tempoDivisionIndex(rateValue)].cyclesPerBeat *
                                   slot.time->beatsPerBlock.load() * 0.125f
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
    (Lane8::broadcast(0.1f) * Lane8::load(level)).store(tenth);
    slot.output(kTenth).fillFrame(tenth);
    slot.output(kFull).fillFrame(level);

    // Lamps: every lane adds a sample to each of the eight records, 8 to the
    // step it stands on and 0 to the others, so sum / count reaches 1 when
    // one lane in eight stands there on average.
    for (int s = 0; s < kSteps; ++s)
        for (int v = 0; v < kLanes; ++v) slot.lamp[s].accumulate(step[v] == s ? 8.0f : 0.0f);
}

void seqReadout(ModuleIo& slot, SeqState& st, int changed, float) {
    writeReadouts(kSeqSpec, slot, changed);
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
