#include "modules/Vcf.h"

#include <cmath>

#include "modular/Lane8.h"
#include "modular/ModuleSlot.h"

namespace {

constexpr float kPitchOffset = 0.3f;   // Freq knob at 0 is pitch 0.3, 65.41 Hz
constexpr float kMaxCutoff = 0.45f;    // cycles per sample (19845 Hz at 44.1 kHz)
constexpr float kSmoothing = 0.3f;     // per block; about 90 % of a jump within 7 blocks
constexpr double kCycleToRadians = 6.28318;  // the filter's own 2 pi, applied in double
// exp2Lookup reads its tables only for 0 <= x < 256 octaves; anything past
// about 11.3 octaves above 8.18 Hz already ends at the cutoff limit.
constexpr float kMaxOctaves = 255.99f;
constexpr float kOutputLimit = 16.0f;

inline float limit(float x, float lo, float hi) {
    x = x > lo ? x : lo;  // NaN gives lo
    return x < hi ? x : hi;
}

// Once per block and lane, from frame 0 of the Mod inputs: cutoff pitch and
// resonance, the smoothed normalised cutoff and the biquad coefficients
// (audio-EQ-cookbook forms; the band-pass peaks at Q / 2).
void coefficients(ModuleSlot& slot, VcfState& st, int mode, float sr) {
    const float p0 = slot.knb[0].get() + kPitchOffset;
    const float r0 = slot.knb[1].get();
    const bool mod2ToReso = switchOn(slot.sw[2].get());
    const bool mod3ToReso = switchOn(slot.sw[3].get());
    const float d1 = slot.depth[0].load(), d2 = slot.depth[1].load(), d3 = slot.depth[2].load();
    const float* mod1 = slot.jack[3].firstFrame();
    const float* mod2 = slot.jack[4].firstFrame();
    const float* mod3 = slot.jack[5].firstFrame();
    const Exp2Tables& tables = exp2Tables();

    for (int lane = 0; lane < kLanes; ++lane) {
        float p = p0 + d1 * mod1[lane];
        if (!mod2ToReso) p = p + d2 * mod2[lane];
        if (!mod3ToReso) p = p + d3 * mod3[lane];
        float r = r0;
        if (mod2ToReso) r = r + d2 * mod2[lane];
        if (mod3ToReso) r = r + d3 * mod3[lane];
        r = limit(r, 0.0f, 1.0f);
        const float q = 10.0f * (r * r) + 0.5f;  // 0.5 .. 10.5

        // Below pitch 0 the cutoff stays at 8.18 Hz; far above, the table
        // argument is capped and the result ends at the 0.45 limit.
        const float pitch = p > 0.0f ? p : 0.0f;
        float octaves = 10.0f * pitch;
        octaves = octaves < kMaxOctaves ? octaves : kMaxOctaves;
        float target = kPitchZeroHz * exp2Lookup(tables, octaves) / sr;
        target = target < kMaxCutoff ? target : kMaxCutoff;

        float s = st.cutoff[lane];
        s = s + (target - s) * kSmoothing;
        st.cutoff[lane] = s;

        const float w0 = (float)((double)s * kCycleToRadians);
        const float c = std::cos(w0);
        const float sn = std::sin(w0);
        const float alpha = sn / (2.0f * q);
        const float norm = 1.0f + alpha;
        float b0, b1, b2;
        if (mode == kVcfHighPass) {
            const float b = (1.0f + c) / 2.0f;
            b0 = b / norm;
            b1 = -(1.0f + c) / norm;
            b2 = b / norm;
        } else if (mode == kVcfBandPass) {
            const float b = alpha * q / 2.0f;
            b0 = b / norm;
            b1 = 0.0f;
            b2 = -b / norm;
        } else {
            const float b = (1.0f - c) / 2.0f;
            b0 = b / norm;
            b1 = (1.0f - c) / norm;
            b2 = b / norm;
        }
        st.b0[lane] = b0;
        st.b1[lane] = b1;
        st.b2[lane] = b2;
        st.a1[lane] = (-2.0f * c) / norm;
        st.a2[lane] = (1.0f - alpha) / norm;
    }
}

}  // namespace

void vcfReadout(ModuleSlot& slot, int, float) {
    for (int k = 0; k < 6; ++k) readoutPercent(slot.sli[k].text, slot.sli[k].get());
    readoutPercent(slot.knb[0].text, slot.knb[0].get());
    readoutPercent(slot.knb[1].text, slot.knb[1].get());

    // Switch position 0 (bottom) is low-pass, 2 (top) high-pass.
    const int mode = 2 - stepIndex(slot.sw[0].get(), 3);
    VcfState& st = slot.vcf;
    if (mode != st.mode.load()) {
        st.mode.store(mode);
        st.clearRequests.fetchAdd(1u);
    }
}

