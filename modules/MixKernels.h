// The output mixer's frame loop over a lane type L (Lane8 or Lane8Avx2),
// included by MoModular.cpp and by SimdAvx2.cpp. Everything here has
// internal linkage, so each build keeps its own copies.
#pragma once

#include "core/Lanes.h"
#include "modules/Kernels.h"

namespace {
namespace mixer {

// Eight frames at a time: left = sa L1 + sb L2 + sc L3 and right = sa R1 +
// sb R2 + sc R3, where sa sb sc are the inputs' lane sums (poly) or their
// lane 0 (mono); a dead input is +0.
template <class L, bool Mono>
void mixFrames(const MixJob& job) {
    const L l1(job.gains[0]), r1(job.gains[1]);
    const L l2(job.gains[2]), r2(job.gains[3]);
    const L l3(job.gains[4]), r3(job.gains[5]);
    for (int i = 0; i < job.frames; i += 8) {
        L s[3];
        for (int k = 0; k < 3; ++k) {
            const float* f = job.in[k] ? job.in[k] + i * kLanes : nullptr;
            s[k] = !f ? L::zero() : Mono ? L::loadStrided8(f) : L::rowSums8(f);
        }
        const L left = s[0] * l1 + s[1] * l2 + s[2] * l3;
        const L right = s[0] * r1 + s[1] * r2 + s[2] * r3;
        L::storeInterleaved(job.out + 2 * i, left, right);
    }
}

template <class L>
void mixVariant(const MixJob& job) {
    if (job.mono)
        mixFrames<L, true>(job);
    else
        mixFrames<L, false>(job);
}

}  // namespace mixer
}  // namespace
