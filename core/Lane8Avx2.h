// Eight voice lanes as one 256-bit AVX2 vector: the same operations as
// Lane8, lane for lane the same single-precision results (no fused
// multiply-add). Only for translation units that select the target with
// `#pragma GCC target("avx2")` after all their other includes and then
// define TESSARINE_AVX2_TARGET; the kernels built on it run only where the
// processor has AVX2.
#pragma once

#ifndef TESSARINE_AVX2_TARGET
#error "Lane8Avx2.h is for translation units compiled for the AVX2 target"
#endif

#include <immintrin.h>

struct Lane8Avx2i;

struct Lane8Avx2 {
    __m256 v;
    using Int = Lane8Avx2i;
    using Flags = __m256;
    // All eight lanes in one register: a loop over this type is often paced
    // by its chain of dependent operations from frame to frame.
    static constexpr bool kOneRegister = true;

    Lane8Avx2() = default;
    Lane8Avx2(__m256 x) : v(x) {}
    explicit Lane8Avx2(float x) : v(_mm256_set1_ps(x)) {}
    static Lane8Avx2 zero() { return _mm256_setzero_ps(); }
    static Lane8Avx2 allTrue() { return _mm256_castsi256_ps(_mm256_set1_epi32(-1)); }
    // p must be 32-byte aligned (frames of a LaneBuffer are).
    static Lane8Avx2 load(const float* p) { return _mm256_load_ps(p); }
    static Lane8Avx2 loadu(const float* p) { return _mm256_loadu_ps(p); }
    void store(float* p) const { _mm256_store_ps(p, v); }
    void storeu(float* p) const { _mm256_storeu_ps(p, v); }
    // Lane v from base[16 v + index[v]]: one entry of each lane's ring of 16
    // (eight loads; the gather instruction is slower on some processors).
    // Built in registers: eight small stores read back as one vector would
    // wait for the stores to reach the cache.
    static Lane8Avx2 gather16(const float* base, const int* index) {
        auto four = [&](int v) {
            const __m128 a = _mm_load_ss(base + 16 * v + index[v]);
            const __m128 b = _mm_load_ss(base + 16 * (v + 1) + index[v + 1]);
            const __m128 c = _mm_load_ss(base + 16 * (v + 2) + index[v + 2]);
            const __m128 d = _mm_load_ss(base + 16 * (v + 3) + index[v + 3]);
            return _mm_movelh_ps(_mm_unpacklo_ps(a, b), _mm_unpacklo_ps(c, d));
        };
        return _mm256_insertf128_ps(_mm256_castps128_ps256(four(0)), four(4), 1);
    }
    // Element k from p[8 k]: one lane of eight frames of a LaneBuffer.
    static Lane8Avx2 loadStrided8(const float* p) {
        auto four = [](const float* q) {
            const __m128 a = _mm_unpacklo_ps(_mm_load_ss(q), _mm_load_ss(q + 8));
            const __m128 b = _mm_unpacklo_ps(_mm_load_ss(q + 16), _mm_load_ss(q + 24));
            return _mm_movelh_ps(a, b);
        };
        return _mm256_insertf128_ps(_mm256_castps128_ps256(four(p)), four(p + 32), 1);
    }
    // Sixteen floats {a0, b0, a1, b1, ...}; p 32-byte aligned.
    static void storeInterleaved(float* p, Lane8Avx2 a, Lane8Avx2 b) {
        const __m256 lo = _mm256_unpacklo_ps(a.v, b.v);  // elements 0 1 | 4 5, as a b pairs
        const __m256 hi = _mm256_unpackhi_ps(a.v, b.v);  // elements 2 3 | 6 7
        _mm256_store_ps(p, _mm256_permute2f128_ps(lo, hi, 0x20));
        _mm256_store_ps(p + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
    }
    // The even and the odd elements of the sixteen floats a, b (the inverse
    // of storeInterleaved).
    static void deinterleave(Lane8Avx2 a, Lane8Avx2 b, Lane8Avx2& even, Lane8Avx2& odd) {
        const __m256 lo = _mm256_permute2f128_ps(a.v, b.v, 0x20), hi = _mm256_permute2f128_ps(a.v, b.v, 0x31);
        even = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
        odd = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
    }
    // Element f = 0 + p[8 f] + p[8 f + 1] + ... + p[8 f + 7], added in that
    // order: the lane sums of eight frames of a LaneBuffer (p 32-byte
    // aligned), turned so that each addition serves all eight.
    static Lane8Avx2 rowSums8(const float* p) {
        const __m256 r0 = _mm256_load_ps(p), r1 = _mm256_load_ps(p + 8), r2 = _mm256_load_ps(p + 16),
                     r3 = _mm256_load_ps(p + 24), r4 = _mm256_load_ps(p + 32), r5 = _mm256_load_ps(p + 40),
                     r6 = _mm256_load_ps(p + 48), r7 = _mm256_load_ps(p + 56);
        const __m256 a0 = _mm256_unpacklo_ps(r0, r1), a1 = _mm256_unpackhi_ps(r0, r1);
        const __m256 a2 = _mm256_unpacklo_ps(r2, r3), a3 = _mm256_unpackhi_ps(r2, r3);
        const __m256 a4 = _mm256_unpacklo_ps(r4, r5), a5 = _mm256_unpackhi_ps(r4, r5);
        const __m256 a6 = _mm256_unpacklo_ps(r6, r7), a7 = _mm256_unpackhi_ps(r6, r7);
        const __m256 b0 = _mm256_shuffle_ps(a0, a2, 0x44), b1 = _mm256_shuffle_ps(a0, a2, 0xEE);
        const __m256 b2 = _mm256_shuffle_ps(a1, a3, 0x44), b3 = _mm256_shuffle_ps(a1, a3, 0xEE);
        const __m256 b4 = _mm256_shuffle_ps(a4, a6, 0x44), b5 = _mm256_shuffle_ps(a4, a6, 0xEE);
        const __m256 b6 = _mm256_shuffle_ps(a5, a7, 0x44), b7 = _mm256_shuffle_ps(a5, a7, 0xEE);
        // b0: element 0 of rows 0-3 | element 4 of rows 0-3; b4: the same of rows 4-7; ...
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
};

inline Lane8Avx2 operator+(Lane8Avx2 a, Lane8Avx2 b) { return _mm256_add_ps(a.v, b.v); }
inline Lane8Avx2 operator-(Lane8Avx2 a, Lane8Avx2 b) { return _mm256_sub_ps(a.v, b.v); }
inline Lane8Avx2 operator*(Lane8Avx2 a, Lane8Avx2 b) { return _mm256_mul_ps(a.v, b.v); }
inline Lane8Avx2 operator/(Lane8Avx2 a, Lane8Avx2 b) { return _mm256_div_ps(a.v, b.v); }
inline Lane8Avx2 operator-(Lane8Avx2 a) {
    return _mm256_xor_ps(a.v, _mm256_castsi256_ps(_mm256_set1_epi32((int)0x80000000u)));
}

inline Lane8Avx2 min(Lane8Avx2 a, Lane8Avx2 b) { return _mm256_min_ps(a.v, b.v); }
inline Lane8Avx2 max(Lane8Avx2 a, Lane8Avx2 b) { return _mm256_max_ps(a.v, b.v); }
inline Lane8Avx2 clamp(Lane8Avx2 x, Lane8Avx2 lo, Lane8Avx2 hi) { return min(max(x, lo), hi); }
inline Lane8Avx2 abs(Lane8Avx2 a) { return _mm256_and_ps(a.v, _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff))); }

