#include "modules/Adsr.h"

#include <cmath>

#include "core/PortableMath.h"
#include "modules/ModuleIo.h"

namespace {

constexpr float kAttackTarget = 1.5f;  // the attack approaches 1.5 and stops at 1
constexpr double kSilence = 1e-10;     // levels below this become exactly 0

// The panel's names: envelope e (0, 1) has its A, D, S, R knobs at Knb1 +
// 4 e .. Knb4 + 4 e, its trigger at Jk1 + e and its outputs at Out1 + 2 e
// (the envelope) and Out2 + 2 e (negated).
constexpr int kAttack = 0, kDecay = 1, kSustain = 2, kRelease = 3;
constexpr int knobOf(int e, int stage) { return Knb1 + 4 * e + stage; }

constexpr ControlSpec kControls[] = {
    {knobOf(0, kAttack), "A 1", "attack time (reaches the top after about a quarter of it)", Law::Exponential, 10, 10000,
     "ms", ReadoutFormat::Milliseconds, 0.0f, 0},
    {knobOf(0, kDecay), "D 1", "decay time to the sustain level", Law::Exponential, 10, 10000, "ms",
     ReadoutFormat::Milliseconds, 0.5f, 0},
    {knobOf(0, kSustain), "S 1", "sustain level", Law::Linear, 0, 1, "", ReadoutFormat::WholePercent, 0.5f, 0},
    {knobOf(0, kRelease), "R 1", "release time", Law::Exponential, 10, 10000, "ms", ReadoutFormat::Milliseconds,
     0.0f, 0},
    {knobOf(1, kAttack), "A 2", "attack time (reaches the top after about a quarter of it)", Law::Exponential, 10, 10000,
     "ms", ReadoutFormat::Milliseconds, 0.0f, 0},
    {knobOf(1, kDecay), "D 2", "decay time to the sustain level", Law::Exponential, 10, 10000, "ms",
     ReadoutFormat::Milliseconds, 0.5f, 0},
    {knobOf(1, kSustain), "S 2", "sustain level", Law::Linear, 0, 1, "", ReadoutFormat::WholePercent, 0.5f, 0},
    {knobOf(1, kRelease), "R 2", "release time", Law::Exponential, 10, 10000, "ms", ReadoutFormat::Milliseconds,
     0.0f, 0},
};
constexpr PortSpec kInputs[] = {
    {Jk1, "Trig 1", "gate of envelope 1; its level at the onset scales the envelope", kPatchKeyboardGate},
    {Jk2, "Trig 2", "gate of envelope 2", kPatchKeyboardGate},
};
constexpr PortSpec kOutputs[] = {
    {Out1, "Out 1 (right)", "envelope 1", 0.0f},
    {Out2, "Out 1 (middle)", "envelope 1 negated", 0.0f},
    {Out3, "Out 2 (right)", "envelope 2", 0.0f},
    {Out4, "Out 2 (middle)", "envelope 2 negated", 0.0f},
};
constexpr LampSpec kLamps[] = {{0, "Lamp 1", "lit while a lane's Trig 1 is high"},
                               {1, "Lamp 2", "lit while a lane's Trig 2 is high"}};

// Stage time of a knob: 10 ms .. 10 s, exponential.
inline float stageMilliseconds(float v) { return 10.0f * portable::powf(1000.0f, v); }

// Per-block multiplier that shrinks a distance to 1 % within t ms.
inline float stageMultiplier(float t, float blocksPerSecond) {
    return portable::powf(0.01f, 1.0f / (t * 0.001f * blocksPerSecond));
}

void processEnvelope(AdsrEnvelope& env, const float* trigger, OutputPort& outPort, OutputPort& negatedPort,
                     LampRecord& lamp) {
    float out[kLanes], negated[kLanes];
    const float kA = env.kA.load(), kD = env.kD.load(), sustain = env.sustain.load(), kR = env.kR.load();
    bool gateSeen = false;
    for (int lane = 0; lane < kLanes; ++lane) {
        const float g = trigger[lane];
        float level = env.level[lane];
        float target;
        if (g > 0.0f) {
            target = 1.0f;
            gateSeen = true;
            if (!env.attack[lane] && env.previousTrigger[lane] <= 0.0f) {
                env.attack[lane] = 1;
                env.peak[lane] = g;
            }
        } else {
            target = 0.0f;
            env.attack[lane] = 0;
        }
        env.previousTrigger[lane] = g;

        if (env.attack[lane]) {
            level = (level - kAttackTarget) * kA + kAttackTarget;
            if (level >= 1.0f) {
                level = 1.0f;
                env.attack[lane] = 0;
            }
        } else if (level > sustain) {
            level = (level - sustain) * kD + sustain;
        }
        if (level > target) level = (level - target) * kR + target;
        if (g > env.peak[lane]) env.peak[lane] = g;
        if ((double)level < kSilence) level = 0.0f;
        env.level[lane] = level;

        const float e = level * env.peak[lane];
        out[lane] = e;
        negated[lane] = -e;
    }
    // The outputs are block-constant: one frame for the whole block.
    outPort.fillFrame(out);
    negatedPort.fillFrame(negated);
    lamp.level.store(gateSeen ? 1.0f : 0.0f);
}

}  // namespace

const ModuleSpec kAdsrSpec = {"ADSR", "Two attack-decay-sustain-release envelopes, computed once per block in every lane.",
                              kControls, kInputs, kOutputs, kLamps};

void adsrReadout(ModuleIo& slot, AdsrState& st, int changed, float) {
    writeReadouts(kAdsrSpec, slot, changed);
    const float blocksPerSecond = slot.time->blocksPerSecond.load();
    for (int e = 0; e < 2; ++e) {
        AdsrEnvelope& env = st.env[e];
        env.kA.store(stageMultiplier(stageMilliseconds(slot.control(knobOf(e, kAttack)).get()), blocksPerSecond));
        env.kD.store(stageMultiplier(stageMilliseconds(slot.control(knobOf(e, kDecay)).get()), blocksPerSecond));
        env.sustain.store(slot.control(knobOf(e, kSustain)).get());
        env.kR.store(stageMultiplier(stageMilliseconds(slot.control(knobOf(e, kRelease)).get()), blocksPerSecond));
    }
}

void adsrProcess(ModuleIo& slot, AdsrState& st, int) {
    for (int e = 0; e < 2; ++e)
        processEnvelope(st.env[e], slot.input(Jack(Jk1 + e)).firstFrame(), slot.output(Output(Out1 + 2 * e)),
                        slot.output(Output(Out2 + 2 * e)), slot.lamp[e]);
}
