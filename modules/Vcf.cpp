#include "modules/Vcf.h"

#include <cmath>
#include <cstdint>
#include <bit>

#include "core/Lane8.h"
#include "core/PortableMath.h"
#include "modules/ModuleIo.h"
#include "modules/VcfKernels.h"

using namespace panel::vcf;

namespace {

// Whether the eight lanes of a hold the bits of the eight floats at b.
bool sameBits(Lane8 a, const float* b) { return sameBits(a, Lane8::load(b)); }

constexpr float kPitchOffset = 0.3f;         // Freq knob at 0 is pitch 0.3, 65.41 Hz
constexpr float kMaxCutoff = 0.45f;          // cycles per sample (19845 Hz at 44.1 kHz)
constexpr float kSmoothing = 0.3f;           // per block; about 90 % of a jump within 7 blocks
constexpr double kCycleToRadians = 6.28318;  // the filter's own 2 pi, applied in double
// exp2Lookup reads its tables only for 0 <= x < 256 octaves; anything past
// about 11.3 octaves above 8.18 Hz already ends at the cutoff limit.
constexpr float kMaxOctaves = 255.99f;

// Once per block and lane, from frame 0 of the Mod inputs: cutoff pitch and
// resonance, the smoothed normalised cutoff and the biquad coefficients
// (audio-EQ-cookbook forms; the band-pass peaks at Q / 2). The eight lanes
// are computed together, except for the table lookup and cosine and sine.
void coefficients(ModuleIo& slot, VcfState& st, int mode, float sr) {
    const Lane8 p0 = Lane8(slot.value(kFreq) + kPitchOffset);
    const Lane8 r0 = Lane8(slot.value(kReso));
    const bool mod2ToReso = switchOn(slot.value(kMod2ToReso));
    const bool mod3ToReso = switchOn(slot.value(kMod3ToReso));
    const Lane8 d1 = Lane8(slot.modDepth(1));
    const Lane8 d2 = Lane8(slot.modDepth(2));
    const Lane8 d3 = Lane8(slot.modDepth(3));
    const Lane8 mod1 = Lane8::load(slot.input(kMod1).firstFrame());
    const Lane8 mod2 = Lane8::load(slot.input(kMod2).firstFrame());
    const Lane8 mod3 = Lane8::load(slot.input(kMod3).firstFrame());
    const Lane8 zero = Lane8::zero(), one = Lane8(1.0f);

    Lane8 p = p0 + d1 * mod1;
    if (!mod2ToReso) p = p + d2 * mod2;
    if (!mod3ToReso) p = p + d3 * mod3;
    Lane8 r = r0;
    if (mod2ToReso) r = r + d2 * mod2;
    if (mod3ToReso) r = r + d3 * mod3;
    r = min(max(r, zero), one);                            // 0..1; NaN gives 0
    const Lane8 q = Lane8(10.0f) * (r * r) + Lane8(0.5f);  // 0.5 .. 10.5

    // Below pitch 0 the cutoff stays at 8.18 Hz; far above, the table
    // argument is capped and the result ends at the 0.45 limit.
    const Lane8 octaves = min(Lane8(10.0f) * max(p, zero), Lane8(kMaxOctaves));
    // The target is a function of these table arguments and the sample
    // rate: with the same bits as last block it is last block's target.
    Lane8 target;
    if (st.targetMade && std::bit_cast<std::uint32_t>(sr) == std::bit_cast<std::uint32_t>(st.srUsed) &&
        sameBits(octaves, st.octavesUsed)) {
        target = Lane8::load(st.targetUsed);
    } else {
        alignas(16) float arg[kLanes], power[kLanes];
        octaves.store(arg);
        const Exp2Tables& tables = exp2Tables();
        for (int lane = 0; lane < kLanes; ++lane) power[lane] = exp2Lookup(tables, arg[lane]);
        target = min(Lane8(kPitchZeroHz) * Lane8::load(power) / Lane8(sr), Lane8(kMaxCutoff));
        octaves.store(st.octavesUsed);
        target.store(st.targetUsed);
        st.srUsed = sr;
        st.targetMade = true;
    }

    Lane8 s = Lane8::load(st.cutoff);
    s = s + (target - s) * Lane8(kSmoothing);
    s.store(st.cutoff);

    // w0 = s * 6.28318 formed in double precision and rounded to float.
    alignas(16) float w0[kLanes], q8[kLanes];
    mulViaDouble(s, kCycleToRadians).store(w0);
    q.store(q8);

    // The coefficients are a function of w0, Q and the mode alone: when all
    // three are the bits they were made from, they stand (a held note with
    // a settled envelope). Otherwise cosine and sine are redone only for the
    // lanes whose w0 bits moved; the others keep theirs, which are what the
    // same call would return.
    const bool made = st.coefficientsMade;
    bool same = made && mode == st.modeUsed;
    for (int lane = 0; lane < kLanes; ++lane) {
        if (!made || std::bit_cast<std::uint32_t>(w0[lane]) != std::bit_cast<std::uint32_t>(st.w0Used[lane])) {
            st.w0Used[lane] = w0[lane];
            st.cosUsed[lane] = portable::cosf(w0[lane]);
            st.sinUsed[lane] = portable::sinf(w0[lane]);
            same = false;
        }
        if (std::bit_cast<std::uint32_t>(q8[lane]) != std::bit_cast<std::uint32_t>(st.qUsed[lane])) same = false;
    }
    if (same) return;
    q.store(st.qUsed);
    st.modeUsed = mode;
    st.coefficientsMade = true;
    const float* const cosine = st.cosUsed;
    const float* const sine = st.sinUsed;
    const Lane8 c = Lane8::load(cosine);
    const Lane8 alpha = Lane8::load(sine) / (Lane8(2.0f) * q);
    const Lane8 norm = one + alpha;
    const Lane8 halfOf = Lane8(2.0f);
    Lane8 b0, b1, b2;
    if (mode == kVcfHighPass) {
        const Lane8 b = (one + c) / halfOf;
        b0 = b / norm;
        b1 = -(one + c) / norm;
        b2 = b / norm;
    } else if (mode == kVcfBandPass) {
        const Lane8 b = alpha * q / halfOf;
        b0 = b / norm;
        b1 = zero;
        b2 = -b / norm;
    } else {
        const Lane8 b = (one - c) / halfOf;
        b0 = b / norm;
        b1 = (one - c) / norm;
        b2 = b / norm;
    }
    b0.store(st.b0);
    b1.store(st.b1);
    b2.store(st.b2);
    (Lane8(-2.0f) * c / norm).store(st.a1);
    ((one - alpha) / norm).store(st.a2);
}

}  // namespace

