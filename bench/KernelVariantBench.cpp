// The specialised frame loops against the general ones (KernelVariants.h),
// in the SSE2 build and, where it runs, the AVX2 build: "VcaRampUnit/Sse2"
// and so on.
#include <benchmark/benchmark.h>

#include <string>

#include "core/Lane8.h"
#include "core/Simd.h"
#include "bench/KernelVariants.h"

void kernelVariantAvx2(benchmark::State& state, int variant);

namespace {

const bool kRegistered = [] {
    for (int v = 0; v < (int)std::size(kVariantNames); ++v) {
        benchmark::RegisterBenchmark((std::string(kVariantNames[v]) + "/Sse2").c_str(),
                                     [v](benchmark::State& s) { variants::run<Lane8>(s, v); });
        benchmark::RegisterBenchmark((std::string(kVariantNames[v]) + "/Avx2").c_str(), [v](benchmark::State& s) {
            if (useAvx2())
                kernelVariantAvx2(s, v);
            else
                s.SkipWithError("the AVX2 loops do not run here");
        });
    }
    return true;
}();

}  // namespace