namespace {

// The sample part in two passes over the block, each simple enough for its
// state to stay in registers: first the input mix and the feed-forward half
// f = b0 x + b1 x1 + b2 x2 into a scratch block, then the recursive half
// y = f - a1 y1 - a2 y2 with the limit. The values and the order of every
// operation are those of the direct form I.
//
// Live inputs are the connected Sig jacks, in jack order, with their levels:
// an unconnected input contributes exactly +0 (0 times a level), and a sum
// with +0 terms equals the sum of the other terms plus one +0 at the end.
template <int Live>
void feedForward(VcfState& st, const float* const sig[3], const float level[3], float* f, int frames) {
    const Lane8 b0 = Lane8::load(st.b0), b1 = Lane8::load(st.b1), b2 = Lane8::load(st.b2);
    const Lane8 zero = Lane8::zero();
    const Lane8 l1 = Lane8::broadcast(level[0]), l2 = Lane8::broadcast(level[1]), l3 = Lane8::broadcast(level[2]);
    Lane8 x1 = Lane8::load(st.x1), x2 = Lane8::load(st.x2);
    for (int n = 0; n < frames; ++n) {
        const int i = n * kLanes;
        Lane8 x;
        if constexpr (Live == 0) x = zero;
        if constexpr (Live == 1) x = Lane8::load(sig[0] + i) * l1 + zero;
        if constexpr (Live == 2) x = Lane8::load(sig[0] + i) * l1 + Lane8::load(sig[1] + i) * l2 + zero;
        if constexpr (Live == 3)
            x = Lane8::load(sig[0] + i) * l1 + Lane8::load(sig[1] + i) * l2 + Lane8::load(sig[2] + i) * l3;
        (b0 * x + b1 * x1 + b2 * x2).store(f + i);
        x2 = x1;
        x1 = x;
    }
    x1.store(st.x1);
    x2.store(st.x2);
}

// Limit: apply the output limit -16..16. Without it the pass runs
// speculatively and reports whether any value needed the limit (or was
// NaN): only then do the limited values differ, and the caller runs the
// pass again with it. The output histories are kept only on success.
template <bool Limit>
bool recursive(VcfState& st, const float* f, float* out, int frames) {
    const Lane8 a1 = Lane8::load(st.a1), a2 = Lane8::load(st.a2);
    const Lane8 lo = Lane8::broadcast(-kOutputLimit), hi = Lane8::broadcast(kOutputLimit);
    Lane8 y1 = Lane8::load(st.y1), y2 = Lane8::load(st.y2);
    Lane8 outside = Lane8::zero();
    for (int n = 0; n < frames; ++n) {
        const int i = n * kLanes;
        Lane8 y = Lane8::load(f + i) - a1 * y1 - a2 * y2;
        if constexpr (Limit)
            y = clamp(y, lo, hi);
        else
            outside = outside | notLessEqual(abs(y), hi);  // NaN counts as outside
        y2 = y1;
        y1 = y;
        y.store(out + i);
    }
    if (!Limit && moveMask(outside) != 0) return false;
    y1.store(st.y1);
    y2.store(st.y2);
    return true;
}

}  // namespace

void vcfProcess(ModuleSlot& slot, int frames) {
    VcfState& st = slot.vcf;
    const int mode = st.mode.load();
    const unsigned clears = st.clearRequests.load();
    if (clears != st.clearsDone) {
        // The mode changed: restart every lane from silence.
        for (int lane = 0; lane < kLanes; ++lane) st.x1[lane] = st.x2[lane] = st.y1[lane] = st.y2[lane] = 0.0f;
        st.clearsDone = clears;
    }
    coefficients(slot, st, mode, slot.sampleRate());

    const float v[3] = {slot.sli[0].get(), slot.sli[1].get(), slot.sli[2].get()};
    float* out = slot.out[0].write();
    const float* sig[3];
    float level[3];
    int live = 0;
    for (int k = 0; k < 3; ++k) {
        const OutputPort* port = slot.jack[k].port();
        if (port == &silentPort()) continue;
        sig[live] = port->data();
        level[live] = 2.0f * (v[k] * v[k]);  // 0..2
        ++live;
    }
    for (int k = live; k < 3; ++k) {
        sig[k] = nullptr;
        level[k] = 0.0f;
    }
    alignas(16) float feed[kLaneValues];
    switch (live) {
        case 0: feedForward<0>(st, sig, level, feed, frames); break;
        case 1: feedForward<1>(st, sig, level, feed, frames); break;
        case 2: feedForward<2>(st, sig, level, feed, frames); break;
        default: feedForward<3>(st, sig, level, feed, frames); break;
    }
    // After a block that reached the limit, the next blocks apply it from
    // the start rather than run twice.
    constexpr int kLimitedBlocks = 64;
    if (st.limitedBlocks == 0) {
        if (recursive<false>(st, feed, out, frames)) return;
        st.limitedBlocks = kLimitedBlocks;
    } else {
        --st.limitedBlocks;
    }
    recursive<true>(st, feed, out, frames);
}
