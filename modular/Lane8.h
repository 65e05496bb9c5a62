// Eight voice lanes as one value: two four-wide SSE2 groups (the baseline of
// every x86-64 build). Module types write their lane arithmetic once over
// this type; one frame of a LaneBuffer is one Lane8.
#pragma once

#include <emmintrin.h>

struct Lane8 {
    __m128 lo, hi;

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
inline Lane8 operator-(Lane8 a) { return Lane8::zero() - a; }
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
inline Lane8 operator&(Lane8 a, Lane8 b) { return {_mm_and_ps(a.lo, b.lo), _mm_and_ps(a.hi, b.hi)}; }
inline Lane8 operator|(Lane8 a, Lane8 b) { return {_mm_or_ps(a.lo, b.lo), _mm_or_ps(a.hi, b.hi)}; }
inline Lane8 andNot(Lane8 mask, Lane8 a) { return {_mm_andnot_ps(mask.lo, a.lo), _mm_andnot_ps(mask.hi, a.hi)}; }
// mask ? a : b, lane by lane.
inline Lane8 select(Lane8 mask, Lane8 a, Lane8 b) { return (mask & a) | andNot(mask, b); }
inline int moveMask(Lane8 m) { return _mm_movemask_ps(m.lo) | (_mm_movemask_ps(m.hi) << 4); }
