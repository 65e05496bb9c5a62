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
bool vcoRandomStepsAvx2(const VcoRandomJob&, bool) { return false; }
bool vcfFilterAvx2(const VcfFilterJob&, bool) { return false; }
void vcaRampAvx2(const VcaRampJob&) {}
void mixPolyAvx2(const MixJob&) {}

#else

#pragma GCC target("avx2")
#define TESSARINE_AVX2_TARGET 1

#include "core/Lane8Avx2.h"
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

// Eight frames of one input (a frame is the eight lanes) turned so that
// register k holds lane k of the eight frames, then summed in lane order
// from +0: the additions of the four-frame SSE2 mixer, eight frames at once.
static inline __m256 laneSums8(const float* f) {
    __m256 r0 = _mm256_load_ps(f), r1 = _mm256_load_ps(f + 8), r2 = _mm256_load_ps(f + 16),
           r3 = _mm256_load_ps(f + 24), r4 = _mm256_load_ps(f + 32), r5 = _mm256_load_ps(f + 40),
           r6 = _mm256_load_ps(f + 48), r7 = _mm256_load_ps(f + 56);
    const __m256 a0 = _mm256_unpacklo_ps(r0, r1), a1 = _mm256_unpackhi_ps(r0, r1);
    const __m256 a2 = _mm256_unpacklo_ps(r2, r3), a3 = _mm256_unpackhi_ps(r2, r3);
    const __m256 a4 = _mm256_unpacklo_ps(r4, r5), a5 = _mm256_unpackhi_ps(r4, r5);
    const __m256 a6 = _mm256_unpacklo_ps(r6, r7), a7 = _mm256_unpackhi_ps(r6, r7);
    const __m256 b0 = _mm256_shuffle_ps(a0, a2, 0x44), b1 = _mm256_shuffle_ps(a0, a2, 0xEE);
    const __m256 b2 = _mm256_shuffle_ps(a1, a3, 0x44), b3 = _mm256_shuffle_ps(a1, a3, 0xEE);
    const __m256 b4 = _mm256_shuffle_ps(a4, a6, 0x44), b5 = _mm256_shuffle_ps(a4, a6, 0xEE);
    const __m256 b6 = _mm256_shuffle_ps(a5, a7, 0x44), b7 = _mm256_shuffle_ps(a5, a7, 0xEE);
    // b0: lane 0 of frames 0-3 | lane 4 of frames 0-3; b4: the same of frames 4-7; ...
    const __m256 t0 = _mm256_permute2f128_ps(b0, b4, 0x20), t4 = _mm256_permute2f128_ps(b0, b4, 0x31);
    const __m256 t1 = _mm256_permute2f128_ps(b1, b5, 0x20), t5 = _mm256_permute2f128_ps(b1, b5, 0x31);
    const __m256 t2 = _mm256_permute2f128_ps(b2, b6, 0x20), t6 = _mm256_permute2f128_ps(b2, b6, 0x31);
    const __m256 t3 = _mm256_permute2f128_ps(b3, b7, 0x20), t7 = _mm256_permute2f128_ps(b3, b7, 0x31);
    __m256 sum = _mm256_add_ps(_mm256_setzero_ps(), t0);
    sum = _mm256_add_ps(sum, t1);
    sum = _mm256_add_ps(sum, t2);
    sum = _mm256_add_ps(sum, t3);
    sum = _mm256_add_ps(sum, t4);
    sum = _mm256_add_ps(sum, t5);
    sum = _mm256_add_ps(sum, t6);
    return _mm256_add_ps(sum, t7);
}

void mixPolyAvx2(const MixJob& job) {
    const __m256 l1 = _mm256_set1_ps(job.gains[0]), r1 = _mm256_set1_ps(job.gains[1]);
    const __m256 l2 = _mm256_set1_ps(job.gains[2]), r2 = _mm256_set1_ps(job.gains[3]);
    const __m256 l3 = _mm256_set1_ps(job.gains[4]), r3 = _mm256_set1_ps(job.gains[5]);
    for (int i = 0; i < job.frames; i += 8) {
        __m256 s[3];
        for (int k = 0; k < 3; ++k) s[k] = job.in[k] ? laneSums8(job.in[k] + i * kLanes) : _mm256_setzero_ps();
        const __m256 left =
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(s[0], l1), _mm256_mul_ps(s[1], l2)), _mm256_mul_ps(s[2], l3));
        const __m256 right =
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(s[0], r1), _mm256_mul_ps(s[1], r2)), _mm256_mul_ps(s[2], r3));
        const __m256 lo = _mm256_unpacklo_ps(left, right);  // frames 0 1 | 4 5, as L R pairs
        const __m256 hi = _mm256_unpackhi_ps(left, right);  // frames 2 3 | 6 7
        _mm256_store_ps(job.out + 2 * i, _mm256_permute2f128_ps(lo, hi, 0x20));
        _mm256_store_ps(job.out + 2 * i + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
    }
}

#endif
