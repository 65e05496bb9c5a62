#include "effects/MoEffect.h"

#include <cmath>

namespace {

constexpr int kDelayMask = MoEffect::kDelayLength - 1;
constexpr int kChorusMask = MoEffect::kChorusLength - 1;
constexpr int kChorusCentre = 1500;     // samples behind the write position (34 ms at 44.1 kHz)
constexpr float kSweepDepth = 100.0f;   // samples either side of the centre
constexpr float kFeedbackScale = 0.9f;  // at most 0.9: repeats always decay
// Keeps the decaying feedback out of denormal numbers.
constexpr float kAntiDenormal = 1e-12f;

// A control value; a NaN that a host wrote reads as 0 so that it can never
// reach an index or the feedback path (the write path clamps all else to 0..1).
float control(const ParamBinding& b) {
    const float v = b.get();
    return v >= 0.0f ? v : 0.0f;
}

const StereoBuffer& silence() {
    static const StereoBuffer zero;
    return zero;
}

}  // namespace

MoEffect::MoEffect(EngineTime& time, ModuleList& list)
    : time_(time),
      input_(&silence()),
      delayLeft_(std::make_unique<float[]>(kDelayLength)),
      delayRight_(std::make_unique<float[]>(kDelayLength)),
      chorusLeft_(std::make_unique<float[]>(kChorusLength)),
      chorusRight_(std::make_unique<float[]>(kChorusLength)) {
    list.add(this);
}

MoEffect::~MoEffect() = default;

void MoEffect::bindControls(ParameterRegistry& registry) {
    registry.bindParameter("ChorusRate", chorusRate);
    registry.bindParameter("ChorusLev", chorusLev);
    registry.bindParameter("DelayTime", delayTime);
    registry.bindParameter("DelayLev", delayLev);
    registry.bindParameter("DelayFdbk", delayFdbk);
}

void MoEffect::setInput(const StereoBuffer* input) { input_ = input ? input : &silence(); }

void MoEffect::parameterChanged(int, float) {
    readoutPercent(chorusRate.text, chorusRate.get());
    readoutPercent(chorusLev.text, chorusLev.get());
    readoutPercent(delayTime.text, delayTime.get());
    readoutPercent(delayLev.text, delayLev.get());
    readoutPercent(delayFdbk.text, delayFdbk.get());
}

void MoEffect::process(int frames) {
    // A new rate restarts the sweep at one end, x = 1 (ChorusRate 0 freezes
    // it there: 1400 samples left, 1600 right).
    const float b = control(chorusRate) * 1e-7f;
    if (b != sweepB_) {
        sweepB_ = b;
        sweepX_ = 1.0f;
        sweepY_ = 0.0f;
    }
    const float sr = (float)time_.sampleRate.load();
    const float samples = std::pow(10.0f, control(delayTime)) * 0.05f * sr;  // 50..500 ms
    const int length = samples < (float)kDelayLength ? (int)samples : kDelayMask;
    const float feedback = kFeedbackScale * control(delayFdbk);
    const float delayLevel = control(delayLev);
    const float chorusLevel = control(chorusLev);

    DcBlocker dcL = dcLeft_, dcR = dcRight_;
    float x = sweepX_, y = sweepY_;
    int j = delayWrite_, d = chorusWrite_;
    float* const lineL = delayLeft_.get();
    float* const lineR = delayRight_.get();
    float* const ringL = chorusLeft_.get();
    float* const ringR = chorusRight_.get();
    const float* in = input_->v;
    float* out = output_.v;

    for (int n = 0; n < frames; ++n) {
        const float aL = dcL.step(in[2 * n]);
        const float aR = dcR.step(in[2 * n + 1]);

        x = y + x;
        if (x > 1.0f) x = 1.0f;
        else if (x < -1.0f) x = -1.0f;
        y = y - b * x;

        d = (d + 1) & kChorusMask;
        j = (j + 1) & kDelayMask;

        const int i = (j - length) & kDelayMask;
        const float gL = lineL[i];
        const float gR = lineR[i];
        lineL[j] = gL * feedback + aL + kAntiDenormal;
        lineR[j] = gR * feedback + aR + kAntiDenormal;

        const float wL = gL * delayLevel + aL;
        const float wR = gR * delayLevel + aR;
        ringL[d] = wL;
        ringR[d] = wR;

        // The left tap sits 1500 - 100 x samples behind the write position,
        // the right one 1500 + 100 x, read with linear interpolation.
        const float sweep = kSweepDepth * x;
        const int k = (int)sweep;  // towards zero
        const float r = sweep - (float)k;
        const float l0 = ringL[(d + k - kChorusCentre) & kChorusMask];
        const float l1 = ringL[(d + k - kChorusCentre + 1) & kChorusMask];
        const float r0 = ringR[(d - k - kChorusCentre) & kChorusMask];
        const float r1 = ringR[(d - k - kChorusCentre - 1) & kChorusMask];
        const float tapL = l0 + (l1 - l0) * r;
        const float tapR = r0 + (r1 - r0) * r;

        out[2 * n] = tapL * chorusLevel + wL;
        out[2 * n + 1] = tapR * chorusLevel + wR;
    }

    dcLeft_ = dcL;
    dcRight_ = dcR;
    sweepX_ = x;
    sweepY_ = y;
    delayWrite_ = j;
    chorusWrite_ = d;
}
