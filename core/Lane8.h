// Eight voice lanes as one value: two four-wide SSE2 groups (the baseline of
// every x86-64 build). Module types write their lane arithmetic once over
// this type; one frame of a LaneBuffer is one Lane8.
#pragma once

#include <emmintrin.h>

struct Lane8i;

struct Lane8 {
    __m128 lo, hi;
    using Int = Lane8i;     // eight 32-bit integers, one per lane
    using Flags = __m128;   // lane masks or-ed together (both halves in one)
    // Two registers per value: loops over this type are paced by how many
    // instructions they issue more than by chains of dependent operations.
    static constexpr bool kOneRegister = false;

    Lane8() = default;
    Lane8(__m128 l, __m128 h) : lo(l), hi(h) {}
    static Lane8 broadcast(float x) { return {_mm_set1_ps(x), _mm_set1_ps(x)}; }
    static Lane8 zero() { return {_mm_setzero_ps(), _mm_setzero_ps()}; }
    // A lane mask with every lane true.
    static Lane8 allTrue() {
        const __m128 m = _mm_castsi128_ps(_mm_set1_epi32(-1));
        return {m, m};
    }
    // p must be 16-byte aligned (frames of a LaneBuffer are).
    static Lane8 load(const float* p) { return {_mm_load_ps(p), _mm_load_ps(p + 4)}; }
    static Lane8 loadu(const float* p) { return {_mm_loadu_ps(p), _mm_loadu_ps(p + 4)}; }
    void store(float* p) const {
        _mm_store_ps(p, lo);
        _mm_store_ps(p + 4, hi);
    }
    void storeu(float* p) const {
        _mm_storeu_ps(p, lo);
        _mm_storeu_ps(p + 4, hi);
    }
    // Lane v from base[16 v + index[v]]: one entry of each lane's ring of 16.
    // Built in registers: eight small stores read back as one vector would
    // wait for the stores to reach the cache.
    static Lane8 gather16(const float* base, const int* index) {
        auto four = [&](int v) {
            const __m128 a = _mm_load_ss(base + 16 * v + index[v]);
            const __m128 b = _mm_load_ss(base + 16 * (v + 1) + index[v + 1]);
            const __m128 c = _mm_load_ss(base + 16 * (v + 2) + index[v + 2]);
            const __m128 d = _mm_load_ss(base + 16 * (v + 3) + index[v + 3]);
            return _mm_movelh_ps(_mm_unpacklo_ps(a, b), _mm_unpacklo_ps(c, d));
        };
        return {four(0), four(4)};
    }
    float lane(int v) const {
        alignas(16) float t[8];
        store(t);
        return t[v];
    }
};

inline Lane8 operator+(Lane8 a, Lane8 b) { return {_mm_add_ps(a.lo, b.lo), _mm_add_ps(a.hi, b.hi)}; }
inline Lane8 operator-(Lane8 a, Lane8 b) { return {_mm_sub_ps(a.lo, b.lo), _mm_sub_ps(a.hi, b.hi)}; }
inline Lane8 operator*(Lane8 a, Lane8 b) { return {_mm_mul_ps(a.lo, b.lo), _mm_mul_ps(a.hi, b.hi)}; }
inline Lane8 operator/(Lane8 a, Lane8 b) { return {_mm_div_ps(a.lo, b.lo), _mm_div_ps(a.hi, b.hi)}; }
// Negation as for a float: the sign bit flips (so -(+0) is -0, unlike 0 - x).
inline Lane8 operator-(Lane8 a) {
    const __m128 s = _mm_castsi128_ps(_mm_set1_epi32((int)0x80000000u));
    return {_mm_xor_ps(a.lo, s), _mm_xor_ps(a.hi, s)};
}
inline Lane8& operator+=(Lane8& a, Lane8 b) { return a = a + b; }
inline Lane8& operator-=(Lane8& a, Lane8 b) { return a = a - b; }
inline Lane8& operator*=(Lane8& a, Lane8 b) { return a = a * b; }

// min / max with the ordinary meaning for numbers (x86: the second operand
// is returned when either is NaN).
inline Lane8 min(Lane8 a, Lane8 b) { return {_mm_min_ps(a.lo, b.lo), _mm_min_ps(a.hi, b.hi)}; }
inline Lane8 max(Lane8 a, Lane8 b) { return {_mm_max_ps(a.lo, b.lo), _mm_max_ps(a.hi, b.hi)}; }
inline Lane8 clamp(Lane8 x, Lane8 lo, Lane8 hi) { return min(max(x, lo), hi); }
inline Lane8 abs(Lane8 a) {
    const __m128 m = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    return {_mm_and_ps(a.lo, m), _mm_and_ps(a.hi, m)};
}

