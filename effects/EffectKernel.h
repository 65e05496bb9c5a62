// The effects section's frame loop, included by MoEffect.cpp and by
// EffectAvx2.cpp (the same code in three-operand encoding). Internal
// linkage: each build keeps its own copy.
#pragma once

#include <emmintrin.h>
#if defined(TESSARINE_AVX2_TARGET)
#include <smmintrin.h>
#endif

#include "core/Dsp.h"
#include "effects/EffectJob.h"

namespace {
namespace fx {

constexpr int kDelayMask = (1 << 20) - 1;  // pairs per delay line
constexpr int kChorusMask = 4096 - 1;      // pairs per chorus ring
// The ring is held twice, pairs 0..4095 and again at 4096..8191, every
// write going to both: a read anywhere up to 4096 pairs past a position
// needs no wrapping.
constexpr int kChorusMirror = 4096;
constexpr int kChorusCentre = 1500;        // samples behind the write position (34 ms at 44.1 kHz)
constexpr float kSweepDepth = 100.0f;      // samples either side of the centre
// Keeps the decaying feedback out of denormal numbers.
constexpr float kAntiDenormal = 1e-12f;

// One {left, right} pair into the two low elements, and back.
inline __m128 loadPair(const float* p) { return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p))); }
inline void storePair(float* p, __m128 v) { _mm_store_sd(reinterpret_cast<double*>(p), _mm_castps_pd(v)); }

// A tap's whole and fractional part of 100 x: k = floor(100 x) and
// r = 100 x - k, so that 0 <= r < 1 (r may round to 1 just below a whole
// number) and the tap reads between its two samples on both sides of the
// sweep's centre. The sweep keeps 100 x within -100..100.
inline int tapWhole(__m128 sweep, __m128& fraction) {
#if defined(TESSARINE_AVX2_TARGET)
    const __m128 whole = _mm_floor_ss(sweep, sweep);
    fraction = _mm_sub_ss(sweep, whole);
    return _mm_cvttss_si32(whole);
#else
    int k = _mm_cvttss_si32(sweep);  // towards zero: one too high below 0 with a fraction
    __m128 r = _mm_sub_ss(sweep, _mm_cvtsi32_ss(_mm_setzero_ps(), k));  // exact
    if (_mm_comilt_ss(r, _mm_setzero_ps())) {
        --k;
        r = _mm_add_ss(r, _mm_set_ss(1.0f));  // the rounding of 100 x - k: r was exact
    }
    fraction = r;
    return k;
#endif
}

// What stays fixed for a block, broadcast for the vector steps: the DC
// blockers' coefficient, feedback, delay and chorus levels, the constant
// against denormals, the sweep's limits, constant b and depth.
struct BlockConstants {
    __m128 coefficient, feedback, delayLevel, chorusLevel, antiDenormal, one, minusOne, rate, depth;
    explicit BlockConstants(const EffectJob& job)
        : coefficient(_mm_set1_ps(DcBlocker::R)),
          feedback(_mm_set1_ps(job.feedback)),
          delayLevel(_mm_set1_ps(job.delayLevel)),
          chorusLevel(_mm_set1_ps(job.chorusLevel)),
          antiDenormal(_mm_set1_ps(kAntiDenormal)),
          one(_mm_set_ss(1.0f)),
          minusOne(_mm_set_ss(-1.0f)),
          rate(_mm_set_ss(job.rate)),
          depth(_mm_set_ss(kSweepDepth)) {}
};

// The DC blockers' state {left, right} (x1 the last input, y1 the last
// output) and the sweep's x and y, between the job and registers.
inline void loadState(const EffectJob& job, __m128& x1, __m128& y1, __m128& x, __m128& y) {
    x1 = _mm_setr_ps(job.dcX1[0], job.dcX1[1], 0.0f, 0.0f);
    y1 = _mm_setr_ps(job.dcY1[0], job.dcY1[1], 0.0f, 0.0f);
    x = _mm_set_ss(job.sweepX);
    y = _mm_set_ss(job.sweepY);
}
inline void storeState(EffectJob& job, __m128 x1, __m128 y1, __m128 x, __m128 y) {
    job.dcX1[0] = _mm_cvtss_f32(x1);
    job.dcX1[1] = _mm_cvtss_f32(_mm_shuffle_ps(x1, x1, 1));
    job.dcY1[0] = _mm_cvtss_f32(y1);
    job.dcY1[1] = _mm_cvtss_f32(_mm_shuffle_ps(y1, y1, 1));
    job.sweepX = _mm_cvtss_f32(x);
    job.sweepY = _mm_cvtss_f32(y);
}

