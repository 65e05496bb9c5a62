// The AVX2 builds of the VCO, VCF, VCA and effects loops, and the choice
// between them and the SSE2 builds. Every include comes before the target
// switch, so that nothing the rest of the program shares is compiled for
// AVX2; after it, only the kernels (internal linkage) and the entry points.
#include "modules/Kernels.h"

#include <cstdint>
#include <type_traits>

#include <emmintrin.h>

#include "modular/Dsp.h"
#include "modular/Lanes.h"

#if (defined(_WIN32) && defined(__GNUC__)) || defined(__clang__) || !(defined(__x86_64__) || defined(_M_X64))
// 64-bit Windows GCC does not align the stack to 32 bytes for spilled
// 256-bit registers, and clang does not take GCC's target pragma below, so
// the AVX2 loops are not built there (the SSE2 loops give the same samples).
#define TESSARINE_NO_AVX2 1
#endif

namespace {

// Decided when the library is loaded, so the audio thread only reads it.
bool detectAvx2() {
#if defined(TESSARINE_NO_AVX2)
    return false;
#else
    __builtin_cpu_init();  // static initialisers may run before libgcc's
    return __builtin_cpu_supports("avx2") != 0;
#endif
}

const bool kAvx2 = detectAvx2();

}  // namespace

bool useAvx2() { return kAvx2; }

#if defined(TESSARINE_NO_AVX2)

// Never called: useAvx2() is false.
void vcoShapedFormsAvx2(const VcoShapedJob&, VcoShapedVariant) {}
bool vcoRandomStepsAvx2(const VcoRandomJob&, bool) { return false; }
bool vcfFilterAvx2(const VcfFilterJob&, bool) { return false; }
void vcaRampAvx2(const VcaRampJob&) {}
void effectBlockAvx2(EffectJob&) {}

#else

#pragma GCC target("avx2")
#define TESSARINE_AVX2_TARGET 1

#include "effects/EffectKernel.h"
#include "modular/Lane8Avx2.h"
#include "modules/VcaKernels.h"
#include "modules/VcfKernels.h"
#include "modules/VcoKernels.h"

void vcoShapedFormsAvx2(const VcoShapedJob& job, VcoShapedVariant variant) {
    vco::shapedFormsVariant<Lane8Avx2>(job, variant);
}

bool vcoRandomStepsAvx2(const VcoRandomJob& job, bool fm) {
    return fm ? vco::randomSteps<Lane8Avx2, true>(job) : vco::randomSteps<Lane8Avx2, false>(job);
}

bool vcfFilterAvx2(const VcfFilterJob& job, bool limit) { return vcf::filterVariant<Lane8Avx2>(job, limit); }

void vcaRampAvx2(const VcaRampJob& job) { vca::rampVariant<Lane8Avx2>(job); }

void effectBlockAvx2(EffectJob& job) { fx::effectBlock(job); }

#endif
