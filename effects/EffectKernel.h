// The effects section's frame loop, included by MoEffect.cpp and by
// EffectAvx2.cpp (the same code in three-operand encoding). Internal
// linkage: each build keeps its own copy.
#pragma once

#include <cmath>

#include "core/Dsp.h"
#include "core/Lane8.h"
#include "effects/EffectJob.h"

namespace {
namespace fx {

constexpr int kDelayMask = (1 << 20) - 1;  // pairs per delay line
constexpr int kChorusMask = 4096 - 1;      // pairs per chorus ring
// The ring is held twice, pairs 0..4095 and again at 4096..8191, every
// write going to both: a read anywhere up to 4096 pairs past a position
// needs no wrapping.
constexpr int kChorusMirror = 4096;
constexpr int kChorusCentre = 1500;    // samples behind the write position (34 ms at 44.1 kHz)
constexpr float kSweepDepth = 100.0f;  // samples either side of the centre
// Keeps the decaying feedback out of denormal numbers.
constexpr float kAntiDenormal = 1e-12f;

// A tap's whole and fractional part of 100 x: k = floor(100 x) and
// r = 100 x - k, so that 0 <= r < 1 (r may round to 1 just below a whole
// number) and the tap reads between its two samples on both sides of the
// sweep's centre. The sweep keeps 100 x within -100..100.
inline int tapWhole(float sweep, float& fraction) {
#if defined(TESSARINE_AVX2_TARGET)
    const float whole = std::floor(sweep);  // one rounding instruction on this target
    fraction = sweep - whole;
    return (int)whole;
#else
    int k = (int)sweep;          // towards zero: one too high below 0 with a fraction
    float r = sweep - (float)k;  // exact
    if (r < 0.0f) {
        --k;
        r = r + 1.0f;  // the rounding of 100 x - k: r was exact
    }
    fraction = r;
    return k;
#endif
}

// One step of the sweep: x = y + x limited to -1..1 (a NaN would stay NaN),
// y = y - b x. The limit rarely applies; as a branch it stays off the chain
// of dependent operations that sets the pace of the sweep.
inline void sweepStep(float& x, float& y, float rate) {
    x = y + x;
    if (__builtin_expect(!(x <= 1.0f && x >= -1.0f), 0)) {
        x = 1.0f < x ? 1.0f : x;    // x > 1 ? 1 : x
        x = -1.0f > x ? -1.0f : x;  // x < -1 ? -1 : x
    }
    y = y - rate * x;
}

// What stays fixed for a block, in both channels for the vector steps:
// the DC blockers' coefficient, feedback, delay and chorus levels and the
// constant against denormals.
struct BlockConstants {
    StereoPair coefficient, feedback, delayLevel, chorusLevel, antiDenormal;
    explicit BlockConstants(const EffectJob& job)
        : coefficient(DcBlocker::R),
          feedback(job.feedback),
          delayLevel(job.delayLevel),
          chorusLevel(job.chorusLevel),
          antiDenormal(kAntiDenormal) {}
};

// The DC blockers' state {left, right} (x1 the last input, y1 the last
// output) and the sweep's x and y, between the job and registers.
inline void loadState(const EffectJob& job, StereoPair& x1, StereoPair& y1, float& x, float& y) {
    x1 = StereoPair(job.dcX1[0], job.dcX1[1]);
    y1 = StereoPair(job.dcY1[0], job.dcY1[1]);
    x = job.sweepX;
    y = job.sweepY;
}
inline void storeState(EffectJob& job, StereoPair x1, StereoPair y1, float x, float y) {
    job.dcX1[0] = x1.left();
    job.dcX1[1] = x1.right();
    job.dcY1[0] = y1.left();
    job.dcY1[1] = y1.right();
    job.sweepX = x;
    job.sweepY = y;
}

// One block, frame by frame; the job's state fields are read at the start
// and written back at the end.
inline void effectFrames(EffectJob& job) {
    const int length = job.length, frames = job.frames;
    // Left and right travel together as the two low elements of one
    // vector: each operation below is the same single-precision step for
    // both channels. The sweep oscillator is scalar.
    const auto [coefficient, feedbackV, delayLevelV, chorusLevelV, antiDenormal] = BlockConstants(job);
    const float rate = job.rate;
    StereoPair x1, y1;
    float x, y;
    loadState(job, x1, y1, x, y);
    int j = job.delayWrite, d = job.chorusWrite;
    float* const line = job.line;
    float* const ring = job.ring;
    const float* const in = job.in;
    float* const out = job.out;

    for (int n = 0; n < frames; ++n) {
        // DC blocker: a = (s - x1) + R y1.
        const StereoPair s = StereoPair::load(in + 2 * n);
        const StereoPair a = (s - x1) + coefficient * y1;
        x1 = s;
        y1 = a;

        sweepStep(x, y, rate);

        d = (d + 1) & kChorusMask;
        j = (j + 1) & kDelayMask;

        const int i = (j - length) & kDelayMask;
        const StereoPair g = StereoPair::load(line + 2 * i);
        ((g * feedbackV + a) + antiDenormal).store(line + 2 * j);

        const StereoPair w = g * delayLevelV + a;  // dry plus delay
        w.store(ring + 2 * d);
        w.store(ring + 2 * (d + kChorusMirror));

        // The left tap sits 1500 - 100 x samples behind the write position,
        // the right one 1500 + 100 x, read with linear interpolation.
        float r;
        const int k = tapWhole(kSweepDepth * x, r);
        const StereoPair t0(ring[2 * ((d + k - kChorusCentre) & kChorusMask)],
                            ring[2 * ((d - k - kChorusCentre) & kChorusMask) + 1]);
        const StereoPair t1(ring[2 * ((d + k - kChorusCentre + 1) & kChorusMask)],
                            ring[2 * ((d - k - kChorusCentre - 1) & kChorusMask) + 1]);
        const StereoPair tap = t0 + (t1 - t0) * StereoPair(r);

        (tap * chorusLevelV + w).store(out + 2 * n);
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
    const auto& [coefficient, feedbackV, delayLevelV, chorusLevelV, antiDenormal] = c;
    const float rate = job.rate;
    StereoPair x1, y1;
    float x, y;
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
        return p1 == p0 + 1 ? StereoPair::load2(base + 2 * p0)
                            : join(StereoPair::load(base + 2 * p0), StereoPair::load(base + 2 * p1));
    };
    auto storeTwo = [](float* base, unsigned p0, unsigned p1, StereoPair v) {
        if (p1 == p0 + 1) {
            v.store2(base + 2 * p0);
        } else {
            v.store(base + 2 * p0);
            v.second().store(base + 2 * p1);
        }
    };
    // One step of the sweep; returns 100 x.
    auto sweep = [&]() {
        sweepStep(x, y, rate);
        return kSweepDepth * x;
    };
    // The interpolated taps of one frame: {left t0, right t0} and
    // {left t1, right t1} around `at`, the write position - 1500 + 4096,
    // in the mirrored ring (the sweep keeps k within -100..100).
    auto taps = [ring](unsigned at, int k, StereoPair& t0, StereoPair& t1) {
        const float* const left = ring + 2 * (at + k);
        const float* const right = ring + 2 * (at - k) + 1;
        t0 = StereoPair(left[0], right[0]);
        t1 = StereoPair(left[2], right[-2]);
    };

    for (int n = 0; n + 1 < frames; n += 2) {
        const StereoPair s0 = StereoPair::load(in + 2 * n), s1 = StereoPair::load(in + 2 * n + 2);
        const StereoPair a0 = (s0 - x1) + coefficient * y1;
        const StereoPair a1 = (s1 - s0) + coefficient * a0;
        x1 = s1;
        y1 = a1;
        const StereoPair a = join(a0, a1);

        const float sweep0 = sweep(), sweep1 = sweep();

        unsigned d0, d1;
        StereoPair w;
        if constexpr (Unwrapped) {
            const unsigned j0 = j + 1u + (unsigned)n, i0 = firstRead + (unsigned)n;
            d0 = d + 1u + (unsigned)n;
            d1 = d0 + 1u;
            const StereoPair g = StereoPair::load2(line + 2 * i0);
            ((g * feedbackV + a) + antiDenormal).store2(line + 2 * j0);
            w = g * delayLevelV + a;  // dry plus delay
            w.store2(ring + 2 * d0);
            w.store2(ring + 2 * (d0 + kChorusMirror));
        } else {
            d0 = (d + 1u) & kChorusMask;
            d1 = (d + 2u) & kChorusMask;
            const unsigned j0 = (j + 1u) & kDelayMask, j1 = (j + 2u) & kDelayMask;
            d = d1;
            j = j1;
            const unsigned i0 = (j0 - (unsigned)length) & kDelayMask, i1 = (j1 - (unsigned)length) & kDelayMask;
            const StereoPair g = loadTwo(line, i0, i1);
            storeTwo(line, j0, j1, (g * feedbackV + a) + antiDenormal);
            w = g * delayLevelV + a;  // dry plus delay
            storeTwo(ring, d0, d1, w);
            storeTwo(ring + 2 * kChorusMirror, d0, d1, w);
        }

        float r0, r1;
        const int k0 = tapWhole(sweep0, r0), k1 = tapWhole(sweep1, r1);
        StereoPair t00, t10, t01, t11;
        taps(d0 + (unsigned)(kChorusMirror - kChorusCentre), k0, t00, t10);
        taps(d1 + (unsigned)(kChorusMirror - kChorusCentre), k1, t01, t11);
        const StereoPair t0 = join(t00, t01), t1 = join(t10, t11);
        const StereoPair tap = t0 + (t1 - t0) * StereoPair::frames(r0, r1);
        (tap * chorusLevelV + w).store2(out + 2 * n);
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
