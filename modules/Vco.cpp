#include "modules/Vco.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "modular/Lane8.h"
#include "modular/ModuleSlot.h"

namespace {

// Shape constants of forms 1-4: y = (min(G - x, max(F - x, x)) - 0.5) * H,
// then s = y - K y^3 limited to -1..1. F 0.5 and G 1.5 make a triangle of
// the warped position x, F 0 and G 2 the ramp x - 0.5.
struct FormShape {
    float f, g, h, k;
};
constexpr FormShape kFormShapes[5] = {
    {0.0f, 0.0f, 0.0f, 0.0f},                    // random steps: shapes unused
    {0.5f, 1.5f, 6.2831802f, 0.14749262f},       // sine: cubic fold of the triangle, peak 0.999
    {0.5f, 1.5f, 4.0f, 0.0f},                    // triangle -1..1
    {0.5f, 1.5f, 100000.0f, 0.0f},               // square: triangle driven into the limit
    {0.0f, 2.0f, -2.0f, 0.0f},                   // falling saw 1 - 2x
};
constexpr int kRandomForm = 0;

constexpr float kMaxWidth = 0.95f;  // at least 5 % of each cycle stays audible
constexpr float kFmDepth = 16.0f;   // linear FM: 1 / 16 at full depth doubles the frequency
constexpr float kMinGuard = 0.001f; // guard width floor near zero frequency under FM
// Bound on phase wraps per frame in form 0, so absurd FM values cannot stall
// the audio thread.
constexpr int kMaxWraps = 64;

inline float limit(float x, float lo, float hi) {
    x = x > lo ? x : lo;  // NaN gives lo
    return x < hi ? x : hi;
}

// Once per block and lane, from frame 0 of the control inputs: pulse width
// and its reciprocal span, and the increment (cycles per sample) or, with FM
// on, the frequency in Hz.
void blockPart(ModuleSlot& slot, VcoState& st, bool fm, float p0, float sr) {
    const float depthPwm = slot.sli[0].get();
    const float manualWidth = slot.sli[1].get();
    const float a1 = slot.depth[0].load(), a2 = slot.depth[1].load(), a3 = slot.depth[2].load();
    const float* pwm = slot.jack[0].firstFrame();
    const float* mod1 = slot.jack[3].firstFrame();
    const float* mod2 = slot.jack[4].firstFrame();
    const float* mod3 = slot.jack[5].firstFrame();
    const Exp2Tables& tables = exp2Tables();
    for (int lane = 0; lane < kLanes; ++lane) {
        float w = limit(depthPwm * pwm[lane] + manualWidth, 0.0f, kMaxWidth);
        st.width[lane] = w;
        st.widthScale[lane] = 1.0f / (1.0f - w);

        float e = fm ? a1 * mod1[lane] + p0 : a2 * mod2[lane] + (a1 * mod1[lane] + p0) + a3 * mod3[lane];
        e = limit(e, 0.0f, 1.0f);  // 8.18 Hz .. 8372 Hz
        float f = kPitchZeroHz * exp2Lookup(tables, 10.0f * e);
        st.freq[lane] = fm ? f : f / sr;

        // A non-finite FM input may have spoilt the phase; restart it rather
        // than carry NaN forever.
        if (!std::isfinite(st.phase[lane])) st.phase[lane] = 0.0f;
    }
}

// What a block of forms 1-4 needs, decided once per block:
//   Fm:      increment and guard width per frame from Mod 2 and Mod 3.
//   Sync:    the sync input is connected. Unconnected, it reads 0 (low) in
//            every frame, so it can restart a lane only at the first frame.
//   Bounded: FM off, every increment in (0, 1) and every phase in [0, 1) at
//            the start: the phase then stays in [0, 1) frame after frame, so
//            the upward wrap never applies, and x stays within 0..20.
//   Cubic:   the sine's K, or not Bounded. For K = 0 with x bounded, y^3 is
//            finite and K y^3 is a zero with the sign of y, so y - K y^3 is
//            exactly y + 0.
template <bool Fm, bool Sync, bool Bounded, bool Cubic>
void shapedForms(ModuleSlot& slot, VcoState& st, const FormShape& shape, float sr, int frames) {
    static_assert(!(Fm && Bounded) && (Cubic || Bounded));
    const Lane8 one = Lane8::broadcast(1.0f), zero = Lane8::zero(), half = Lane8::broadcast(0.5f);
    const Lane8 lo = Lane8::broadcast(-1.0f);
    const Lane8 F = Lane8::broadcast(shape.f), G = Lane8::broadcast(shape.g);
    const Lane8 H = Lane8::broadcast(shape.h), K = Lane8::broadcast(shape.k);
    const Lane8 w = Lane8::load(st.width), scale = Lane8::load(st.widthScale);
    const Lane8 span = one - w;
    const Lane8 freq = Lane8::load(st.freq);

    const Lane8 a2 = Lane8::broadcast(slot.depth[1].load()), a3 = Lane8::broadcast(slot.depth[2].load());
    const Lane8 fmDepth = Lane8::broadcast(kFmDepth), minGuard = Lane8::broadcast(kMinGuard);
    const Lane8 invSr = Lane8::broadcast(1.0f / sr);
    // Whole blocks are read only where this block uses them.
    const float* sync = Sync ? slot.jack[1].data() : nullptr;
    const float* mod2 = Fm ? slot.jack[4].data() : nullptr;
    const float* mod3 = Fm ? slot.jack[5].data() : nullptr;
    float* out = slot.out[0].write();

    Lane8 phase = Lane8::load(st.phase);
    Lane8 syncLow = Lane8::load(st.syncLow);
    Lane8 inc = freq, guard = freq;

    // One frame; Restart: this frame may restart lanes (sync connected, or
    // the first frame of an unconnected one).
    auto frame = [&](int n, auto restart) {
        const int i = n * kLanes;
        if constexpr (Fm) {
            inc = (freq + freq * (a2 * Lane8::load(mod2 + i) + a3 * Lane8::load(mod3 + i)) * fmDepth) * invSr;
            guard = max(abs(inc), minGuard);
        }
        // Wraps: subtracting (or adding) 1 where needed and 0 elsewhere is
        // the same as selecting, since x - 0 = x and the phase is never -0.
        phase = phase + inc;
        phase = phase - (one & (phase >= one));
        if constexpr (!Bounded) phase = phase + (one & (phase < zero));

        // Hard sync: restart where the input has just fallen to 0 or below.
        if constexpr (decltype(restart)::value) {
            const Lane8 low = Sync ? Lane8::load(sync + i) <= zero : Lane8::allTrue();
            phase = andNot(andNot(syncLow, low), phase);
            syncLow = low;
        }

        const Lane8 x = max(phase - w, zero) * scale;
        const Lane8 y = (min(G - x, max(F - x, x)) - half) * H;
        Lane8 s;
        if constexpr (Cubic)
            s = clamp(y - K * (y * y * y), lo, one);
        else
            s = clamp(y + zero, lo, one);

        // Fade to 0 within one phase step of x = 0, 0.5 and 1, where square
        // and saw jump and sync restarts.
        const Lane8 d = min(min(x, one - x), abs(x - half));
        const Lane8 gain = min(span * d, guard) / guard;
        (s * gain).store(out + i);
    };
    using Restart = std::true_type;
    using Plain = std::integral_constant<bool, Sync>;
    frame(0, Restart{});
    for (int n = 1; n < frames; ++n) frame(n, Plain{});
    phase.store(st.phase);
    syncLow.store(st.syncLow);
}

// The variant of shapedForms for this block.
void renderShapedForms(ModuleSlot& slot, VcoState& st, bool fm, const FormShape& shape, float sr, int frames) {
    const bool sync = slot.jack[1].port() != &silentPort();
    if (fm) {
        if (sync)
            shapedForms<true, true, false, true>(slot, st, shape, sr, frames);
        else
            shapedForms<true, false, false, true>(slot, st, shape, sr, frames);
        return;
    }
    const Lane8 one = Lane8::broadcast(1.0f), zero = Lane8::zero();
    const Lane8 inc = Lane8::load(st.freq), phase = Lane8::load(st.phase);
    const bool bounded =
        moveMask((inc > zero) & (inc < one) & (phase >= zero) & (phase < one)) == 0xFF;
    const bool cubic = !bounded || std::bit_cast<std::uint32_t>(shape.k) != 0;
    if (!bounded) {
        if (sync)
            shapedForms<false, true, false, true>(slot, st, shape, sr, frames);
        else
            shapedForms<false, false, false, true>(slot, st, shape, sr, frames);
    } else if (cubic) {
        if (sync)
            shapedForms<false, true, true, true>(slot, st, shape, sr, frames);
        else
            shapedForms<false, false, true, true>(slot, st, shape, sr, frames);
    } else {
        if (sync)
            shapedForms<false, true, true, false>(slot, st, shape, sr, frames);
        else
            shapedForms<false, false, true, false>(slot, st, shape, sr, frames);
    }
}

// Form 0, lane by lane: four random levels per cycle, drawn from the noise
// generator whenever the read index catches up with the write index.
template <bool Fm>
void randomSteps(ModuleSlot& slot, VcoState& st, float sr, int frames) {
    const float a2 = slot.depth[1].load(), a3 = slot.depth[2].load();
    const float invSr = 1.0f / sr;
    const float* mod2 = Fm ? slot.jack[4].data() : nullptr;
    const float* mod3 = Fm ? slot.jack[5].data() : nullptr;
    float* out = slot.out[0].write();
    Noise& noise = slot.time->noise;

    for (int lane = 0; lane < kLanes; ++lane) {
        float phase = st.phase[lane];
        const float w = st.width[lane], scale = st.widthScale[lane], freq = st.freq[lane];
        int read = st.readIndex[lane], write = st.writeIndex[lane];
        float* ring = st.ring[lane];
        float inc = freq;
        for (int n = 0; n < frames; ++n) {
            const int i = n * kLanes + lane;
            if constexpr (Fm) inc = (freq + freq * (a2 * mod2[i] + a3 * mod3[i]) * kFmDepth) * invSr;
            phase = phase + inc;
            int wraps = 0;
            while (phase >= 1.0f && wraps < kMaxWraps) {
                phase -= 1.0f;
                read = (read + 4) & 15;
                if (read == write) {
                    for (int k = 0; k < 4; ++k) ring[write + k] = noise.next();
                    write = (write + 4) & 15;
                }
                ++wraps;
            }
            while (phase < 0.0f && wraps < kMaxWraps) {
                phase += 1.0f;
                read = (read + 12) & 15;  // backwards: replay the levels already drawn
                ++wraps;
            }
            if (!(phase >= 0.0f && phase <= 1.0f)) phase = 0.0f;  // NaN or wrap bound hit

            const float h = phase >= w ? (phase - w) * scale : 0.0f;
            out[i] = limit(ring[((int)(4.0f * h) + read) & 15], -1.0f, 1.0f);
        }
        st.phase[lane] = phase;
        st.readIndex[lane] = read;
        st.writeIndex[lane] = write;
    }
}

}  // namespace