// One block, frame by frame; the job's state fields are read at the start
// and written back at the end.
inline void effectFrames(EffectJob& job) {
    const int length = job.length, frames = job.frames;
    // Left and right travel together as the two low elements of one
    // vector: each operation below is the same single-precision step for
    // both channels. The sweep oscillator is scalar.
    const auto [coefficient, feedbackV, delayLevelV, chorusLevelV, antiDenormal, one, minusOne, rate, depth] =
        BlockConstants(job);
    __m128 x1, y1, x, y;
    loadState(job, x1, y1, x, y);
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
        // The limit rarely applies; as a branch it stays off the chain of
        // dependent operations that sets the pace of the sweep.
        x = _mm_add_ss(y, x);
        if (__builtin_expect(!(_mm_comile_ss(x, one) && _mm_comige_ss(x, minusOne)), 0)) {
            x = _mm_min_ss(one, x);       // x > 1 ? 1 : x
            x = _mm_max_ss(minusOne, x);  // x < -1 ? -1 : x
        }
        y = _mm_sub_ss(y, _mm_mul_ss(rate, x));

        d = (d + 1) & kChorusMask;
        j = (j + 1) & kDelayMask;

        const int i = (j - length) & kDelayMask;
        const __m128 g = loadPair(line + 2 * i);
        storePair(line + 2 * j, _mm_add_ps(_mm_add_ps(_mm_mul_ps(g, feedbackV), a), antiDenormal));

        const __m128 w = _mm_add_ps(_mm_mul_ps(g, delayLevelV), a);  // dry plus delay
        storePair(ring + 2 * d, w);
        storePair(ring + 2 * (d + kChorusMirror), w);

        // The left tap sits 1500 - 100 x samples behind the write position,
        // the right one 1500 + 100 x, read with linear interpolation.
        __m128 r;
        const int k = tapWhole(_mm_mul_ss(depth, x), r);
        const __m128 t0 = _mm_unpacklo_ps(_mm_load_ss(ring + 2 * ((d + k - kChorusCentre) & kChorusMask)),
                                          _mm_load_ss(ring + 2 * ((d - k - kChorusCentre) & kChorusMask) + 1));
        const __m128 t1 = _mm_unpacklo_ps(_mm_load_ss(ring + 2 * ((d + k - kChorusCentre + 1) & kChorusMask)),
                                          _mm_load_ss(ring + 2 * ((d - k - kChorusCentre - 1) & kChorusMask) + 1));
        const __m128 tap = _mm_add_ps(t0, _mm_mul_ps(_mm_sub_ps(t1, t0), _mm_shuffle_ps(r, r, 0)));

        storePair(out + 2 * n, _mm_add_ps(_mm_mul_ps(tap, chorusLevelV), w));
    }

    storeState(job, x1, y1, x, y);
    job.delayWrite = j;
    job.chorusWrite = d;
}

