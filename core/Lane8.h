// Eight voice lanes as one value: two four-wide SSE2 groups (the baseline of
// every x86-64 build). Module types write their lane arithmetic once over
// this type; one frame of a LaneBuffer is one Lane8.
#pragma once

#include <emmintrin.h>

struct Lane8i;

struct Lane8 {
    __m128 lo, hi;
    using Int = Lane8i;    // eight 32-bit integers, one per lane
    using Flags = __m128;  // lane masks or-ed together (both halves in one)
    // Two registers per value: loops over this type are paced by how many
    // instructions they issue more than by chains of dependent operations.
    static constexpr bool kOneRegister = false;

    Lane8() = default;
    Lane8(__m128 l, __m128 h) : lo(l), hi(h) {}
    // x in every lane.
    explicit Lane8(float x) : lo(_mm_set1_ps(x)), hi(lo) {}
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
    // Element k from p[8 k]: one lane of eight frames of a LaneBuffer.
    static Lane8 loadStrided8(const float* p) {
        auto four = [](const float* q) {
            const __m128 a = _mm_unpacklo_ps(_mm_load_ss(q), _mm_load_ss(q + 8));
            const __m128 b = _mm_unpacklo_ps(_mm_load_ss(q + 16), _mm_load_ss(q + 24));
            return _mm_movelh_ps(a, b);
        };
        return {four(p), four(p + 32)};
    }
    // Sixteen floats {a0, b0, a1, b1, ...}; p 16-byte aligned.
    static void storeInterleaved(float* p, Lane8 a, Lane8 b) {
        _mm_store_ps(p, _mm_unpacklo_ps(a.lo, b.lo));
        _mm_store_ps(p + 4, _mm_unpackhi_ps(a.lo, b.lo));
        _mm_store_ps(p + 8, _mm_unpacklo_ps(a.hi, b.hi));
        _mm_store_ps(p + 12, _mm_unpackhi_ps(a.hi, b.hi));
    }
    // The even and the odd elements of the sixteen floats a, b (the inverse
    // of storeInterleaved).
    static void deinterleave(Lane8 a, Lane8 b, Lane8& even, Lane8& odd) {
        even = {_mm_shuffle_ps(a.lo, a.hi, _MM_SHUFFLE(2, 0, 2, 0)),
                _mm_shuffle_ps(b.lo, b.hi, _MM_SHUFFLE(2, 0, 2, 0))};
        odd = {_mm_shuffle_ps(a.lo, a.hi, _MM_SHUFFLE(3, 1, 3, 1)),
               _mm_shuffle_ps(b.lo, b.hi, _MM_SHUFFLE(3, 1, 3, 1))};
    }
    // Element f = 0 + p[8 f] + p[8 f + 1] + ... + p[8 f + 7], added in that
    // order: the lane sums of eight frames of a LaneBuffer (p 16-byte
    // aligned). Each group of four frames is turned so that each addition
    // serves all four.
    static Lane8 rowSums8(const float* p) {
        auto four = [](const float* q) {
            __m128 r0 = _mm_load_ps(q), r1 = _mm_load_ps(q + 8);
            __m128 r2 = _mm_load_ps(q + 16), r3 = _mm_load_ps(q + 24);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);  // r0 = element 0 of the four rows, ...
            __m128 sum = _mm_add_ps(_mm_setzero_ps(), r0);
            sum = _mm_add_ps(sum, r1);
            sum = _mm_add_ps(sum, r2);
            sum = _mm_add_ps(sum, r3);
            __m128 h0 = _mm_load_ps(q + 4), h1 = _mm_load_ps(q + 12);
            __m128 h2 = _mm_load_ps(q + 20), h3 = _mm_load_ps(q + 28);
            _MM_TRANSPOSE4_PS(h0, h1, h2, h3);
            sum = _mm_add_ps(sum, h0);
            sum = _mm_add_ps(sum, h1);
            sum = _mm_add_ps(sum, h2);
            return _mm_add_ps(sum, h3);
        };
        return {four(p), four(p + 32)};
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
inline Lane8 operator^(Lane8 a, Lane8 b) { return {_mm_xor_ps(a.lo, b.lo), _mm_xor_ps(a.hi, b.hi)}; }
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

