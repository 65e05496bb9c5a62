// The AVX2 builds of the VCO, VCF, VCA and output mixer loops. Every include
// comes before the target switch, so that nothing the rest of the program
// shares is compiled for AVX2; after it, only the kernels (internal linkage)
// and the entry points.
#include "modules/Kernels.h"

#include <cstdint>
#include <type_traits>

#include <emmintrin.h>

#include "core/Dsp.h"
#include "core/Lanes.h"

#if defined(TESSARINE_NO_AVX2)

// Never called: useAvx2() is false.
void vcoShapedFormsAvx2(const VcoShapedJob&, VcoShapedVariant) {}
void vcoRandomStepsAvx2(const VcoRandomJob&, bool) {}
bool vcfFilterAvx2(const VcfFilterJob&, bool) { return false; }
void vcaRampAvx2(const VcaRampJob&) {}
void mixAvx2(const MixJob&) {}

#else

#pragma GCC target("avx2")
#define TESSARINE_AVX2_TARGET 1

#include "core/Lane8Avx2.h"
#include "modules/MixKernels.h"
#include "modules/VcaKernels.h"
#include "modules/VcfKernels.h"
#include "modules/VcoKernels.h"

void vcoShapedFormsAvx2(const VcoShapedJob& job, VcoShapedVariant variant) {
    vco::shapedFormsVariant<Lane8Avx2>(job, variant);
}

void vcoRandomStepsAvx2(const VcoRandomJob& job, bool fm) {
    if (fm)
        vco::randomSteps<Lane8Avx2, true>(job);
    else
        vco::randomSteps<Lane8Avx2, false>(job);
}

bool vcfFilterAvx2(const VcfFilterJob& job, bool limit) { return vcf::filterVariant<Lane8Avx2>(job, limit); }

void vcaRampAvx2(const VcaRampJob& job) { vca::rampVariant<Lane8Avx2>(job); }

void mixAvx2(const MixJob& job) { mixer::mixVariant<Lane8Avx2>(job); }

#endif
