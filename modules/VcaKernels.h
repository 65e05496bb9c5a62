// The VCA's sample loop over a lane type L (Lane8 or Lane8Avx2), included by
// Vca.cpp and by SimdAvx2.cpp. Everything here has internal linkage, so each
// build keeps its own copies.
#pragma once

#include "core/Lanes.h"
#include "modules/Kernels.h"

namespace {
namespace vca {

// The mix of the Live connected inputs times the gain, which moves by step
// after every frame. Only connected inputs are read: an unconnected one
// contributes exactly +0 (0 times a level), and a sum with +0 terms equals
// the sum of the other terms plus one +0 at the end.
// Unit: the first live input's level is exactly 1, so its product with the
// level is left out: x * 1 is x for every float, NaN included (the sums and
// the + 0 that follow stay). A subnormal x (only a caller without the audio
// thread's float modes could pass one) is read as zero by both forms under
// denormals-are-zero, and is exact in both without flush-to-zero.
// Steady: gain + step gave gain again in every lane, so the same addition
// gives it at every frame of the block; the loop uses the gain as it is.
template <class L, int Live, bool Unit, bool Steady>
void ramp(const VcaRampJob& j) {
    const L l1 = L(j.level[0]), l2 = L(j.level[1]), l3 = L(j.level[2]);
    const L zero = L::zero();
    const L hi = L(kSignalLimit), lo = L(-kSignalLimit);
    const L step = L::load(j.step);
    const float* const s1 = j.sig[0];
    const float* const s2 = j.sig[1];
    const float* const s3 = j.sig[2];
    float* const out = j.out;
    L gain = L::load(j.gain);
    const int frames = j.frames;
    for (int n = 0; n < frames; ++n) {
        const int i = n * kLanes;
        L mix;
        if constexpr (Live == 0) mix = zero;
        if constexpr (Live >= 1) mix = Unit ? L::load(s1 + i) : L::load(s1 + i) * l1;
        if constexpr (Live == 1) mix = mix + zero;
        if constexpr (Live == 2) mix = mix + L::load(s2 + i) * l2 + zero;
        if constexpr (Live == 3) mix = mix + L::load(s2 + i) * l2 + L::load(s3 + i) * l3;
        clamp(mix * gain, lo, hi).store(out + i);
        if constexpr (!Steady) gain = gain + step;
    }
    if constexpr (!Steady) gain.store(j.gain);
}

template <class L, bool Steady>
void rampLive(const VcaRampJob& j) {
    switch (j.live) {
    case 0:
        ramp<L, 0, false, Steady>(j);
        break;
    case 1:
        if (j.level[0] == 1.0f)
            ramp<L, 1, true, Steady>(j);
        else
            ramp<L, 1, false, Steady>(j);
        break;
    case 2:
        if (j.level[0] == 1.0f)
            ramp<L, 2, true, Steady>(j);
        else
            ramp<L, 2, false, Steady>(j);
        break;
    default:
        if (j.level[0] == 1.0f)
            ramp<L, 3, true, Steady>(j);
        else
            ramp<L, 3, false, Steady>(j);
        break;
    }
}

template <class L>
void rampVariant(const VcaRampJob& j) {
    if (j.steady)
        rampLive<L, true>(j);
    else
        rampLive<L, false>(j);
}

}  // namespace vca
}  // namespace