inline Lane8Avx2 operator<(Lane8Avx2 a, Lane8Avx2 b) { return _mm256_cmp_ps(a.v, b.v, _CMP_LT_OS); }
inline Lane8Avx2 operator<=(Lane8Avx2 a, Lane8Avx2 b) { return _mm256_cmp_ps(a.v, b.v, _CMP_LE_OS); }
inline Lane8Avx2 operator>(Lane8Avx2 a, Lane8Avx2 b) { return _mm256_cmp_ps(a.v, b.v, _CMP_GT_OS); }
inline Lane8Avx2 operator>=(Lane8Avx2 a, Lane8Avx2 b) { return _mm256_cmp_ps(a.v, b.v, _CMP_GE_OS); }
inline Lane8Avx2 notLessEqual(Lane8Avx2 a, Lane8Avx2 b) { return _mm256_cmp_ps(a.v, b.v, _CMP_NLE_US); }
inline Lane8Avx2 notInUnit(Lane8Avx2 a) {
    return _mm256_or_ps(_mm256_cmp_ps(a.v, _mm256_setzero_ps(), _CMP_NGE_US),
                        _mm256_cmp_ps(a.v, _mm256_set1_ps(1.0f), _CMP_NLE_US));
}
inline Lane8Avx2 operator&(Lane8Avx2 a, Lane8Avx2 b) { return _mm256_and_ps(a.v, b.v); }
inline Lane8Avx2 operator^(Lane8Avx2 a, Lane8Avx2 b) { return _mm256_xor_ps(a.v, b.v); }
inline Lane8Avx2 operator|(Lane8Avx2 a, Lane8Avx2 b) { return _mm256_or_ps(a.v, b.v); }
inline Lane8Avx2 andNot(Lane8Avx2 mask, Lane8Avx2 a) { return _mm256_andnot_ps(mask.v, a.v); }
inline Lane8Avx2 select(Lane8Avx2 mask, Lane8Avx2 a, Lane8Avx2 b) { return (mask & a) | andNot(mask, b); }
inline int moveMask(Lane8Avx2 m) { return _mm256_movemask_ps(m.v); }
inline __m256 noFlags(Lane8Avx2) { return _mm256_setzero_ps(); }
inline __m256 addFlags(__m256 flags, Lane8Avx2 m) { return _mm256_or_ps(flags, m.v); }
inline bool anyFlag(__m256 flags) { return _mm256_movemask_ps(flags) != 0; }

