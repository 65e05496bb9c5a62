// The AVX2 build of the loops of KernelVariants.h; run by
// KernelVariantBench.cpp only where the AVX2 loops run. Every include
// comes before the target switch, as in SimdAvx2.cpp.
#include <benchmark/benchmark.h>

#include <type_traits>

#include "core/Lanes.h"
#include "core/Simd.h"
#include "modules/Kernels.h"

void kernelVariantAvx2(benchmark::State& state, int variant);

#if defined(TESSARINE_NO_AVX2)

void kernelVariantAvx2(benchmark::State&, int) {}

#else

#pragma GCC target("avx2")
#define TESSARINE_AVX2_TARGET 1

#include "core/Lane8Avx2.h"
#include "bench/KernelVariants.h"

void kernelVariantAvx2(benchmark::State& state, int variant) { variants::run<Lane8Avx2>(state, variant); }

#endif
