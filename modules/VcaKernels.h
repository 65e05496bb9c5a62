// The VCA's sample loop over a lane type L (Lane8 or Lane8Avx2), included by
// Vca.cpp and by SimdAvx2.cpp. Everything here has internal linkage, so each
// build keeps its own copies.
#pragma once

#include "modular/Lanes.h"
#include "modules/Kernels.h"

namespace {
namespace vca {

// The mix of the Live connected inputs times the gain, which moves by step
// after every frame. Only connected inputs are read: an unconnected one
// contributes exactly +0 (0 times a level), and a sum with +0 terms equals
// the sum of the other terms plus one +0 at the end.
template <class L, int Live>
void ramp(const VcaRampJob& j) {
    const L l1 = L::broadcast(j.level[0]), l2 = L::broadcast(j.level[1]), l3 = L::broadcast(j.level[2]);
    const L zero = L::zero();
    const L hi = L::broadcast(kSignalLimit), lo = L::broadcast(-kSignalLimit);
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
        if constexpr (Live == 1) mix = L::load(s1 + i) * l1 + zero;
        if constexpr (Live == 2) mix = L::load(s1 + i) * l1 + L::load(s2 + i) * l2 + zero;
        if constexpr (Live == 3) mix = L::load(s1 + i) * l1 + L::load(s2 + i) * l2 + L::load(s3 + i) * l3;
        clamp(mix * gain, lo, hi).store(out + i);
        gain = gain + step;
    }
    gain.store(j.gain);
}

template <class L>
void rampVariant(const VcaRampJob& j) {
    switch (j.live) {
        case 0: ramp<L, 0>(j); break;
        case 1: ramp<L, 1>(j); break;
        case 2: ramp<L, 2>(j); break;
        default: ramp<L, 3>(j); break;
    }
}

}  // namespace vca
}  // namespace
