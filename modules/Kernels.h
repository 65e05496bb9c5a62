// The sample loops of the VCO, VCF, VCA and the output mixer as plain jobs:
// pointers to the inputs, the output and the per-lane state, and the block's
// values. The loops themselves (VcoKernels.h, VcfKernels.h, VcaKernels.h,
// MixKernels.h) are templates over the lane type, built twice: for SSE2 (every x86-64
// processor) and, in SimdAvx2.cpp, for AVX2, which runs where the processor
// has it. Both builds give the same samples bit for bit.
#pragma once

#include "core/Dsp.h"
#include "core/Simd.h"

// VCO forms 1-4, one block. Arrays of 8 are the lanes, 32-byte aligned.
struct VcoShapedJob {
    const float* sync;  // the Sync input, whole block (read when connected)
    const float* mod2;  // Mod 2 and Mod 3, whole blocks (read with FM on)
    const float* mod3;
    float* out;
    float* phase;    // state, 0..1 of a cycle
    float* syncLow;  // state, lane mask
    const float* width;
    const float* widthScale;
    const float* increment;  // cycles per sample (read with FM off)
    const float* hz;         // the frequency in Hz (read with FM on)
    float a2, a3;            // depths of Mod 2 and Mod 3
    float invSr;             // 1 / sample rate
    float f, g, h, k;        // shape constants
    int frames;
    // Without Bounded, in the AVX2 loops: the wraps as a branch (few wraps
    // expected) or worked out in every frame; either gives the same bits.
    bool branchWraps;
    int* wrapFrames;  // out: frames in which some lane left the cycle
};

// The variant of the frame loop that a block needs (see VcoKernels.h).
struct VcoShapedVariant {
    bool fm, sync, bounded, cubic, warp, fold;
};

// VCO form 0, one block.
struct VcoRandomJob {
    const float* mod2;  // with FM on
    const float* mod3;
    float* out;
    float* phase;
    int* readIndex;
    int* writeIndex;
    float (*ring)[16];
    const float* width;
    const float* widthScale;
    const float* increment;  // with FM off
    const float* hz;         // with FM on
    float a2, a3, invSr;
    Noise* noise;
    int frames;
};

// VCF sample part, one block: the mix of the live Sig inputs and the
// direct form I with the output limit.
struct VcfFilterJob {
    const float* sig[3];  // the connected Sig inputs, in jack order
    float level[3];       // their levels
    int live;             // how many
    float* out;
    const float *b0, *b1, *b2, *a1, *a2;
    float *x1, *x2, *y1, *y2;  // histories, state
    int frames;
};

// VCA sample part, one block: the mix of the live Sig inputs times the
// ramped gain.
struct VcaRampJob {
    const float* sig[3];
    float level[3];
    int live;
    float* out;
    float* gain;        // state: in, the gain at the block start; out, at its end
    const float* step;  // per frame
    bool steady;        // gain + step is gain in every lane: the gain stays
    int frames;
};

// The output mixer, eight frames at a time (MixKernels.h): left and right
// of each frame from the lane sums of the three inputs (lane 0 alone in
// mono mode); a dead input is nullptr and gives +0. frames is a multiple
// of 8.
struct MixJob {
    const float* in[3];
    float gains[6];  // L1 R1 L2 R2 L3 R3
    float* out;      // {left, right} pairs, 32-byte aligned
    int frames;
    bool mono;
};

// The AVX2 builds (SimdAvx2.cpp); call only when useAvx2().
void vcoShapedFormsAvx2(const VcoShapedJob& job, VcoShapedVariant variant);
void vcoRandomStepsAvx2(const VcoRandomJob& job, bool fm);
bool vcfFilterAvx2(const VcfFilterJob& job, bool limit);
void vcaRampAvx2(const VcaRampJob& job);
void mixAvx2(const MixJob& job);
