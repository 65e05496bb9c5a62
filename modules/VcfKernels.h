// The VCF's sample loop over a lane type L (Lane8 or Lane8Avx2), included by
// Vcf.cpp and by SimdAvx2.cpp. Everything here has internal linkage, so each
// build keeps its own copies.
#pragma once

#include "core/Lanes.h"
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
//
// The frame loop is bound by the chain y[n-1] -> a1 * y1 -> two
// subtractions -> y[n]; everything else only has to fit beside it in the
// instruction stream. Two frames per pass, so the history rotation costs no
// register copies, and the speculative check keeps a running maximum and
// minimum of y instead of a comparison per frame. A finite y beyond the
// limit stays in them. A NaN replaces them (max and min return their second
// operand, y, when either is NaN) but would be replaced again by the next
// finite y; it cannot be, though: a NaN or infinity never leaves the
// recursion, since a sum, difference or product with a non-finite operand
// is non-finite (0 * inf is NaN), so from there on every y of the block,
// the last one included, is non-finite. The last y is also checked on its
// own, which says the same without relying on that operand order.
template <class L, int Live, bool Limit>
bool filterBlock(const VcfFilterJob& j) {
    const L b0 = L::load(j.b0), b1 = L::load(j.b1), b2 = L::load(j.b2);
    const L a1 = L::load(j.a1), a2 = L::load(j.a2);
    const L lo = L(-kOutputLimit), hi = L(kOutputLimit);
    const L zero = L::zero();
    const L l1 = L(j.level[0]), l2 = L(j.level[1]), l3 = L(j.level[2]);
    const float* const s1 = j.sig[0];
    const float* const s2 = j.sig[1];
    const float* const s3 = j.sig[2];
    float* const out = j.out;
    L x1 = L::load(j.x1), x2 = L::load(j.x2);
    L y1 = L::load(j.y1), y2 = L::load(j.y2);
    L top = zero, bottom = zero;  // running maximum and minimum of y (see above)
    auto input = [&](int i) {
        if constexpr (Live == 0) return zero;
        if constexpr (Live == 1) return L::load(s1 + i) * l1 + zero;
        if constexpr (Live == 2) return L::load(s1 + i) * l1 + L::load(s2 + i) * l2 + zero;
        if constexpr (Live == 3) return L::load(s1 + i) * l1 + L::load(s2 + i) * l2 + L::load(s3 + i) * l3;
    };
    // One frame: x and the histories in, y (limited with Limit) out.
    auto frame = [&](int i, L x, L xh1, L xh2, L yh1, L yh2) {
        L y = b0 * x + b1 * xh1 + b2 * xh2 - a1 * yh1 - a2 * yh2;  // direct form I
        if constexpr (Limit) {
            y = clamp(y, lo, hi);
        } else {
            top = max(top, y);
            bottom = min(bottom, y);
        }
        y.store(out + i);
        return y;
    };
    const int frames = j.frames;
    int n = 0;
    for (; n + 2 <= frames; n += 2) {
        const int i = n * kLanes;
        const L xa = input(i);
        const L ya = frame(i, xa, x1, x2, y1, y2);
        const L xb = input(i + kLanes);
        const L yb = frame(i + kLanes, xb, xa, x1, ya, y1);
        x2 = xa;
        x1 = xb;
        y2 = ya;
        y1 = yb;
    }
    if (n < frames) {
        const int i = n * kLanes;
        const L x = input(i);
        const L y = frame(i, x, x1, x2, y1, y2);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
    }
    if constexpr (!Limit) {
        // frames >= 1: y1 is the last y of the block.
        auto outside = addFlags(noFlags(zero), notLessEqual(top, hi) | notLessEqual(lo, bottom));
        outside = addFlags(outside, notLessEqual(abs(y1), hi));  // NaN counts as outside
        if (anyFlag(outside)) return false;
    }
    x1.store(j.x1);
    x2.store(j.x2);
    y1.store(j.y1);
    y2.store(j.y2);
    return true;
}

template <class L>
bool filterVariant(const VcfFilterJob& j, bool limit) {
    switch (j.live) {
    case 0:
        return limit ? filterBlock<L, 0, true>(j) : filterBlock<L, 0, false>(j);
    case 1:
        return limit ? filterBlock<L, 1, true>(j) : filterBlock<L, 1, false>(j);
    case 2:
        return limit ? filterBlock<L, 2, true>(j) : filterBlock<L, 2, false>(j);
    default:
        return limit ? filterBlock<L, 3, true>(j) : filterBlock<L, 3, false>(j);
    }
}

}  // namespace vcf
}  // namespace
