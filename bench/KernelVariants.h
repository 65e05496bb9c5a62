// The specialised frame loops against the general ones they stand in for,
// one block at a time, for one lane type L (included by
// KernelVariantBench.cpp for SSE2 and KernelVariantBenchAvx2.cpp for AVX2).
// A specialised loop is kept where it saves at least 5 % of its module's
// time. Internal linkage: each build keeps its own copies.
#pragma once

#include <benchmark/benchmark.h>

#include "modules/VcaKernels.h"
#include "modules/VcfKernels.h"
#include "modules/VcoKernels.h"

namespace {
namespace variants {

// The job and every array it points to as unknown to the compiler, which
// would otherwise fold the constant inputs into the loop.
template <class Job>
void escape(Job& j) {
    benchmark::DoNotOptimize(&j);
    benchmark::ClobberMemory();
}

// VCA, one live input at level 1 with a settled gain (a held note on its
// sustain level): the general loop, without the product with the level
// (Unit), without the gain's additions (Steady), and without both.
template <class L, bool Unit, bool Steady>
void vcaRamp(benchmark::State& state) {
    alignas(32) static float sig[kLaneValues], out[kLaneValues];
    alignas(32) float gain[kLanes], step[kLanes];
    for (int i = 0; i < kLaneValues; ++i) sig[i] = 0.001f * (float)(i % 97) - 0.05f;
    for (int v = 0; v < kLanes; ++v) gain[v] = 0.5f, step[v] = 0.0f;
    VcaRampJob j{};
    j.sig[0] = sig;
    j.level[0] = 1.0f;
    j.live = 1;
    j.out = out;
    j.gain = gain;
    j.step = step;
    j.frames = kBlockFrames;
    escape(j);
    for (auto _ : state) {
        vca::ramp<L, 1, Unit, Steady>(j);
        benchmark::ClobberMemory();
    }
}

// VCO, eight notes of a sine with K = 0 (the shape constants of the
// triangle and the square, where the Cubic shortcut applies). FM off, no
// sync, no pulse width (as in "1 Osc Basic"): the general loop, with the
// fold's reuse of F - x (Fold), and with the fold but the K y^3 term of
// K = 0 kept (no Cubic shortcut); and the loop with both shortcuts but the
// wraps worked out for phases anywhere (not Bounded), or the pulse width
// applied although it is 0 in every lane (Warp). Then the same general and
// shortcut loops with a sync input connected, and under FM.
template <class L, bool Fm, bool Sync, bool Bounded, bool Warp, bool Cubic, bool Fold>
void vcoShaped(benchmark::State& state) {
    alignas(32) static float out[kLaneValues], sync[kLaneValues], mod2[kLaneValues], mod3[kLaneValues];
    alignas(32) float phase[kLanes], syncLow[kLanes] = {}, width[kLanes] = {};
    alignas(32) float scale[kLanes], increment[kLanes], hz[kLanes];
    for (int v = 0; v < kLanes; ++v) {
        phase[v] = 0.1f * (float)v;
        scale[v] = 1.0f;
        hz[v] = 100.0f + 37.0f * (float)v;
        increment[v] = hz[v] / 44100.0f;
    }
    for (int i = 0; i < kLaneValues; ++i) {
        const int frame = i / kLanes;
        sync[i] = frame % 50 < 25 ? 1.0f : -1.0f;  // a master near 1.8 kHz: a restart every 50 frames
        mod2[i] = 0.01f * (float)(frame % 23) - 0.1f;
        mod3[i] = 0.0f;
    }
    VcoShapedJob j{};
    j.sync = sync;
    j.mod2 = mod2;
    j.mod3 = mod3;
    j.out = out;
    j.phase = phase;
    j.syncLow = syncLow;
    j.width = width;
    j.widthScale = scale;
    j.increment = increment;
    j.hz = hz;
    j.a2 = 0.5f, j.a3 = 0.0f;
    j.invSr = 1.0f / 44100.0f;
    j.f = 0.5f, j.g = 1.5f, j.h = 6.2831802f, j.k = 0.0f;  // the sine's constants, K = 0
    j.frames = kBlockFrames;
    j.branchWraps = true;  // as a sine's block finds it: a few frames wrap
    escape(j);
    for (auto _ : state) {
        vco::shapedForms<L, Fm, Sync, Bounded, Cubic, Warp, Fold>(j);
        benchmark::ClobberMemory();
    }
}

// VCF low-pass, one live input: the loop with the output limit in every
// frame (Limit) against the speculative one that checks the block's range
// at its end (a block that stays within the limit, as nearly all do).
template <class L, bool Limit>
void vcfFilter(benchmark::State& state) {
    alignas(32) static float sig[kLaneValues], out[kLaneValues];
    alignas(32) float b0[kLanes], b1[kLanes], b2[kLanes], a1[kLanes], a2[kLanes];
    alignas(32) float x1[kLanes] = {}, x2[kLanes] = {}, y1[kLanes] = {}, y2[kLanes] = {};
    for (int i = 0; i < kLaneValues; ++i) sig[i] = 0.002f * (float)(i % 89) - 0.09f;
    for (int v = 0; v < kLanes; ++v) {
        b0[v] = b2[v] = 0.0201f, b1[v] = 0.0402f;  // a low-pass near 1/20 of the rate
        a1[v] = -1.561f, a2[v] = 0.6414f;
    }
    VcfFilterJob j{};
    j.sig[0] = sig;
    j.level[0] = 0.8f;
    j.live = 1;
    j.out = out;
    j.b0 = b0, j.b1 = b1, j.b2 = b2, j.a1 = a1, j.a2 = a2;
    j.x1 = x1, j.x2 = x2, j.y1 = y1, j.y2 = y2;
    j.frames = kBlockFrames;
    escape(j);
    for (auto _ : state) {
        benchmark::DoNotOptimize(vcf::filterBlock<L, 1, Limit>(j));
        benchmark::ClobberMemory();
    }
}

// The variants by number, in the order of kVariantNames.
template <class L>
void run(benchmark::State& state, int variant) {
    switch (variant) {
    case 0:
        vcaRamp<L, false, false>(state);
        break;
    case 1:
        vcaRamp<L, true, false>(state);
        break;
    case 2:
        vcaRamp<L, false, true>(state);
        break;
    case 3:
        vcaRamp<L, true, true>(state);
        break;
    // Fm, Sync, Bounded, Warp, Cubic, Fold
    case 4:
        vcoShaped<L, false, false, true, false, false, false>(state);
        break;
    case 5:
        vcoShaped<L, false, false, true, false, false, true>(state);
        break;
    case 6:
        vcoShaped<L, false, false, true, false, true, true>(state);
        break;
    case 7:
        vcoShaped<L, false, false, false, true, false, true>(state);
        break;
    case 8:
        vcoShaped<L, false, false, true, true, false, true>(state);
        break;
    case 9:
        vcoShaped<L, false, true, true, true, true, false>(state);
        break;
    case 10:
        vcoShaped<L, false, true, true, true, false, false>(state);
        break;
    case 11:
        vcoShaped<L, false, true, true, true, true, true>(state);
        break;
    case 12:
        vcoShaped<L, false, true, true, true, false, true>(state);
        break;
    case 13:
        vcoShaped<L, true, false, false, true, true, false>(state);
        break;
    case 14:
        vcoShaped<L, true, false, false, true, false, false>(state);
        break;
    case 15:
        vcoShaped<L, true, false, false, true, true, true>(state);
        break;
    case 16:
        vcoShaped<L, true, false, false, true, false, true>(state);
        break;
    case 17:
        vcfFilter<L, true>(state);
        break;
    default:
        vcfFilter<L, false>(state);
        break;
    }
}

}  // namespace variants
}  // namespace

inline constexpr const char* kVariantNames[] = {
    "VcaRampGeneral",           "VcaRampUnit",    "VcaRampSteady",        "VcaRampUnitSteady",
    "VcoSineGeneral",           "VcoSineFold",    "VcoSineFoldCubic",     "VcoSineFoldUnbounded",
    "VcoSineFoldWarp",          "VcoSyncGeneral", "VcoSyncCubicShortcut", "VcoSyncFold",
    "VcoSyncFoldCubicShortcut", "VcoFmGeneral",   "VcoFmCubicShortcut",   "VcoFmFold",
    "VcoFmFoldCubicShortcut",   "VcfFilterLimit", "VcfFilterSpeculative"};
