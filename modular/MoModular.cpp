#include "modular/MoModular.h"

#include <cstdio>

#include "core/Lane8.h"
#include "modules/Kernels.h"
#include "modules/MixKernels.h"

MoModular::MoModular(EngineTime& time, const OutputPort& keyboardCv, const OutputPort& keyboardGate) {
    for (int s = 1; s <= kNumSlots; ++s) {
        slots_[s - 1] = std::make_unique<ModuleSlot>();
        ModuleSlot& sl = *slots_[s - 1];
        sl.time = &time;
        sl.number = s;
        for (int k = 0; k < 4; ++k) ports_.ports[(s - 1) * 4 + k + 1] = &sl.out[k];
    }
    ports_.ports[41] = &keyboardCv;
    ports_.ports[42] = &keyboardGate;
}

MoModular::~MoModular() {
    for (auto& s : slots_) s.reset();
}

void MoModular::bindControls(ParamBinder& registry) {
    char name[16];
    for (int s = 1; s <= kNumSlots; ++s) {
        ModuleSlot& sl = slot(s);
        for (int k = 0; k < kSlotParams; ++k) {
            slotParamName(name, (int)sizeof name, s, k);
            registry.bindParameter(name, sl.parameter(k));
        }
    }
    for (int k = 0; k < 3; ++k) {
        std::snprintf(name, sizeof name, "OMJk%d", k + 1);
        registry.bindParameter(name, omJk[k]);
    }
    for (int k = 0; k < 3; ++k) {
        std::snprintf(name, sizeof name, "OMVol%d", k + 1);
        registry.bindParameter(name, omVol[k]);
    }
    for (int k = 0; k < 3; ++k) {
        std::snprintf(name, sizeof name, "OMPan%d", k + 1);
        registry.bindParameter(name, omPan[k]);
    }
    registry.bindParameter("CableDisp", cableDisp);
    registry.bindParameter("Mono", monoSwitch);
}

void MoModular::sampleRateChanged(int) {
    // Envelope and LFO coefficients depend on the rate: recompute them so a
    // rate set after the program was loaded takes effect at once.
    for (auto& s : slots_) refreshSlot(*s);
}

void MoModular::parameterChanged(int index, float value) {
    if (index < 0 || index >= kNumEntries) return;
    const int m = slotOfParam(index);
    if (m == 0) {
        // The readout of the control that changed.
        if (index == kCableDisp) readoutPercent(cableDisp.text, cableDisp.get());
        if (index >= kOMPan1 && index <= kOMPan3)
            readoutPercent(omPan[index - kOMPan1].text, omPan[index - kOMPan1].get());
        if (index >= kOMVol1 && index <= kOMVol3)
            readoutPercent(omVol[index - kOMVol1].text, omVol[index - kOMVol1].get());
        mono_.store(stepIndex(monoSwitch.get(), 2));
        for (int k = 0; k < 3; ++k) {
            const float vol = omVol[k].get(), pan = omPan[k].get();
            gains_[2 * k].store((1.0f - pan) * vol * vol * 2.0f);
            gains_[2 * k + 1].store(pan * vol * vol * 2.0f);
        }
    } else if (m >= 1 && m <= kNumSlots) {
        const bool typeWritten = isModuleTypeParam(index);
        slotParameterChanged(slot(m), ports_, index, value, typeWritten);
        // After the slot's own request (release): the audio thread that
        // sees this flag also sees which slot asked.
        if (typeWritten) clearPending_.raw().store(true, std::memory_order_release);
    }
    for (int k = 0; k < 3; ++k) mixerInputs_[k].set(resolveJack(omJk[k].get(), ports_));
}

void MoModular::process(int frames) {
    // One flag for the ten slots' clear requests, so a block without a type
    // write reads one value instead of ten scattered ones.
    if (clearPending_.load() && clearPending_.raw().exchange(false, std::memory_order_acq_rel))
        for (auto& s : slots_) clearIfRequested(*s);
    // The ten type values are read together first: they live in ten
    // separate registry entries, which the modules' own work tends to push
    // out of the cache, so their loads are better started side by side.
    int types[kNumSlots];
    for (int s = 0; s < kNumSlots; ++s) types[s] = slots_[s]->moduleType();
    for (int s = 0; s < kNumSlots; ++s)
        if (SlotProcessRoutine r = kSlotProcess[types[s]]) r(*slots_[s], frames);

    MixJob job;
    bool live = false;  // an unconnected input sums to exactly +0 in every frame
    for (int k = 0; k < 3; ++k) {
        const OutputPort* port = mixerInputs_[k].port();
        job.in[k] = port != &silentPort() ? port->data() : nullptr;
        live = live || job.in[k];
    }
    float* out = output_.v;
    // Muted, or no input connected: every frame is +0 (0 times a gain of
    // at least 0, summed).
    if (muted_.load() || !live) {
        // Only this routine writes the buffer: once it holds zeros, a
        // further silent block leaves it as it is.
        if (!outputSilent_) {
            for (int i = 0; i < 2 * kBlockFrames; i += kLanes) Lane8::zero().store(out + i);
            outputSilent_ = true;
        }
        return;
    }
    outputSilent_ = false;
    for (int k = 0; k < 6; ++k) job.gains[k] = gains_[k].load();
    job.out = out;
    job.frames = frames;
    job.mono = mono_.load();
    if (useAvx2())
        mixAvx2(job);
    else
        mixer::mixVariant<Lane8>(job);
}
