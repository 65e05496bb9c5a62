// The VCO's sample loops over a lane type L (Lane8 or Lane8Avx2), included
// by Vco.cpp and by SimdAvx2.cpp. Everything here has internal linkage, so
// each build keeps its own copies.
#pragma once

#include <type_traits>

#include "core/Lanes.h"
#include "modules/Kernels.h"

namespace {
namespace vco {

constexpr float kFmDepth = 16.0f;    // linear FM: 1 / 16 at full depth doubles the frequency
constexpr float kMinGuard = 0.001f;  // guard width floor near zero frequency under FM
// Bound on phase wraps per frame in form 0, so absurd FM values cannot stall
// the audio thread.
constexpr int kMaxWraps = 64;

// Forms 1-4, eight lanes at once without branches; the form only changes the
// four shape constants. What a block needs is decided once per block:
//   Fm:      increment and guard width per frame from Mod 2 and Mod 3.
//   Sync:    the sync input is connected. Unconnected, it reads 0 (low) in
//            every frame, so it can restart a lane only at the first frame.
//   Bounded: FM off, every increment in (0, 1) and every phase in [0, 1) at
//            the start: the phase then stays in [0, 1) frame after frame, so
//            the upward wrap never applies.
//   Cubic:   the sine's K. In every variant the phase is within [0, 1] when
//            x is formed from it (lanes that leave the cycle restart), so x
//            stays within 0..20 and |y| below 2e6; for K = 0, y^3 is then
//            finite and K y^3 is a zero with the sign of y, so y - K y^3 is
//            exactly y + 0.
//   Warp:    some lane has a pulse width. With width +0 in every lane of a
//            Bounded block, x = max(phase - 0, 0) * 1 is the phase itself and
//            the span 1 - 0 is 1.
//   Fold:    F is 0.5 and H is positive (sine, triangle, square): then
//            F - x is the negation of x - 0.5 to the last bit, so its size
//            is the distance from the middle; and y is never -0 (x is never
//            -0, so neither is the folded triangle less 0.5), so y + 0 is y.
template <class L, bool Fm, bool Sync, bool Bounded, bool Cubic, bool Warp, bool Fold>
void shapedForms(const VcoShapedJob& j) {
    static_assert(!(Fm && Bounded) && (Warp || Bounded));
    const L one = L(1.0f), zero = L::zero(), half = L(0.5f);
    const L lo = L(-1.0f), minusOne = lo;
    const L F = L(j.f), G = L(j.g), H = L(j.h), K = L(j.k);
    const L w = L::load(j.width), scale = L::load(j.widthScale);
    const L span = one - w;
    const L freq = L::load(Fm ? j.hz : j.increment);
    const L a2 = L(j.a2), a3 = L(j.a3);
    const L fmDepth = L(kFmDepth), minGuard = L(kMinGuard);
    const L invSr = L(j.invSr);
    const float* sync = j.sync;
    const float* mod2 = j.mod2;
    const float* mod3 = j.mod3;
    float* out = j.out;

    L phase = L::load(j.phase);
    L syncLow = L::load(j.syncLow);
    L inc = freq, guard = freq;
    const bool branchWraps = j.branchWraps;
    int wrapFrames = 0;

    // One frame; Restart: this frame may restart lanes (sync connected, or
    // the first frame of an unconnected one).
    auto frame = [&](int n, auto restart) {
        const int i = n * kLanes;
        if constexpr (Fm) {
            inc = (freq + freq * (a2 * L::load(mod2 + i) + a3 * L::load(mod3 + i)) * fmDepth) * invSr;
            guard = max(abs(inc), minGuard);
        }
        // Wraps: adding -1 or +1 where needed and 0 elsewhere is the same
        // as selecting, since the phase is never -0. At most one of the two
        // applies (a phase that reaches 1 is not below 0 after the -1), so
        // both are decided from the same sum, in parallel.
        phase = phase + inc;
        // A lane wraps about once a cycle, so the wraps are a branch taken
        // in a few frames: they stay off the chain of dependent operations
        // that runs from frame to frame through the phase. Under FM the
        // wraps come less regularly; there the branch pays only where that
        // chain sets the pace (one register for the eight lanes), and only
        // while few frames wrap: the last block's count decides.
        if constexpr (Bounded) {
            const L wrap = phase >= one;
            if (moveMask(wrap) != 0) phase = phase - (one & wrap);
        } else if (const bool outside = L::kOneRegister && moveMask((phase >= zero) & (phase < one)) != 0xFF;
                   (wrapFrames += outside, !L::kOneRegister || !branchWraps || outside)) {
            // (With every lane in [0, 1) the steps below add +0, which
            // leaves a phase that is never -0 as it is, and keep it.)
            phase = phase + ((minusOne & (phase >= one)) | (one & (phase < zero)));
            // More than one cycle in one sample (linear FM, or a pitch above
            // the sample rate) would leave the phase outside the cycle, where
            // the edge guard grows without bound: such a lane restarts.
            phase = andNot(notInUnit(phase), phase);
        }

        // Hard sync: restart where the input has just fallen to 0 or below.
        if constexpr (decltype(restart)::value) {
            const L low = Sync ? L::load(sync + i) <= zero : L::allTrue();
            phase = andNot(andNot(syncLow, low), phase);
            syncLow = low;
        }

        L x;
        if constexpr (Warp)
            x = max(phase - w, zero) * scale;
        else
            x = phase;
        const L fromF = F - x;
        const L y = (min(G - x, max(fromF, x)) - half) * H;
        L s;
        if constexpr (Cubic)
            s = clamp(y - K * (y * y * y), lo, one);
        else if constexpr (Fold)
            s = clamp(y, lo, one);
        else
            s = clamp(y + zero, lo, one);

        // Fade to 0 within one phase step of x = 0, 0.5 and 1, where square
        // and saw jump and sync restarts.
        const L d = min(min(x, one - x), abs(Fold ? fromF : x - half));
        const L gain = min(Warp ? span * d : d, guard) / guard;
        (s * gain).store(out + i);
    };
    using Restart = std::true_type;
    using Plain = std::integral_constant<bool, Sync>;
    frame(0, Restart{});
    const int frames = j.frames;
    for (int n = 1; n < frames; ++n) frame(n, Plain{});
    phase.store(j.phase);
    syncLow.store(j.syncLow);
    if (j.wrapFrames) *j.wrapFrames = wrapFrames;
}

template <class L, bool Fm, bool Sync, bool Bounded, bool Warp = true>
void shapedFormsOf(const VcoShapedJob& j, bool cubic, bool fold) {
    if (cubic) {
        if (fold)
            shapedForms<L, Fm, Sync, Bounded, true, Warp, true>(j);
        else
            shapedForms<L, Fm, Sync, Bounded, true, Warp, false>(j);
    } else {
        if (fold)
            shapedForms<L, Fm, Sync, Bounded, false, Warp, true>(j);
        else
            shapedForms<L, Fm, Sync, Bounded, false, Warp, false>(j);
    }
}

template <class L>
void shapedFormsVariant(const VcoShapedJob& j, VcoShapedVariant v) {
    const bool c = v.cubic, f = v.fold;
    if (v.fm) {
        if (v.sync)
            shapedFormsOf<L, true, true, false>(j, c, f);
        else
            shapedFormsOf<L, true, false, false>(j, c, f);
    } else if (!v.bounded) {
        // Without FM a block is unbounded only where a pitch reaches the
        // sample rate or in the block after FM is switched off, so the
        // shortcuts would save nothing worth their code: the full formula
        // (cubic, unfolded), which gives the same bits.
        if (v.sync)
            shapedForms<L, false, true, false, true, true, false>(j);
        else
            shapedForms<L, false, false, false, true, true, false>(j);
    } else if (v.sync) {
        shapedFormsOf<L, false, true, true>(j, c, f);
    } else if (v.warp) {
        shapedFormsOf<L, false, false, true>(j, c, f);
    } else {
        shapedFormsOf<L, false, false, true, false>(j, c, f);
    }
}

// Form 0, the eight lanes at once: four random levels per cycle, drawn from
// the noise generator whenever a lane's read index catches up with its write
// index. The generator's order is that of lanes taken one after another:
// lane 0's draws of the block first, then lane 1's, and so on. The phases,
// wraps and indices do not depend on the drawn levels, so a first pass runs
// them for all lanes frame by frame and counts each lane's draws in each
// frame; then each lane gets a copy of the generator moved on past the
// earlier lanes' draws; a last pass draws the levels into the rings and
// reads the output, frame by frame.
template <class L, bool Fm>
void randomSteps(const VcoRandomJob& j) {
    using I = typename L::Int;
    alignas(32) int ringIndex[kBlockFrames * kLanes];
    // Draws of each lane in each frame (at most kMaxWraps), read where
    // drawLanes has the lane's bit.
    unsigned char drawsAt[kBlockFrames][kLanes];
    unsigned char drawLanes[kBlockFrames];  // bit L: lane L draws at this frame
    int drawCount[kLanes] = {};
    int position[kLanes];  // where each lane writes its next four levels
    for (int lane = 0; lane < kLanes; ++lane) position[lane] = j.writeIndex[lane];

    const L a2 = L(j.a2), a3 = L(j.a3);
    const L fmDepth = L(kFmDepth), invSr = L(j.invSr);
    const L one = L(1.0f), zero = L::zero(), four = L(4.0f);
    const L w = L::load(j.width), scale = L::load(j.widthScale), freq = L::load(Fm ? j.hz : j.increment);
    const I forward = I(4), backward = I(12), mask = I(15);
    const I wrapBound = I(kMaxWraps);
    const int frames = j.frames;

    L phase = L::load(j.phase);
    I read = I::load(j.readIndex), write = I::load(j.writeIndex);
    L inc = freq;
    for (int n = 0; n < frames; ++n) {
        const int i = n * kLanes;
        if constexpr (Fm) inc = (freq + freq * (a2 * L::load(j.mod2 + i) + a3 * L::load(j.mod3 + i)) * fmDepth) * invSr;
        phase = phase + inc;
        drawLanes[n] = 0;
        // Usually every lane is still within [0, 1): nothing wraps, nothing
        // is reset, and the loops below would not run.
        if (moveMask((phase >= zero) & (phase < one)) != 0xFF) {
            I wraps = I(0);
            for (;;) {
                const L up = (phase >= one) & (wraps < wrapBound);
                if (moveMask(up) == 0) break;
                phase = select(up, phase - one, phase);
                read = select(up, (read + forward) & mask, read);
                const L draw = up & (read == write);
                if (const int lanes = moveMask(draw)) {
                    if (!drawLanes[n])
                        for (int lane = 0; lane < kLanes; ++lane) drawsAt[n][lane] = 0;
                    for (int lane = 0; lane < kLanes; ++lane) {
                        const int drawn = (lanes >> lane) & 1;
                        drawsAt[n][lane] = (unsigned char)(drawsAt[n][lane] + drawn);
                        drawCount[lane] += drawn;
                    }
                    drawLanes[n] = (unsigned char)(drawLanes[n] | lanes);
                    write = select(draw, (write + forward) & mask, write);
                }
                wraps = wraps + ones(up);
            }
            for (;;) {
                const L down = (phase < zero) & (wraps < wrapBound);
                if (moveMask(down) == 0) break;
                phase = select(down, phase + one, phase);
                read = select(down, (read + backward) & mask, read);  // backwards: replay the levels already drawn
                wraps = wraps + ones(down);
            }
            phase = andNot(notInUnit(phase), phase);  // NaN or wrap bound hit: 0
        }

        const L h = (phase >= w) & ((phase - w) * scale);
        ((truncate(four * h) + read) & mask).store(ringIndex + i);
    }
    phase.store(j.phase);
    read.store(j.readIndex);
    write.store(j.writeIndex);

    // Each lane's generator starts where the earlier lanes' draws leave it;
    // the last lane's ends where the block leaves the generator.
    Noise noise[kLanes];
    noise[0] = *j.noise;
    for (int lane = 1; lane < kLanes; ++lane) {
        noise[lane] = noise[lane - 1];
        for (int d = 0; d < 4 * drawCount[lane - 1]; ++d) noise[lane].nextWord();
    }

    const L lo = L(-1.0f);
    for (int n = 0; n < frames; ++n) {
        if (drawLanes[n]) {
            for (int lane = 0; lane < kLanes; ++lane) {
                float* ring = j.ring[lane];
                for (int d = 0; d < drawsAt[n][lane]; ++d) {
                    for (int k = 0; k < 4; ++k) ring[position[lane] + k] = noise[lane].next();
                    position[lane] = (position[lane] + 4) & 15;
                }
            }
        }
        clamp(L::gather16(&j.ring[0][0], ringIndex + n * kLanes), lo, one).store(j.out + n * kLanes);
    }
    *j.noise = noise[kLanes - 1];
}

}  // namespace vco
}  // namespace