// Lane masks: all bits set where the comparison holds.
inline Lane8 operator<(Lane8 a, Lane8 b) { return {_mm_cmplt_ps(a.lo, b.lo), _mm_cmplt_ps(a.hi, b.hi)}; }
inline Lane8 operator<=(Lane8 a, Lane8 b) { return {_mm_cmple_ps(a.lo, b.lo), _mm_cmple_ps(a.hi, b.hi)}; }
inline Lane8 operator>(Lane8 a, Lane8 b) { return {_mm_cmpgt_ps(a.lo, b.lo), _mm_cmpgt_ps(a.hi, b.hi)}; }
inline Lane8 operator>=(Lane8 a, Lane8 b) { return {_mm_cmpge_ps(a.lo, b.lo), _mm_cmpge_ps(a.hi, b.hi)}; }
// !(a <= b): true where a > b or either is NaN.
inline Lane8 notLessEqual(Lane8 a, Lane8 b) { return {_mm_cmpnle_ps(a.lo, b.lo), _mm_cmpnle_ps(a.hi, b.hi)}; }
// !(0 <= a <= 1): true outside the unit interval and for NaN.
inline Lane8 notInUnit(Lane8 a) {
    const __m128 z = _mm_setzero_ps(), o = _mm_set1_ps(1.0f);
    return {_mm_or_ps(_mm_cmpnge_ps(a.lo, z), _mm_cmpnle_ps(a.lo, o)),
            _mm_or_ps(_mm_cmpnge_ps(a.hi, z), _mm_cmpnle_ps(a.hi, o))};
}
inline Lane8 operator&(Lane8 a, Lane8 b) { return {_mm_and_ps(a.lo, b.lo), _mm_and_ps(a.hi, b.hi)}; }
inline Lane8 operator|(Lane8 a, Lane8 b) { return {_mm_or_ps(a.lo, b.lo), _mm_or_ps(a.hi, b.hi)}; }
inline Lane8 andNot(Lane8 mask, Lane8 a) { return {_mm_andnot_ps(mask.lo, a.lo), _mm_andnot_ps(mask.hi, a.hi)}; }
// mask ? a : b, lane by lane.
inline Lane8 select(Lane8 mask, Lane8 a, Lane8 b) { return (mask & a) | andNot(mask, b); }
inline int moveMask(Lane8 m) { return _mm_movemask_ps(m.lo) | (_mm_movemask_ps(m.hi) << 4); }
// Whether any lane of any mask or-ed into a Flags value was set.
inline __m128 noFlags(Lane8) { return _mm_setzero_ps(); }
inline __m128 addFlags(__m128 flags, Lane8 m) { return _mm_or_ps(flags, _mm_or_ps(m.lo, m.hi)); }
inline bool anyFlag(__m128 flags) { return _mm_movemask_ps(flags) != 0; }

// Eight 32-bit integers, one per lane, for per-lane indices and counters.
struct Lane8i {
    __m128i lo, hi;

    static Lane8i broadcast(int x) { return {_mm_set1_epi32(x), _mm_set1_epi32(x)}; }
    static Lane8i load(const int* p) {
        return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4))};
    }
    void store(int* p) const {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4), hi);
    }
};

inline Lane8i operator+(Lane8i a, Lane8i b) { return {_mm_add_epi32(a.lo, b.lo), _mm_add_epi32(a.hi, b.hi)}; }
inline Lane8i operator&(Lane8i a, Lane8i b) { return {_mm_and_si128(a.lo, b.lo), _mm_and_si128(a.hi, b.hi)}; }
// Truncation towards zero, as a C cast (out of range: 0x80000000).
inline Lane8i truncate(Lane8 a) { return {_mm_cvttps_epi32(a.lo), _mm_cvttps_epi32(a.hi)}; }
// Lane masks of integer comparisons, usable with the float masks above.
inline Lane8 operator==(Lane8i a, Lane8i b) {
    return {_mm_castsi128_ps(_mm_cmpeq_epi32(a.lo, b.lo)), _mm_castsi128_ps(_mm_cmpeq_epi32(a.hi, b.hi))};
}
inline Lane8 operator<(Lane8i a, Lane8i b) {
    return {_mm_castsi128_ps(_mm_cmplt_epi32(a.lo, b.lo)), _mm_castsi128_ps(_mm_cmplt_epi32(a.hi, b.hi))};
}
// mask ? a : b, lane by lane.
inline Lane8i select(Lane8 mask, Lane8i a, Lane8i b) {
    const __m128i ml = _mm_castps_si128(mask.lo), mh = _mm_castps_si128(mask.hi);
    return {_mm_or_si128(_mm_and_si128(ml, a.lo), _mm_andnot_si128(ml, b.lo)),
            _mm_or_si128(_mm_and_si128(mh, a.hi), _mm_andnot_si128(mh, b.hi))};
}
// 1 where the mask is set, 0 elsewhere.
inline Lane8i ones(Lane8 mask) {
    const __m128i one = _mm_set1_epi32(1);
    return {_mm_and_si128(_mm_castps_si128(mask.lo), one), _mm_and_si128(_mm_castps_si128(mask.hi), one)};
}

