#include "modules/Adsr.h"

#include <cmath>

#include "core/PortableMath.h"
#include "modules/ModuleIo.h"

namespace {

constexpr float kAttackTarget = 1.5f;  // the attack approaches 1.5 and stops at 1
constexpr double kSilence = 1e-10;     // levels below this become exactly 0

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

void adsrReadout(ModuleIo& slot, AdsrState& st, int, float) {
    const float blocksPerSecond = slot.time->blocksPerSecond.load();
    for (int e = 0; e < 2; ++e) {
        ParamBinding* knobs = slot.knb + 4 * e;  // A, D, S, R
        const float tA = stageMilliseconds(knobs[0].get());
        const float tD = stageMilliseconds(knobs[1].get());
        const float s = knobs[2].get();
        const float tR = stageMilliseconds(knobs[3].get());
        readoutInt(knobs[0].text, (long)tA, false, " msec");
        readoutInt(knobs[1].text, (long)tD, false, " msec");
        readoutInt(knobs[2].text, (long)(100.0f * s), false, "%");
        readoutInt(knobs[3].text, (long)tR, false, " msec");

        AdsrEnvelope& env = st.env[e];
        env.kA.store(stageMultiplier(tA, blocksPerSecond));
        env.kD.store(stageMultiplier(tD, blocksPerSecond));
        env.sustain.store(s);
        env.kR.store(stageMultiplier(tR, blocksPerSecond));
    }
}

void adsrProcess(ModuleIo& slot, AdsrState& st, int) {
    for (int e = 0; e < 2; ++e)
        processEnvelope(st.env[e], slot.jack[e].firstFrame(), slot.out[2 * e], slot.out[2 * e + 1],
                        slot.lamp[e]);
}
