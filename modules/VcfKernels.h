// The VCF's sample loop over a lane type L (Lane8 or Lane8Avx2), included by
// Vcf.cpp and by SimdAvx2.cpp. Everything here has internal linkage, so each
// build keeps its own copies.
#pragma once

#include "modular/Lanes.h"
#include "modules/Kernels.h"

namespace {
namespace vcf {

constexpr float kOutputLimit = 16.0f;

// The input mix and the direct form I for one block. Live inputs are the
// connected Sig jacks, in jack order, with their levels: an unconnected
// input contributes exactly +0 (0 times a level), and a sum with +0 terms
// equals the sum of the other terms plus one +0 at the end.
// Limit: apply the output limit -16..16. Without it the block runs
// speculatively and reports whether any value needed the limit (or was
// NaN): only then do the limited values differ, and the caller runs the
// block again with it; the histories are kept only on success.
template <class L, int Live, bool Limit>
bool filterBlock(const VcfFilterJob& j) {
    const L b0 = L::load(j.b0), b1 = L::load(j.b1), b2 = L::load(j.b2);
    const L a1 = L::load(j.a1), a2 = L::load(j.a2);
    const L lo = L::broadcast(-kOutputLimit), hi = L::broadcast(kOutputLimit);
    const L zero = L::zero();
    const L l1 = L::broadcast(j.level[0]), l2 = L::broadcast(j.level[1]), l3 = L::broadcast(j.level[2]);
    const float* const s1 = j.sig[0];
    const float* const s2 = j.sig[1];
    const float* const s3 = j.sig[2];
    float* const out = j.out;
    L x1 = L::load(j.x1), x2 = L::load(j.x2);
    L y1 = L::load(j.y1), y2 = L::load(j.y2);
    auto outside = noFlags(zero);
    const int frames = j.frames;
    for (int n = 0; n < frames; ++n) {
        const int i = n * kLanes;
        L x;
        if constexpr (Live == 0) x = zero;
        if constexpr (Live == 1) x = L::load(s1 + i) * l1 + zero;
        if constexpr (Live == 2) x = L::load(s1 + i) * l1 + L::load(s2 + i) * l2 + zero;
        if constexpr (Live == 3) x = L::load(s1 + i) * l1 + L::load(s2 + i) * l2 + L::load(s3 + i) * l3;
        L y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;  // direct form I
        if constexpr (Limit)
            y = clamp(y, lo, hi);
        else
            outside = addFlags(outside, notLessEqual(abs(y), hi));  // NaN counts as outside
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        y.store(out + i);
    }
    if (!Limit && anyFlag(outside)) return false;
    x1.store(j.x1);
    x2.store(j.x2);
    y1.store(j.y1);
    y2.store(j.y2);
    return true;
}

template <class L>
bool filterVariant(const VcfFilterJob& j, bool limit) {
    switch (j.live) {
        case 0: return limit ? filterBlock<L, 0, true>(j) : filterBlock<L, 0, false>(j);
        case 1: return limit ? filterBlock<L, 1, true>(j) : filterBlock<L, 1, false>(j);
        case 2: return limit ? filterBlock<L, 2, true>(j) : filterBlock<L, 2, false>(j);
        default: return limit ? filterBlock<L, 3, true>(j) : filterBlock<L, 3, false>(j);
    }
}

}  // namespace vcf
}  // namespace
