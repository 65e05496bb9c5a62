#include "modules/Vca.h"

#include <cstdint>
#include <bit>

#include "core/Lane8.h"
#include "modules/ModuleIo.h"
#include "modules/VcaKernels.h"

using namespace panel::vca;

void vcaReadout(ModuleIo& slot, int changed, float) { writeReadouts(kVcaPanel, slot, changed); }

void vcaProcess(ModuleIo& slot, VcaState& st, int frames) {
    // Gain target from frame 0 of the Mod inputs. A Cascade switch that is on
    // makes its input scale the Mod 1 term; off, it adds. The Default Gain
    // offset comes last and is never scaled. Negative totals are held at 0
    // (silence, not phase inversion); the top is bounded so a VCA fed by its
    // own output stays finite.
    const Lane8 a1 = Lane8(slot.modDepth(1));
    const Lane8 a2 = Lane8(slot.modDepth(2));
    const Lane8 a3 = Lane8(slot.modDepth(3));
    const Lane8 offset = Lane8(slot.value(kGain));
    const Lane8 one = Lane8(1.0f);
    const Lane8 term2 = a2 * Lane8::load(slot.input(kMod2).firstFrame());
    const Lane8 term3 = a3 * Lane8::load(slot.input(kMod3).firstFrame());
    Lane8 g = a1 * Lane8::load(slot.input(kMod1).firstFrame());
    g = switchOn(slot.value(kCascade2)) ? g * (one + term2) : g + term2;
    g = switchOn(slot.value(kCascade3)) ? g * (one + term3) : g + term3;
    g = g + offset;
    g = min(max(g, Lane8::zero()), Lane8(kMaxGain));  // also turns NaN into 0
    Lane8 gain = Lane8::load(st.gain);
    const Lane8 step = (g - gain) / Lane8((float)frames);
    step.store(st.step);

    // Only connected Sig inputs are read (see VcaKernels.h).
    const float v[3] = {slot.value(kLevel1), slot.value(kLevel2), slot.value(kLevel3)};
    constexpr Jack kSigs[3] = {kSig1, kSig2, kSig3};
    // Every field is set (no zero-filling of the whole job first).
    VcaRampJob j;
    j.sig[0] = j.sig[1] = j.sig[2] = nullptr;
    j.level[0] = j.level[1] = j.level[2] = 0.0f;
    j.live = 0;
    for (int k = 0; k < 3; ++k) {
        const OutputPort* port = slot.input(kSigs[k]).port();
        if (port == &silentPort()) continue;
        j.sig[j.live] = port->data();
        j.level[j.live] = v[k] * v[k];
        ++j.live;
    }
    j.out = slot.output(kOut).write();
    j.gain = st.gain;
    j.step = st.step;
    // A settled gain (a held note on a sustain level): when one addition of
    // the step leaves every lane's gain bit for bit as it is, all the
    // block's additions do, and the loop skips them.
    j.steady = true;
    for (int lane = 0; lane < kLanes; ++lane) {
        const float next = st.gain[lane] + st.step[lane];
        j.steady = j.steady && std::bit_cast<std::uint32_t>(next) == std::bit_cast<std::uint32_t>(st.gain[lane]);
    }
    j.frames = frames;
    if (useAvx2())
        vcaRampAvx2(j);
    else
        vca::rampVariant<Lane8>(j);
}
