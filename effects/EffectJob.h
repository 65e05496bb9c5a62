// The effects section's frame loop as a plain job (effects/EffectKernel.h),
// built for SSE2 and, in EffectAvx2.cpp, encoded anew for AVX2 processors
// (three-operand instructions); both give the same samples bit for bit.
#pragma once

// The effects section, one block: DC blockers, delay, chorus sweep and taps.
struct EffectJob {
    const float* in;  // {left, right} pairs
    float* out;
    float* line;             // delay lines, pairs, 2^20 of them
    float* ring;             // chorus rings, pairs, 4096 of them
    float dcX1[2], dcY1[2];  // state of the left and right DC blockers
    float sweepX, sweepY;    // state of the sweep oscillator
    int delayWrite, chorusWrite;
    float rate;  // sweep constant b
    int length;  // delay in samples
    float feedback, delayLevel, chorusLevel;
    int frames;
};

// The AVX2 build (EffectAvx2.cpp); call only when useAvx2().
void effectBlockAvx2(EffectJob& job);
