// One of the ten module slots: its controls, jacks, outputs, modulation
// depths, panel lamps (what its module type reads and writes, ModuleIo) and
// the working state of every module type. A slot is built once with the
// instance and never re-created; changing its type only switches the
// routines that run and clears its outputs.
#pragma once

#include "core/Atomic.h"
#include "core/ParamLayout.h"
#include "core/Parameter.h"
#include "modular/Jacks.h"
#include "modular/ModuleType.h"
#include "modules/Adsr.h"
#include "modules/Lfo.h"
#include "modules/Misc.h"
#include "modules/ModuleIo.h"
#include "modules/Seq.h"
#include "modules/Vca.h"
#include "modules/Vcf.h"
#include "modules/Vco.h"

struct ModuleSlot : ModuleIo {
    int number = 0;  // 1..10

    ParamBinding type;
    ParamBinding jk[6];

    // Set by a write of the type parameter; the audio thread zeroes the four
    // outputs before it runs the next block, so no other thread ever writes
    // a port.
    Atomic<bool> clearOutputs{false};

    VcoState vco;
    VcfState vcf;
    VcaState vca;
    AdsrState adsr;
    LfoState lfo;
    MiscState misc;
    SeqState seq;

    int moduleType() const { return moduleTypeOf(type.get()); }
    // The binding of the slot's parameter at block position k (0..24).
    ParamBinding& parameter(int k) { return k == kPosType ? type : k < kPosJk ? control(k) : jk[k - kPosJk]; }
};

// Thread that writes a parameter of this slot: re-resolves the six jacks,
// refreshes the depths, requests cleared outputs when the type parameter was
// written, and runs the readout routine of the slot's current type.
void slotParameterChanged(ModuleSlot& slot, const PortDirectory& ports, int param, float value, bool typeWritten);

// Audio thread, before any slot of the block runs: zeroes the outputs if a
// type write asked for it, so every reader sees zeros from then on.
void clearIfRequested(ModuleSlot& slot);

// The process routine of each type code (none for EMPTY).
using SlotProcessRoutine = void (*)(ModuleSlot&, int);
extern const SlotProcessRoutine kSlotProcess[kNumModuleTypes];

// Audio thread: runs the process routine of the current type (nothing for
// EMPTY).
inline void processSlot(ModuleSlot& slot, int frames) {
    if (SlotProcessRoutine r = kSlotProcess[slot.moduleType()]) r(slot, frames);
}

// Recomputes the derived values of the current type (after a sample-rate
// change): the readout routine with the type parameter as the change.
void refreshSlot(ModuleSlot& slot);