    Lane8i() = default;
    Lane8i(__m128i l, __m128i h) : lo(l), hi(h) {}
    // x in every lane.
    explicit Lane8i(int x) : lo(_mm_set1_epi32(x)), hi(lo) {}
    static Lane8i zero() { return {_mm_setzero_si128(), _mm_setzero_si128()}; }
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
inline Lane8i operator|(Lane8i a, Lane8i b) { return {_mm_or_si128(a.lo, b.lo), _mm_or_si128(a.hi, b.hi)}; }
// Truncation towards zero, as a C cast (out of range: 0x80000000).
inline Lane8i truncate(Lane8 a) { return {_mm_cvttps_epi32(a.lo), _mm_cvttps_epi32(a.hi)}; }
// The nearest float to each integer, as a C cast.
inline Lane8 toFloat(Lane8i a) { return {_mm_cvtepi32_ps(a.lo), _mm_cvtepi32_ps(a.hi)}; }
// The bits of the floats as integers, and back.
inline Lane8i bitsOf(Lane8 a) { return {_mm_castps_si128(a.lo), _mm_castps_si128(a.hi)}; }
inline Lane8 fromBits(Lane8i a) { return {_mm_castsi128_ps(a.lo), _mm_castsi128_ps(a.hi)}; }
// (float)((double)a * k) in each lane: the product formed in double
// precision, rounded once to float.
inline Lane8 mulViaDouble(Lane8 a, double k) {
    const __m128d m = _mm_set1_pd(k);
    auto half = [m](__m128 x) {
        const __m128d low = _mm_mul_pd(_mm_cvtps_pd(x), m);
        const __m128d high = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(x, x)), m);
        return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
    };
    return {half(a.lo), half(a.hi)};
}
// Lane masks of integer comparisons, usable with the float masks above.
inline Lane8 operator==(Lane8i a, Lane8i b) {
    return {_mm_castsi128_ps(_mm_cmpeq_epi32(a.lo, b.lo)), _mm_castsi128_ps(_mm_cmpeq_epi32(a.hi, b.hi))};
}
inline Lane8 operator<(Lane8i a, Lane8i b) {
    return {_mm_castsi128_ps(_mm_cmplt_epi32(a.lo, b.lo)), _mm_castsi128_ps(_mm_cmplt_epi32(a.hi, b.hi))};
}
// Whether every lane of a holds the bits of the same lane of b (+0 and -0
// differ, a NaN equals a NaN of the same bits).
inline bool sameBits(Lane8 a, Lane8 b) { return moveMask(bitsOf(a) == bitsOf(b)) == 0xff; }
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

// One or two frames of a stereo signal in one four-wide group: {left,
// right} of one frame in elements 0 and 1 (2 and 3 unused), or of two
// frames {L n, R n, L n+1, R n+1}. Every operation is the same
// single-precision step for each element.
struct StereoPair {
    __m128 v;

    StereoPair() = default;
    StereoPair(__m128 x) : v(x) {}
    // x in both channels (of both frames).
    explicit StereoPair(float x) : v(_mm_set1_ps(x)) {}
    // One frame (elements 2 and 3 zero).
    StereoPair(float left, float right) : v(_mm_unpacklo_ps(_mm_set_ss(left), _mm_set_ss(right))) {}
    // The first frame's two channels a, the second frame's b: {a, a, b, b}.
    static StereoPair frames(float a, float b) { return _mm_shuffle_ps(inRegister(a), inRegister(b), 0); }
    // One frame {left, right} at p, and back.
    static StereoPair load(const float* p) { return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p))); }
    void store(float* p) const { _mm_store_sd(reinterpret_cast<double*>(p), _mm_castps_pd(v)); }
    // Two frames at p (any alignment), and back.
    static StereoPair load2(const float* p) { return _mm_loadu_ps(p); }
    void store2(float* p) const { _mm_storeu_ps(p, v); }
    // The second of two frames, as one frame.
    StereoPair second() const { return _mm_movehl_ps(v, v); }
    float left() const { return _mm_cvtss_f32(v); }
    float right() const { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, 1)); }

private:
    // x in element 0 of a vector whose other elements are left undefined:
    // no instruction where x already is in a vector register (_mm_set_ss
    // would clear the others).
    static __m128 inRegister(float x) {
#if defined(__clang__)
        // Clang's back end cannot tie a float to a vector operand; the
        // cleared elements are never read.
        return _mm_set_ss(x);
#else
        __m128 r;
        __asm__("" : "=x"(r) : "0"(x));
        return r;
#endif
    }
};

inline StereoPair operator+(StereoPair a, StereoPair b) { return _mm_add_ps(a.v, b.v); }
inline StereoPair operator-(StereoPair a, StereoPair b) { return _mm_sub_ps(a.v, b.v); }
inline StereoPair operator*(StereoPair a, StereoPair b) { return _mm_mul_ps(a.v, b.v); }
// Two frames from two one-frame values.
inline StereoPair join(StereoPair first, StereoPair second) { return _mm_movelh_ps(first.v, second.v); }

// Sixteen bytes of text, for scanning it sixteen characters a step.
struct Bytes16 {
    __m128i v;

    static Bytes16 loadu(const char* p) { return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))}; }
    void storeu(char* p) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    // Bit k set where byte k is c.
    unsigned where(char c) const { return (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c))); }
};
