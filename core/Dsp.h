// Signal arithmetic shared by several module types: the table-driven base-2
// exponential that turns pitch values into frequencies, the xorshift128 noise
// generator and the DC blocker.
#pragma once

#include <cstdint>

struct Exp2Tables {
    float integer[256];    // 2^i; entries from 128 on are +infinity
    float fraction[1025];  // 2^(j / 1024); entry 1024 = 2 so j + 1 is always readable
};

// Filled once per process on first use, identical contents every time, then
// only read.
const Exp2Tables& exp2Tables();

// 2^x for 0 <= x < 256 (callers keep x in range): two table reads, one
// interpolation and one multiplication, in single precision in this order.
inline float exp2Lookup(const Exp2Tables& t, float x) {
    int i = (int)x;
    float f = (x - (float)i) * 1024.0f;
    int j = (int)f;
    float r = f - (float)j;
    return (t.fraction[j] + (t.fraction[j + 1] - t.fraction[j]) * r) * t.integer[i];
}
inline float exp2Lookup(float x) { return exp2Lookup(exp2Tables(), x); }

// Frequency of MIDI key 0; pitch value p (0.1 per octave) is
// kPitchZeroHz * 2^(10 p) Hz.
constexpr float kPitchZeroHz = 8.17579937f;  // bits 4102d013

// xorshift128 with the published starting state. Each instance owns one, so
// instances never race on it and a render is reproducible.
struct Noise {
    std::uint32_t x = 123456789u, y = 362436069u, z = 521288629u, w = 88675123u;
    std::uint32_t nextWord() {
        std::uint32_t t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        return w;
    }
    // One of 256 evenly spaced levels from -1 to 127/128.
    float next() { return (float)(nextWord() & 0xFFu) / 128.0f - 1.0f; }
};

// One-zero, one-pole high-pass with its corner near 1.6 Hz at 44.1 kHz.
struct DcBlocker {
    float x1 = 0.0f, y1 = 0.0f;
    static constexpr float R = 0.99977326f;  // bits 3f7ff124
    float step(float s) {
        float y = s - x1 + R * y1;
        x1 = s;
        y1 = y;
        return y;
    }
};
