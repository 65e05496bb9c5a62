/*
 * Two tables indexed by type code connect a slot to its module routines: one for audio blocks, one
 * for values derived from the controls. A parameter write resolves the jacks and depths first,
 * then runs the readout routine. The clear request passes through an atomic flag, which the
 * writing side sets and the audio side consumes.
 */
#include "modular/ModuleSlot.h"

// Each type's routines with the slot's controls, jacks and outputs and the
// type's own working state.
const SlotProcessRoutine kSlotProcess[kNumModuleTypes] = {
    nullptr,
    [](ModuleSlot& s, int n) { vcoProcess(s, s.vco, n); },
    [](ModuleSlot& s, int n) { vcfProcess(s, s.vcf, n); },
    [](ModuleSlot& s, int n) { vcaProcess(s, s.vca, n); },
    [](ModuleSlot& s, int n) { adsrProcess(s, s.adsr, n); },
    [](ModuleSlot& s, int n) { lfoProcess(s, s.lfo, n); },
    [](ModuleSlot& s, int n) { miscProcess(s, s.misc, n); },
    [](ModuleSlot& s, int n) { seqProcess(s, s.seq, n); },
};

namespace {

using ReadoutRoutine = void (*)(ModuleSlot&, int, float);
// Entries follow the order of the ModuleType codes. A null entry means that the type has nothing
// to recompute.
const ReadoutRoutine kReadout[kNumModuleTypes] = {
    nullptr,
    [](ModuleSlot& s, int p, float v) { vcoReadout(s, s.vco, p, v); },
    [](ModuleSlot& s, int p, float v) { vcfReadout(s, s.vcf, p, v); },
    [](ModuleSlot& s, int p, float v) { vcaReadout(s, p, v); },
    [](ModuleSlot& s, int p, float v) { adsrReadout(s, s.adsr, p, v); },
    [](ModuleSlot& s, int p, float v) { lfoReadout(s, s.lfo, p, v); },
    nullptr,
    [](ModuleSlot& s, int p, float v) { seqReadout(s, s.seq, p, v); },
};

}  // namespace

void slotParameterChanged(ModuleSlot& slot, const PortDirectory& ports, int param, float value, bool typeWritten) {
    if (typeWritten) slot.clearOutputs.store(true);
    for (int k = 0; k < 6; ++k) slot.jack[k].set(resolveJack(slot.jk[k].get(), ports));
    for (int k = 0; k < 3; ++k) {
        // Cubing gives fine control near zero: a slider at 0.5 stores a depth of 0.125.
        const float v = slot.value(Control(Sli4 + k));  // the Mod k + 1 slider
        slot.depth[k].store(v * v * v);
    }
    // The routines take the block position of what changed: the type's
    // position stands for everything.
    const int changed = slotOfParam(param) == slot.number ? param % kSlotParams : kPosType;
    if (ReadoutRoutine r = kReadout[slot.moduleType()]) r(slot, changed, value);
}

void clearIfRequested(ModuleSlot& slot) {
    // The plain load skips the costlier exchange when nothing is pending; the exchange takes each
    // request once, before the zeroing.
    if (slot.clearOutputs.load() && slot.clearOutputs.exchange(false))
        for (OutputPort& p : slot.out) p.fillPort(0.0f);
}

void refreshSlot(ModuleSlot& slot) {
    if (ReadoutRoutine r = kReadout[slot.moduleType()]) {
        r(slot, kPosType, slot.type.get());
    }
}
