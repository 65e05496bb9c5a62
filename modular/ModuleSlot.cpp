/*
 * Maps a slot's type code to its process and readout routines through two tables. A parameter
 * write updates jacks, depths and readouts, and may request cleared outputs. The audio thread
 * takes up that request in clearIfRequested.
 */
#include "modular/ModuleSlot.h"

const SlotProcessRoutine kSlotProcess[kNumModuleTypes] = {
    nullptr, vcoProcess, vcfProcess, vcaProcess, adsrProcess, lfoProcess, miscProcess, seqProcess,
};

namespace {

using ReadoutRoutine = void (*)(ModuleSlot&, int, float);
const ReadoutRoutine kReadout[kNumModuleTypes] = {
    nullptr, vcoReadout, vcfReadout, vcaReadout, adsrReadout, lfoReadout, nullptr, seqReadout,
};

}  // namespace

void slotParameterChanged(ModuleSlot& slot, const PortDirectory& ports, int param, float value, bool typeWritten) {
    if (typeWritten) slot.clearOutputs.store(true);
    for (int k = 0; k < 6; ++k) slot.jack[k].set(resolveJack(slot.jk[k].get(), ports));
    for (int k = 0; k < 3; ++k) {
        float v = slot.sli[3 + k].get();
        // The cube keeps the sign and flattens small settings: 0.5 gives 0.125.
        slot.depth[k].store(v * v * v);
    }
    if (ReadoutRoutine r = kReadout[slot.moduleType()]) r(slot, param, value);
}

void clearIfRequested(ModuleSlot& slot) {
    // The plain load spares blocks without a request the atomic exchange, which takes the request.
    if (slot.clearOutputs.load() && slot.clearOutputs.exchange(false))
        for (OutputPort& p : slot.out) p.fillPort(0.0f);
}

void refreshSlot(ModuleSlot& slot) {
    if (ReadoutRoutine r = kReadout[slot.moduleType()]) {
        int typeIndex = slotParam(slot.number, kPosType);
        r(slot, typeIndex, slot.type.get());
    }
}
