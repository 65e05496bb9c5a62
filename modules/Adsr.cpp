/*
 * Runs two envelopes per slot, each with eight independent lanes, advancing one step per block.
 * The readout routine turns the knobs into per-block multipliers held in atomics, and the process
 * routine loads them once per block. Each lane's level, attack flag, previous trigger and peak
 * carry over between blocks.
 */
#include "modules/Adsr.h"

#include <cmath>

#include "core/PortableMath.h"
#include "modules/ModuleIo.h"

using namespace panel::adsr;

namespace {

constexpr float kAttackTarget = 1.5f;  // the attack approaches 1.5 and stops at 1
constexpr double kSilence = 1e-10;     // levels below this become exactly 0

// Stage time of a knob: 10 ms .. 10 s, exponential.
inline float stageMilliseconds(float v) { return 10.0f * portable::powf(1000.0f, v); }

// Per-block multiplier that shrinks a distance to 1 % within t ms.
inline float stageMultiplier(float t, float blocksPerSecond) {
    // For t = 10 ms at 1000 blocks per second the exponent is 1/10, so the multiplier is about
    // 0.631 and ten blocks leave 1 %.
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
            // Only a rise from 0 or below starts an attack. The level is not reset, so a retrigger
            // climbs from wherever the release had got to.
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
            // From 0, the distance to the target shrinks from 1.5 to 0.5, which takes about 24 %
            // of the stage time.
            level = (level - kAttackTarget) * kA + kAttackTarget;
            if (level >= 1.0f) {
                level = 1.0f;
                env.attack[lane] = 0;
            }
        } else if (level > sustain) {
            level = (level - sustain) * kD + sustain;
        }
        // With the gate low, a level above sustain takes both the decay and the release step in
        // the same block.
        if (level > target) level = (level - target) * kR + target;
        // The peak survives the gate's fall, so the release keeps its scale.
        if (g > env.peak[lane]) env.peak[lane] = g;
        // The exponential only approaches 0; this cutoff ends it.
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

// Every multiplier is recomputed whichever control changed, so a refresh also picks up a new block
// rate.
void adsrReadout(ModuleIo& slot, AdsrState& st, int changed, float) {
    writeReadouts(kAdsrPanel, slot, changed);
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
