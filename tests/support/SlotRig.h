// A single module slot outside any instance, for testing module types: the
// slot's 25 controls bound to local values, its jacks fed from test ports,
// and the slot processed block by block.
#pragma once

#include <memory>

#include "modular/ModuleSlot.h"
#include "support/Readout.h"

struct SlotRig {
    EngineTime time;
    Atomic<float> values[kSlotParams];
    OutputPort sources[6];  // what jacks 1..6 read when connected with feed()
    PortDirectory ports;    // empty: jack values resolve to silence
    std::unique_ptr<ModuleSlot> slot = std::make_unique<ModuleSlot>();

    explicit SlotRig(int type, int sampleRate = 44100) {
        time.setSampleRate(sampleRate);
        ModuleSlot& s = *slot;
        s.time = &time;
        s.number = 1;
        ParamBinding* all[kSlotParams];
        all[0] = &s.type;
        for (int k = 0; k < 6; ++k) all[kPosSli + k] = &s.sli[k];
        for (int k = 0; k < 8; ++k) all[kPosKnb + k] = &s.knb[k];
        for (int k = 0; k < 4; ++k) all[kPosSw + k] = &s.sw[k];
        for (int k = 0; k < 6; ++k) all[kPosJk + k] = &s.jk[k];
        for (int k = 0; k < kSlotParams; ++k) all[k]->value = &values[k];
        set(kPosType, (float)type / 100.0f);
    }

    ModuleSlot& operator*() { return *slot; }
    ModuleSlot* operator->() { return slot.get(); }

    // Writes control k (0..24 in slot order) and runs the slot's change handling.
    void set(int k, float v) {
        values[k] = v;
        slotParameterChanged(*slot, ports, k, v, k == kPosType);
        // The rig's jacks read the test sources instead of the port directory.
        for (int j = 0; j < 6; ++j)
            if (fed_[j]) slot->jack[j].set(&sources[j]);
    }
    void sli(int n, float v) { set(kPosSli + n - 1, v); }
    void knb(int n, float v) { set(kPosKnb + n - 1, v); }
    void sw(int n, float v) { set(kPosSw + n - 1, v); }

    // Jack n (1..6) reads sources[n - 1] from now on.
    OutputPort& feed(int n) {
        fed_[n - 1] = true;
        slot->jack[n - 1].set(&sources[n - 1]);
        return sources[n - 1];
    }
    // Fills source n with one value in every frame and lane.
    void feedConstant(int n, float v) { feed(n).fillPort(v); }

    void process() {
        clearIfRequested(*slot);
        processSlot(*slot, kBlockFrames);
    }
    const float* out(int k) const { return slot->out[k - 1].data(); }  // k = 1..4
    float out(int k, int frame, int lane) const { return out(k)[frame * kLanes + lane]; }

private:
    bool fed_[6] = {};
};
