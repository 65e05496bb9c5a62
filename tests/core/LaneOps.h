// Every operation of a lane type L (Lane8 or Lane8Avx2) applied to the same
// inputs, each result written as one row of bits: the SSE2 build
// (LaneTypesTest.cpp) and the AVX2 build (LaneTypesAvx2.cpp) must give the
// same rows. Internal linkage: each build keeps its own copy.
#pragma once

#include <cstdint>
#include <cstring>

namespace {
namespace laneops {

constexpr int kRows = 40;
constexpr int kRow = 16;  // values per row; most operations fill the first 8

struct Inputs {
    alignas(32) float a[64], b[64];  // eight frames of eight lanes each
    alignas(32) float ring[8 * 16];  // eight rings of 16
    alignas(32) int i[8], j[8];
};

struct Rows {
    alignas(32) float v[kRows][kRow];
};

template <class L>
void run(const Inputs& in, Rows& out) {
    using I = typename L::Int;
    std::memset(&out, 0, sizeof out);
    const L a = L::load(in.a), b = L::load(in.b);
    const I i = I::load(in.i), j = I::load(in.j);
    int r = 0;
    auto put = [&](L x) { x.store(out.v[r++]); };
    auto putInt = [&](I x) {
        alignas(32) int t[8];
        x.store(t);
        std::memcpy(out.v[r++], t, sizeof t);
    };
    auto putScalar = [&](float x0, float x1) {
        out.v[r][0] = x0;
        out.v[r++][1] = x1;
    };
    put(a + b);
    put(a - b);
    put(a * b);
    put(a / b);
    put(-a);
    put(min(a, b));
    put(max(a, b));
    put(clamp(a, L(-0.5f), L(0.5f)));
    put(abs(a));
    put(a < b);
    put(a <= b);
    put(a > b);
    put(a >= b);
    put(notLessEqual(a, b));
    put(notInUnit(a));
    put(a & b);
    put(a | b);
    put(a ^ b);
    put(andNot(a < b, a));
    put(select(a < b, a, b));
    put(L(3.25f));
    put(L::zero());
    put(L::allTrue());
    put(L::loadu(in.a + 3));
    put(toFloat(truncate(a * L(1000.0f))));
    put(fromBits(bitsOf(a) | j));
    put(mulViaDouble(a, 6.28318));
    putScalar((float)moveMask(a < b), (float)anyFlag(addFlags(noFlags(a), a < b)));
    putScalar((float)sameBits(a, b), (float)sameBits(a, L::load(in.a)));
    put(L::gather16(in.ring, in.i));
    put(L::loadStrided8(in.a));
    put(L::rowSums8(in.a));
    L::storeInterleaved(out.v[r++], a, b);
    {
        L even, odd;
        L::deinterleave(a, b, even, odd);
        even.store(out.v[r]);
        odd.store(out.v[r++] + 8);
    }
    putInt(i + j);
    putInt((i & j) | I(0x100));
    putInt(select(i < j, i, j) + I::zero());
    putInt(ones(i == j));
    putInt(ones(i < j));
    {
        alignas(32) float t[8];
        L::load(in.b).storeu(t);
        std::memcpy(out.v[r++], t, sizeof t);
    }
}

}  // namespace laneops
}  // namespace
