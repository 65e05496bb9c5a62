#include "modules/Vco.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "core/Lane8.h"
#include "modules/ModuleIo.h"
#include "modules/VcoKernels.h"

using namespace panel::vco;

namespace {

// Shape constants of forms 1-4: y = (min(G - x, max(F - x, x)) - 0.5) * H,
// then s = y - K y^3 limited to -1..1. F 0.5 and G 1.5 make a triangle of
// the warped position x, F 0 and G 2 the ramp x - 0.5.
struct FormShape {
    float f, g, h, k;
};
constexpr FormShape kFormShapes[5] = {
    {0.0f, 0.0f, 0.0f, 0.0f},               // random steps: shapes unused
    {0.5f, 1.5f, 6.2831802f, 0.14749262f},  // sine: cubic fold of the triangle, peak 0.999
    {0.5f, 1.5f, 4.0f, 0.0f},               // triangle -1..1
    {0.5f, 1.5f, 100000.0f, 0.0f},          // square: triangle driven into the limit
    {0.0f, 2.0f, -2.0f, 0.0f},              // falling saw 1 - 2x
};
constexpr int kRandomForm = 0;

constexpr float kMaxWidth = 0.95f;  // at least 5 % of each cycle stays audible
// Once per block, from frame 0 of the control inputs, for the eight lanes
// at once (each lane the same single-precision steps as one at a time):
// pulse width and its reciprocal span, and the increment (cycles per
// sample) or, with FM on, the frequency in Hz.
void blockPart(ModuleIo& slot, VcoState& st, bool fm, float p0, float sr) {
    const Lane8 zero = Lane8::zero(), one = Lane8(1.0f);
    const Lane8 depthPwm = Lane8(slot.value(kPwmDepth));
    const Lane8 manualWidth = Lane8(slot.value(kWidth));
    const Lane8 a1 = Lane8(slot.modDepth(1)), a2 = Lane8(slot.modDepth(2)), a3 = Lane8(slot.modDepth(3));
    const Lane8 pwm = Lane8::loadu(slot.input(kPwmIn).firstFrame());
    const Lane8 mod1 = Lane8::loadu(slot.input(kMod1).firstFrame());
    const Lane8 mod2 = Lane8::loadu(slot.input(kMod2).firstFrame());
    const Lane8 mod3 = Lane8::loadu(slot.input(kMod3).firstFrame());

    // Limits to lo..hi: max(x, lo) is x > lo ? x : lo (a NaN gives lo),
    // then min(x, hi) is x < hi ? x : hi.
    const Lane8 w = min(max(depthPwm * pwm + manualWidth, zero), Lane8(kMaxWidth));
    w.store(st.width);
    (one / (one - w)).store(st.widthScale);

    const Lane8 pitch = a1 * mod1 + Lane8(p0);
    const Lane8 e = min(max(fm ? pitch : a2 * mod2 + pitch + a3 * mod3, zero), one);  // 8.18 Hz .. 8372 Hz

    // 2^(10 e) from the tables, as exp2Lookup: whole octaves times the
    // interpolated fraction.
    const Exp2Tables& tables = exp2Tables();
    const Lane8 x = Lane8(10.0f) * e;
    const Lane8i i = truncate(x);
    const Lane8 f = (x - toFloat(i)) * Lane8(1024.0f);
    const Lane8i j = truncate(f);
    const Lane8 r = f - toFloat(j);
    alignas(16) int octave[kLanes], step[kLanes];
    i.store(octave);
    j.store(step);
    alignas(16) float lower[kLanes], upper[kLanes], scale[kLanes];
    for (int lane = 0; lane < kLanes; ++lane) {
        lower[lane] = tables.fraction[step[lane]];
        upper[lane] = tables.fraction[step[lane] + 1];
        scale[lane] = tables.integer[octave[lane]];
    }
    const Lane8 fLower = Lane8::load(lower);
    const Lane8 hz = Lane8(kPitchZeroHz) * ((fLower + (Lane8::load(upper) - fLower) * r) * Lane8::load(scale));
    if (fm)
        hz.store(st.hz);
    else
        (hz / Lane8(sr)).store(st.increment);

    // A non-finite FM input may have spoilt the phase; restart it rather
    // than carry NaN forever. x - x is 0 exactly for every finite x.
    const Lane8 phase = Lane8::load(st.phase);
    (phase & ((phase - phase) <= zero)).store(st.phase);
}

// Forms 1-4 for this block: the frame loop's variant, in the AVX2 build
// where it runs.
void renderShapedForms(ModuleIo& slot, VcoState& st, bool fm, const FormShape& shape, float sr, int frames) {
    VcoShapedVariant v{};
    v.fm = fm;
    v.fold = shape.f == 0.5f && shape.h > 0.0f;
    v.sync = slot.input(kSyncIn).port() != &silentPort();
    if (!fm) {
        const Lane8 one = Lane8(1.0f), zero = Lane8::zero();
        const Lane8 inc = Lane8::load(st.increment), phase = Lane8::load(st.phase);
        v.bounded = moveMask((inc > zero) & (inc < one) & (phase >= zero) & (phase < one)) == 0xFF;
        v.cubic = std::bit_cast<std::uint32_t>(shape.k) != 0;
        v.warp = !v.bounded;
        for (int lane = 0; lane < kLanes; ++lane)
            if (std::bit_cast<std::uint32_t>(st.width[lane]) != 0) v.warp = true;
    } else {
        v.cubic = std::bit_cast<std::uint32_t>(shape.k) != 0;
        v.warp = true;
    }
    VcoShapedJob j{};
    // Whole blocks are read only where this block uses them.
    j.sync = v.sync ? slot.input(kSyncIn).data() : nullptr;
    j.mod2 = fm ? slot.input(kMod2).data() : nullptr;
    j.mod3 = fm ? slot.input(kMod3).data() : nullptr;
    j.out = slot.output(kOut).write();
    j.phase = st.phase;
    j.syncLow = st.syncLow;
    j.width = st.width;
    j.widthScale = st.widthScale;
    j.increment = st.increment;
    j.hz = st.hz;
    j.a2 = slot.modDepth(2);
    j.a3 = slot.modDepth(3);
    j.invSr = 1.0f / sr;
    j.f = shape.f;
    j.g = shape.g;
    j.h = shape.h;
    j.k = shape.k;
    j.frames = frames;
    // Wraps as a branch while at most about one frame in ten wraps: beyond
    // that, mispredicted branches cost more than working them out.
    constexpr int kBranchWrapFrames = 12;
    j.branchWraps = st.wrapFrames <= kBranchWrapFrames;
    j.wrapFrames = &st.wrapFrames;
    if (useAvx2())
        vcoShapedFormsAvx2(j, v);
    else
        vco::shapedFormsVariant<Lane8>(j, v);
}

// Form 0 for this block, in the AVX2 build where it runs.
template <bool Fm>
void randomSteps(ModuleIo& slot, VcoState& st, float sr, int frames) {
    VcoRandomJob j{};
    j.mod2 = Fm ? slot.input(kMod2).data() : nullptr;
    j.mod3 = Fm ? slot.input(kMod3).data() : nullptr;
    j.out = slot.output(kOut).write();
    j.phase = st.phase;
    j.readIndex = st.readIndex;
    j.writeIndex = st.writeIndex;
    j.ring = st.ring;
    j.width = st.width;
    j.widthScale = st.widthScale;
    j.increment = st.increment;
    j.hz = st.hz;
    j.a2 = slot.modDepth(2);
    j.a3 = slot.modDepth(3);
    j.invSr = 1.0f / sr;
    j.noise = &slot.time->noise;
    j.frames = frames;
    if (useAvx2())
        vcoRandomStepsAvx2(j, Fm);
    else
        vco::randomSteps<Lane8, Fm>(j);
}

}  // namespace