void vcfReadout(ModuleIo& slot, VcfState& st, int changed, float) {
    writeReadouts(kVcfPanel, slot, changed);

    // Switch position 0 (bottom) is low-pass, 2 (top) high-pass.
    const int mode = 2 - stepIndex(slot.value(kMode), 3);
    if (mode != st.mode.load()) {
        st.mode.store(mode);
        st.clearRequests.fetchAdd(1u);
    }
}

void vcfProcess(ModuleIo& slot, VcfState& st, int frames) {
    const int mode = st.mode.load();
    const unsigned clears = st.clearRequests.load();
    if (clears != st.clearsDone) {
        // The mode changed: restart every lane from silence.
        for (int lane = 0; lane < kLanes; ++lane) st.x1[lane] = st.x2[lane] = st.y1[lane] = st.y2[lane] = 0.0f;
        st.clearsDone = clears;
    }
    coefficients(slot, st, mode, slot.sampleRate());

    const float v[3] = {slot.value(kLevel1), slot.value(kLevel2), slot.value(kLevel3)};
    // Every field is set (no zero-filling of the whole job first).
    VcfFilterJob j;
    j.sig[0] = j.sig[1] = j.sig[2] = nullptr;
    j.level[0] = j.level[1] = j.level[2] = 0.0f;
    j.live = 0;
    j.out = slot.output(kOut).write();
    bool readsOwnOutput = false;
    constexpr Jack kSigs[3] = {kSig1, kSig2, kSig3};
    for (int k = 0; k < 3; ++k) {
        const OutputPort* port = slot.input(kSigs[k]).port();
        if (port == &silentPort()) continue;  // contributes exactly +0
        j.sig[j.live] = port->data();
        j.level[j.live] = 2.0f * (v[k] * v[k]);  // 0..2
        readsOwnOutput = readsOwnOutput || j.sig[j.live] == j.out;
        ++j.live;
    }
    j.b0 = st.b0;
    j.b1 = st.b1;
    j.b2 = st.b2;
    j.a1 = st.a1;
    j.a2 = st.a2;
    j.x1 = st.x1;
    j.x2 = st.x2;
    j.y1 = st.y1;
    j.y2 = st.y2;
    j.frames = frames;
    auto run = [&](bool limit) { return useAvx2() ? vcfFilterAvx2(j, limit) : vcf::filterVariant<Lane8>(j, limit); };

    // Blocks normally run without the limit and again with it only when a
    // value reached it (which needs unchanged inputs: not when the filter
    // reads its own output); after such a block the next ones apply it
    // from the start rather than run twice.
    constexpr int kLimitedBlocks = 64;
    if (!readsOwnOutput && st.limitedBlocks == 0) {
        if (run(false)) return;
        st.limitedBlocks = kLimitedBlocks;
    } else if (st.limitedBlocks > 0) {
        --st.limitedBlocks;
    }
    run(true);
}
