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
    static Lane8Avx2 broadcast(float x) { return _mm256_set1_ps(x); }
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
};

inline Lane8Avx2 operator+(Lane8Avx2 a, Lane8Avx2 b) { return _mm256_add_ps(a.v, b.v); }
inline Lane8Avx2 operator-(Lane8Avx2 a, Lane8Avx2 b) { return _mm256_sub_ps(a.v, b.v); }
inline Lane8Avx2 operator*(Lane8Avx2 a, Lane8Avx2 b) { return _mm256_mul_ps(a.v, b.v); }
inline Lane8Avx2 operator/(Lane8Avx2 a, Lane8Avx2 b) { return _mm256_div_ps(a.v, b.v); }
inline Lane8Avx2 operator-(Lane8Avx2 a) { return _mm256_xor_ps(a.v, _mm256_castsi256_ps(_mm256_set1_epi32((int)0x80000000u))); }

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
    static Lane8Avx2i broadcast(int x) { return _mm256_set1_epi32(x); }
    static Lane8Avx2i load(const int* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    void store(int* p) const { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
};

inline Lane8Avx2i operator+(Lane8Avx2i a, Lane8Avx2i b) { return _mm256_add_epi32(a.v, b.v); }
inline Lane8Avx2i operator&(Lane8Avx2i a, Lane8Avx2i b) { return _mm256_and_si256(a.v, b.v); }
inline Lane8Avx2i truncate(Lane8Avx2 a) { return _mm256_cvttps_epi32(a.v); }
inline Lane8Avx2 operator==(Lane8Avx2i a, Lane8Avx2i b) { return _mm256_castsi256_ps(_mm256_cmpeq_epi32(a.v, b.v)); }
inline Lane8Avx2 operator<(Lane8Avx2i a, Lane8Avx2i b) { return _mm256_castsi256_ps(_mm256_cmpgt_epi32(b.v, a.v)); }
inline Lane8Avx2i select(Lane8Avx2 mask, Lane8Avx2i a, Lane8Avx2i b) {
    const __m256i m = _mm256_castps_si256(mask.v);
    return _mm256_or_si256(_mm256_and_si256(m, a.v), _mm256_andnot_si256(m, b.v));
}
inline Lane8Avx2i ones(Lane8Avx2 mask) { return _mm256_and_si256(_mm256_castps_si256(mask.v), _mm256_set1_epi32(1)); }
