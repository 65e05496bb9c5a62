#include "effects/MoEffect.h"

#include <emmintrin.h>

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

// One {left, right} pair into the two low elements, and back.
inline __m128 loadPair(const float* p) { return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p))); }
inline void storePair(float* p, __m128 v) { _mm_store_sd(reinterpret_cast<double*>(p), _mm_castps_pd(v)); }

const StereoBuffer& silence() {
    static const StereoBuffer zero;
    return zero;
}

}  // namespace

MoEffect::MoEffect(EngineTime& time, ModuleList& list)
    : time_(time),
      input_(&silence()),
      delay_(std::make_unique<float[]>(2 * kDelayLength)),
      chorus_(std::make_unique<float[]>(2 * kChorusLength)) {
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

    // Left and right travel together as the two low elements of one
    // vector: each operation below is the same single-precision step for
    // both channels. The sweep oscillator is scalar.
    const __m128 coefficient = _mm_set1_ps(DcBlocker::R);
    const __m128 feedbackV = _mm_set1_ps(feedback);
    const __m128 delayLevelV = _mm_set1_ps(delayLevel);
    const __m128 chorusLevelV = _mm_set1_ps(chorusLevel);
    const __m128 antiDenormal = _mm_set1_ps(kAntiDenormal);
    const __m128 one = _mm_set_ss(1.0f), minusOne = _mm_set_ss(-1.0f);
    const __m128 rate = _mm_set_ss(b), depth = _mm_set_ss(kSweepDepth);
    __m128 x1 = _mm_setr_ps(dcLeft_.x1, dcRight_.x1, 0.0f, 0.0f);
    __m128 y1 = _mm_setr_ps(dcLeft_.y1, dcRight_.y1, 0.0f, 0.0f);
    __m128 x = _mm_set_ss(sweepX_), y = _mm_set_ss(sweepY_);
    int j = delayWrite_, d = chorusWrite_;
    float* const line = delay_.get();
    float* const ring = chorus_.get();
    const float* in = input_->v;
    float* out = output_.v;

    for (int n = 0; n < frames; ++n) {
        // DC blocker: a = (s - x1) + R y1.
        const __m128 s = loadPair(in + 2 * n);
        const __m128 a = _mm_add_ps(_mm_sub_ps(s, x1), _mm_mul_ps(coefficient, y1));
        x1 = s;
        y1 = a;

        // Sweep: x = y + x limited to -1..1 (a NaN would stay NaN), y = y - b x.
        x = _mm_add_ss(y, x);
        x = _mm_min_ss(one, x);       // x > 1 ? 1 : x
        x = _mm_max_ss(minusOne, x);  // x < -1 ? -1 : x
        y = _mm_sub_ss(y, _mm_mul_ss(rate, x));

        d = (d + 1) & kChorusMask;
        j = (j + 1) & kDelayMask;

        const int i = (j - length) & kDelayMask;
        const __m128 g = loadPair(line + 2 * i);
        storePair(line + 2 * j, _mm_add_ps(_mm_add_ps(_mm_mul_ps(g, feedbackV), a), antiDenormal));

        const __m128 w = _mm_add_ps(_mm_mul_ps(g, delayLevelV), a);  // dry plus delay
        storePair(ring + 2 * d, w);

        // The left tap sits 1500 - 100 x samples behind the write position,
        // the right one 1500 + 100 x, read with linear interpolation.
        const __m128 sweep = _mm_mul_ss(depth, x);
        const int k = _mm_cvttss_si32(sweep);  // towards zero
        const __m128 r = _mm_sub_ss(sweep, _mm_cvtsi32_ss(_mm_setzero_ps(), k));
        const __m128 t0 = _mm_unpacklo_ps(_mm_load_ss(ring + 2 * ((d + k - kChorusCentre) & kChorusMask)),
                                          _mm_load_ss(ring + 2 * ((d - k - kChorusCentre) & kChorusMask) + 1));
        const __m128 t1 = _mm_unpacklo_ps(_mm_load_ss(ring + 2 * ((d + k - kChorusCentre + 1) & kChorusMask)),
                                          _mm_load_ss(ring + 2 * ((d - k - kChorusCentre - 1) & kChorusMask) + 1));
        const __m128 tap = _mm_add_ps(t0, _mm_mul_ps(_mm_sub_ps(t1, t0), _mm_shuffle_ps(r, r, 0)));

        storePair(out + 2 * n, _mm_add_ps(_mm_mul_ps(tap, chorusLevelV), w));
    }

    dcLeft_.x1 = _mm_cvtss_f32(x1);
    dcRight_.x1 = _mm_cvtss_f32(_mm_shuffle_ps(x1, x1, 1));
    dcLeft_.y1 = _mm_cvtss_f32(y1);
    dcRight_.y1 = _mm_cvtss_f32(_mm_shuffle_ps(y1, y1, 1));
    sweepX_ = _mm_cvtss_f32(x);
    sweepY_ = _mm_cvtss_f32(y);
    delayWrite_ = j;
    chorusWrite_ = d;
}