void vcoReadout(ModuleIo& slot, VcoState& st, int changed, float) {
    writeReadouts(kVcoPanel, slot, changed);

    // 0.1 per octave, 1/120 per semitone, fine tune +-1 semitone.
    const int semitones = stepIndex(slot.value(kPitch), 25) - 12;
    const float fine = slot.value(kFine);
    const int octave = stepIndex(slot.value(kOctave), 5) - 2;
    st.p0.store(((float)octave * 0.1f + 0.5f) + (float)semitones / 120.0f + (fine - 0.5f) * 0.1f / 6.0f);
    st.fm.store(switchOn(slot.value(kFm)) ? 1 : 0);

    st.form.store(stepIndex(slot.value(kForm), 5));
}

void vcoProcess(ModuleIo& slot, VcoState& st, int frames) {
    const float p0 = st.p0.load();
    const bool fm = st.fm.load() != 0;
    const int form = st.form.load();
    const float sr = slot.sampleRate();

    blockPart(slot, st, fm, p0, sr);
    if (form == kRandomForm) {
        if (fm)
            randomSteps<true>(slot, st, sr, frames);
        else
            randomSteps<false>(slot, st, sr, frames);
    } else {
        renderShapedForms(slot, st, fm, kFormShapes[form], sr, frames);
    }
}
