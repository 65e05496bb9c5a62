// The effects section's frame loop, included by MoEffect.cpp and by
// modules/SimdAvx2.cpp (the same code in three-operand encoding). Internal
// linkage: each build keeps its own copy.
#pragma once

#include <emmintrin.h>

#include "modular/Dsp.h"
#include "modules/Kernels.h"

namespace {
namespace fx {

constexpr int kDelayMask = (1 << 20) - 1;  // pairs per delay line
constexpr int kChorusMask = 4096 - 1;      // pairs per chorus ring
constexpr int kChorusCentre = 1500;        // samples behind the write position (34 ms at 44.1 kHz)
constexpr float kSweepDepth = 100.0f;      // samples either side of the centre
// Keeps the decaying feedback out of denormal numbers.
constexpr float kAntiDenormal = 1e-12f;

// One {left, right} pair into the two low elements, and back.
inline __m128 loadPair(const float* p) { return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p))); }
inline void storePair(float* p, __m128 v) { _mm_store_sd(reinterpret_cast<double*>(p), _mm_castps_pd(v)); }

// One block, frame by frame; the job's state fields are read at the start
// and written back at the end.
inline void effectBlock(EffectJob& job) {
    const float b = job.rate;
    const int length = job.length, frames = job.frames;
    // Left and right travel together as the two low elements of one
    // vector: each operation below is the same single-precision step for
    // both channels. The sweep oscillator is scalar.
    const __m128 coefficient = _mm_set1_ps(DcBlocker::R);
    const __m128 feedbackV = _mm_set1_ps(job.feedback);
    const __m128 delayLevelV = _mm_set1_ps(job.delayLevel);
    const __m128 chorusLevelV = _mm_set1_ps(job.chorusLevel);
    const __m128 antiDenormal = _mm_set1_ps(kAntiDenormal);
    const __m128 one = _mm_set_ss(1.0f), minusOne = _mm_set_ss(-1.0f);
    const __m128 rate = _mm_set_ss(b), depth = _mm_set_ss(kSweepDepth);
    __m128 x1 = _mm_setr_ps(job.dcX1[0], job.dcX1[1], 0.0f, 0.0f);
    __m128 y1 = _mm_setr_ps(job.dcY1[0], job.dcY1[1], 0.0f, 0.0f);
    __m128 x = _mm_set_ss(job.sweepX), y = _mm_set_ss(job.sweepY);
    int j = job.delayWrite, d = job.chorusWrite;
    float* const line = job.line;
    float* const ring = job.ring;
    const float* const in = job.in;
    float* const out = job.out;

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

    job.dcX1[0] = _mm_cvtss_f32(x1);
    job.dcX1[1] = _mm_cvtss_f32(_mm_shuffle_ps(x1, x1, 1));
    job.dcY1[0] = _mm_cvtss_f32(y1);
    job.dcY1[1] = _mm_cvtss_f32(_mm_shuffle_ps(y1, y1, 1));
    job.sweepX = _mm_cvtss_f32(x);
    job.sweepY = _mm_cvtss_f32(y);
    job.delayWrite = j;
    job.chorusWrite = d;
}

}  // namespace fx
}  // namespace
