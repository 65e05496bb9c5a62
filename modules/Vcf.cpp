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
    const float* mod1 = slot.jack[3].data();
    const float* mod2 = slot.jack[4].data();
    const float* mod3 = slot.jack[5].data();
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

    const float v1 = slot.sli[0].get(), v2 = slot.sli[1].get(), v3 = slot.sli[2].get();
    const Lane8 l1 = Lane8::broadcast(2.0f * (v1 * v1));  // 0..2
    const Lane8 l2 = Lane8::broadcast(2.0f * (v2 * v2));
    const Lane8 l3 = Lane8::broadcast(2.0f * (v3 * v3));
    const Lane8 b0 = Lane8::load(st.b0), b1 = Lane8::load(st.b1), b2 = Lane8::load(st.b2);
    const Lane8 a1 = Lane8::load(st.a1), a2 = Lane8::load(st.a2);
    const Lane8 lo = Lane8::broadcast(-kOutputLimit), hi = Lane8::broadcast(kOutputLimit);
    const float* sig1 = slot.jack[0].data();
    const float* sig2 = slot.jack[1].data();
    const float* sig3 = slot.jack[2].data();
    float* out = slot.out[0].write();

    Lane8 x1 = Lane8::load(st.x1), x2 = Lane8::load(st.x2);
    Lane8 y1 = Lane8::load(st.y1), y2 = Lane8::load(st.y2);
    for (int n = 0; n < frames; ++n) {
        const int i = n * kLanes;
        const Lane8 x = Lane8::load(sig1 + i) * l1 + Lane8::load(sig2 + i) * l2 + Lane8::load(sig3 + i) * l3;
        Lane8 y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;  // direct form I
        y = clamp(y, lo, hi);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        y.store(out + i);
    }
    x1.store(st.x1);
    x2.store(st.x2);
    y1.store(st.y1);
    y2.store(st.y2);
}