struct Lane8Avx2i {
    __m256i v;
    Lane8Avx2i() = default;
    Lane8Avx2i(__m256i x) : v(x) {}
    explicit Lane8Avx2i(int x) : v(_mm256_set1_epi32(x)) {}
    static Lane8Avx2i zero() { return _mm256_setzero_si256(); }
    static Lane8Avx2i load(const int* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    void store(int* p) const { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
};

inline Lane8Avx2i operator+(Lane8Avx2i a, Lane8Avx2i b) { return _mm256_add_epi32(a.v, b.v); }
inline Lane8Avx2i operator&(Lane8Avx2i a, Lane8Avx2i b) { return _mm256_and_si256(a.v, b.v); }
inline Lane8Avx2i operator|(Lane8Avx2i a, Lane8Avx2i b) { return _mm256_or_si256(a.v, b.v); }
inline Lane8Avx2i truncate(Lane8Avx2 a) { return _mm256_cvttps_epi32(a.v); }
inline Lane8Avx2 toFloat(Lane8Avx2i a) { return _mm256_cvtepi32_ps(a.v); }
inline Lane8Avx2i bitsOf(Lane8Avx2 a) { return _mm256_castps_si256(a.v); }
inline Lane8Avx2 fromBits(Lane8Avx2i a) { return _mm256_castsi256_ps(a.v); }
inline Lane8Avx2 mulViaDouble(Lane8Avx2 a, double k) {
    const __m256d m = _mm256_set1_pd(k);
    const __m128 low = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(a.v)), m));
    const __m128 high = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(a.v, 1)), m));
    return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
}
inline Lane8Avx2 operator==(Lane8Avx2i a, Lane8Avx2i b) { return _mm256_castsi256_ps(_mm256_cmpeq_epi32(a.v, b.v)); }
inline Lane8Avx2 operator<(Lane8Avx2i a, Lane8Avx2i b) { return _mm256_castsi256_ps(_mm256_cmpgt_epi32(b.v, a.v)); }
inline bool sameBits(Lane8Avx2 a, Lane8Avx2 b) { return moveMask(bitsOf(a) == bitsOf(b)) == 0xff; }
inline Lane8Avx2i select(Lane8Avx2 mask, Lane8Avx2i a, Lane8Avx2i b) {
    const __m256i m = _mm256_castps_si256(mask.v);
    return _mm256_or_si256(_mm256_and_si256(m, a.v), _mm256_andnot_si256(m, b.v));
}
inline Lane8Avx2i ones(Lane8Avx2 mask) { return _mm256_and_si256(_mm256_castps_si256(mask.v), _mm256_set1_epi32(1)); }