void vcoReadout(ModuleSlot& slot, int, float) {
    VcoState& st = slot.vco;
    readoutPercent(slot.sli[0].text, slot.sli[0].get());
    readoutPercent(slot.sli[1].text, slot.sli[1].get());
    for (int k = 3; k < 6; ++k) readoutPercent(slot.sli[k].text, slot.sli[k].get());

    const int semitones = stepIndex(slot.knb[0].get(), 25) - 12;
    readoutInt(slot.knb[0].text, semitones, true, "");
    const float fine = slot.knb[1].get();
    readoutInt(slot.knb[1].text, (long)(200.0f * (fine - 0.5f)), true, " cent");

    // 0.1 per octave, 1/120 per semitone, fine tune +-1 semitone.
    const int octave = stepIndex(slot.sw[0].get(), 5) - 2;
    st.p0.store(((float)octave * 0.1f + 0.5f) + (float)semitones / 120.0f + (fine - 0.5f) * 0.1f / 6.0f);
    st.fm.store(switchOn(slot.sw[2].get()) ? 1 : 0);

    const int form = stepIndex(slot.sw[1].get(), 5);
    st.form.store(form);
    if (form != kRandomForm) {
        const FormShape& s = kFormShapes[form];
        st.shapeF.store(s.f);
        st.shapeG.store(s.g);
        st.shapeH.store(s.h);
        st.shapeK.store(s.k);
    }
}

void vcoProcess(ModuleSlot& slot, int frames) {
    VcoState& st = slot.vco;
    const float p0 = st.p0.load();
    const bool fm = st.fm.load() != 0;
    const int form = st.form.load();
    const FormShape shape{st.shapeF.load(), st.shapeG.load(), st.shapeH.load(), st.shapeK.load()};
    const float sr = slot.sampleRate();

    blockPart(slot, st, fm, p0, sr);
    if (form == kRandomForm) {
        if (fm)
            randomSteps<true>(slot, st, sr, frames);
        else
            randomSteps<false>(slot, st, sr, frames);
    } else {
        renderShapedForms(slot, st, fm, shape, sr, frames);
    }
}