// The same block two frames at a time: the DC blockers and the sweep still
// step frame by frame, but the delay lines, the chorus ring, the taps'
// interpolation and the output treat frames n and n + 1 as one vector
// {L n, R n, L n+1, R n+1} (positions that wrap inside a pair are read and
// written as two pairs). Every element goes through the same operations as
// frame by frame. A delay of exactly one sample is left to effectFrames:
// there frame n + 1 reads what frame n has just written. With any other
// length the two reads of a pair never meet the two writes (a length of 0
// reads each position before writing it, as frame by frame does), and the
// taps lie 1399 to 1601 pairs behind the write position, never at the
// other frame's ring entry.
// Unwrapped: no position of the block wraps round the end of its line or
// ring, so the pairs lie side by side and no index needs its mask.
template <bool Unwrapped>
void effectPairs(EffectJob& job) {
    const int length = job.length, frames = job.frames;
    // The lambda below reads the constants as members: not every compiler
    // lets a lambda capture a structured binding.
    const BlockConstants c(job);
    const auto& [coefficient, feedbackV, delayLevelV, chorusLevelV, antiDenormal, one, minusOne, rate, depth] = c;
    __m128 x1, y1, x, y;
    loadState(job, x1, y1, x, y);
    unsigned j = (unsigned)job.delayWrite, d = (unsigned)job.chorusWrite;
    const unsigned firstRead = (j + 1u - (unsigned)length) & kDelayMask;
    float* const line = job.line;
    float* const ring = job.ring;
    const float* const in = job.in;
    float* const out = job.out;

    // Two pairs of a line or ring: one 16-byte access where they lie side
    // by side, two 8-byte ones where the second has wrapped to the start.
    auto loadTwo = [](const float* base, unsigned p0, unsigned p1) {
        return p1 == p0 + 1 ? _mm_loadu_ps(base + 2 * p0)
                            : _mm_movelh_ps(loadPair(base + 2 * p0), loadPair(base + 2 * p1));
    };
    auto storeTwo = [](float* base, unsigned p0, unsigned p1, __m128 v) {
        if (p1 == p0 + 1) {
            _mm_storeu_ps(base + 2 * p0, v);
        } else {
            storePair(base + 2 * p0, v);
            storePair(base + 2 * p1, _mm_movehl_ps(v, v));
        }
    };
    // One step of the sweep (see effectFrames); returns 100 x.
    auto sweepStep = [&]() {
        x = _mm_add_ss(y, x);
        if (__builtin_expect(!(_mm_comile_ss(x, c.one) && _mm_comige_ss(x, c.minusOne)), 0)) {
            x = _mm_min_ss(c.one, x);
            x = _mm_max_ss(c.minusOne, x);
        }
        y = _mm_sub_ss(y, _mm_mul_ss(c.rate, x));
        return _mm_mul_ss(c.depth, x);
    };
    // The interpolated taps of one frame: {left t0, right t0} and
    // {left t1, right t1} around `at`, the write position - 1500 + 4096,
    // in the mirrored ring (the sweep keeps k within -100..100).
    auto taps = [ring](unsigned at, int k, __m128& t0, __m128& t1) {
        const float* const left = ring + 2 * (at + k);
        const float* const right = ring + 2 * (at - k) + 1;
        t0 = _mm_unpacklo_ps(_mm_load_ss(left), _mm_load_ss(right));
        t1 = _mm_unpacklo_ps(_mm_load_ss(left + 2), _mm_load_ss(right - 2));
    };

    for (int n = 0; n + 1 < frames; n += 2) {
        const __m128 s0 = loadPair(in + 2 * n), s1 = loadPair(in + 2 * n + 2);
        const __m128 a0 = _mm_add_ps(_mm_sub_ps(s0, x1), _mm_mul_ps(coefficient, y1));
        const __m128 a1 = _mm_add_ps(_mm_sub_ps(s1, s0), _mm_mul_ps(coefficient, a0));
        x1 = s1;
        y1 = a1;
        const __m128 a = _mm_movelh_ps(a0, a1);

        const __m128 sweep0 = sweepStep(), sweep1 = sweepStep();

        unsigned d0, d1;
        __m128 w;
        if constexpr (Unwrapped) {
            const unsigned j0 = j + 1u + (unsigned)n, i0 = firstRead + (unsigned)n;
            d0 = d + 1u + (unsigned)n;
            d1 = d0 + 1u;
            const __m128 g = _mm_loadu_ps(line + 2 * i0);
            _mm_storeu_ps(line + 2 * j0, _mm_add_ps(_mm_add_ps(_mm_mul_ps(g, feedbackV), a), antiDenormal));
            w = _mm_add_ps(_mm_mul_ps(g, delayLevelV), a);  // dry plus delay
            _mm_storeu_ps(ring + 2 * d0, w);
            _mm_storeu_ps(ring + 2 * (d0 + kChorusMirror), w);
        } else {
            d0 = (d + 1u) & kChorusMask;
            d1 = (d + 2u) & kChorusMask;
            const unsigned j0 = (j + 1u) & kDelayMask, j1 = (j + 2u) & kDelayMask;
            d = d1;
            j = j1;
            const unsigned i0 = (j0 - (unsigned)length) & kDelayMask, i1 = (j1 - (unsigned)length) & kDelayMask;
            const __m128 g = loadTwo(line, i0, i1);
            storeTwo(line, j0, j1, _mm_add_ps(_mm_add_ps(_mm_mul_ps(g, feedbackV), a), antiDenormal));
            w = _mm_add_ps(_mm_mul_ps(g, delayLevelV), a);  // dry plus delay
            storeTwo(ring, d0, d1, w);
            storeTwo(ring + 2 * kChorusMirror, d0, d1, w);
        }

        __m128 r0, r1;
        const int k0 = tapWhole(sweep0, r0), k1 = tapWhole(sweep1, r1);
        __m128 t00, t10, t01, t11;
        taps(d0 + (unsigned)(kChorusMirror - kChorusCentre), k0, t00, t10);
        taps(d1 + (unsigned)(kChorusMirror - kChorusCentre), k1, t01, t11);
        const __m128 t0 = _mm_movelh_ps(t00, t01), t1 = _mm_movelh_ps(t10, t11);
        const __m128 tap = _mm_add_ps(t0, _mm_mul_ps(_mm_sub_ps(t1, t0), _mm_shuffle_ps(r0, r1, 0)));
        _mm_storeu_ps(out + 2 * n, _mm_add_ps(_mm_mul_ps(tap, chorusLevelV), w));
    }

    storeState(job, x1, y1, x, y);
    if constexpr (Unwrapped) {
        j += (unsigned)frames;
        d += (unsigned)frames;
    }
    job.delayWrite = (int)j;
    job.chorusWrite = (int)d;
}

inline void effectBlock(EffectJob& job) {
    if (job.length == 1 || job.frames % 2 != 0) {
        effectFrames(job);
        return;
    }
    // Write positions j + 1 .. j + frames, reads from (j + 1 - length) on,
    // ring positions d + 1 .. d + frames.
    const unsigned frames = (unsigned)job.frames;
    const unsigned firstRead = ((unsigned)job.delayWrite + 1u - (unsigned)job.length) & kDelayMask;
    if ((unsigned)job.delayWrite + frames <= (unsigned)kDelayMask && firstRead + frames - 1u <= (unsigned)kDelayMask &&
        (unsigned)job.chorusWrite + frames <= (unsigned)kChorusMask)
        effectPairs<true>(job);
    else
        effectPairs<false>(job);
}

}  // namespace fx
}  // namespace
