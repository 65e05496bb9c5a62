#include "modular/MoModular.h"

#include <cstdio>

#include "shell/SynthCore.h"

MoModular::MoModular(SynthCore* core) : core_(core) {
    for (int s = 1; s <= kNumSlots; ++s) {
        slots_[s - 1] = std::make_unique<ModuleSlot>();
        ModuleSlot& sl = *slots_[s - 1];
        sl.owner = this;
        sl.core = core;
        sl.time = &core->engineTime();
        sl.number = s;
        for (int k = 0; k < 4; ++k) ports_.ports[(s - 1) * 4 + k + 1] = &sl.out[k];
    }
    ports_.ports[41] = &core->voices().cvPort();
    ports_.ports[42] = &core->voices().gatePort();
    core->moduleList().add(this);
}

MoModular::~MoModular() {
    for (auto& s : slots_) s.reset();
}

void MoModular::bindControls() {
    char name[16];
    for (int s = 1; s <= kNumSlots; ++s) {
        ModuleSlot& sl = slot(s);
        std::snprintf(name, sizeof name, "M%dType", s);
        core_->bindParameter(name, sl.type);
        for (int k = 0; k < 6; ++k) {
            std::snprintf(name, sizeof name, "M%dSli%d", s, k + 1);
            core_->bindParameter(name, sl.sli[k]);
        }
        for (int k = 0; k < 8; ++k) {
            std::snprintf(name, sizeof name, "M%dKnb%d", s, k + 1);
            core_->bindParameter(name, sl.knb[k]);
        }
        for (int k = 0; k < 4; ++k) {
            std::snprintf(name, sizeof name, "M%dSw%d", s, k + 1);
            core_->bindParameter(name, sl.sw[k]);
        }
        for (int k = 0; k < 6; ++k) {
            std::snprintf(name, sizeof name, "M%dJk%d", s, k + 1);
            core_->bindParameter(name, sl.jk[k]);
        }
    }
    for (int k = 0; k < 3; ++k) {
        std::snprintf(name, sizeof name, "OMJk%d", k + 1);
        core_->bindParameter(name, omJk[k]);
    }
    for (int k = 0; k < 3; ++k) {
        std::snprintf(name, sizeof name, "OMVol%d", k + 1);
        core_->bindParameter(name, omVol[k]);
    }
    for (int k = 0; k < 3; ++k) {
        std::snprintf(name, sizeof name, "OMPan%d", k + 1);
        core_->bindParameter(name, omPan[k]);
    }
    core_->bindParameter("CableDisp", cableDisp);
    core_->bindParameter("Mono", monoSwitch);
}

void MoModular::sampleRateChanged(int) {
    // Envelope and LFO coefficients depend on the rate: recompute them so a
    // rate set after the program was loaded takes effect at once.
    for (auto& s : slots_) refreshSlot(*s);
}

void MoModular::parameterChanged(int index, float value) {
    if (index < 0 || index >= kNumEntries) return;
    const ParamRecord& rec = core_->registry()[index];
    const int m = rec.slot;
    if (m == 0) {
        readoutPercent(cableDisp.text, cableDisp.get());
        for (int k = 0; k < 3; ++k) {
            readoutPercent(omPan[k].text, omPan[k].get());
            readoutPercent(omVol[k].text, omVol[k].get());
        }
        mono_.store(stepIndex(monoSwitch.get(), 2));
        for (int k = 0; k < 3; ++k) {
            const float vol = omVol[k].get(), pan = omPan[k].get();
            gains_[2 * k].store((1.0f - pan) * vol * vol * 2.0f);
            gains_[2 * k + 1].store(pan * vol * vol * 2.0f);
        }
    } else if (m >= 1 && m <= kNumSlots) {
        slotParameterChanged(slot(m), ports_, index, value, rec.role == kRoleModuleType);
    }
    for (int k = 0; k < 3; ++k) mixerInputs_[k].set(resolveJack(omJk[k].get(), ports_));
}

void MoModular::process(int frames) {
    for (auto& s : slots_) clearIfRequested(*s);
    for (auto& s : slots_) processSlot(*s, frames);

    const float* a = mixerInputs_[0].data();
    const float* b = mixerInputs_[1].data();
    const float* c = mixerInputs_[2].data();
    float* out = output_.v;
    if (muted_.load()) {
        for (int i = 0; i < 2 * kBlockFrames; ++i) out[i] = 0.0f;
        return;
    }
    const float l1 = gains_[0].load(), r1 = gains_[1].load();
    const float l2 = gains_[2].load(), r2 = gains_[3].load();
    const float l3 = gains_[4].load(), r3 = gains_[5].load();
    if (mono_.load()) {
        for (int i = 0; i < kBlockFrames; ++i) {
            const float av = a[i * kLanes], bv = b[i * kLanes], cv = c[i * kLanes];
            out[2 * i] = av * l1 + bv * l2 + cv * l3;
            out[2 * i + 1] = av * r1 + bv * r2 + cv * r3;
        }
        return;
    }
    for (int i = 0; i < kBlockFrames; ++i) {
        const float* fa = a + i * kLanes;
        const float* fb = b + i * kLanes;
        const float* fc = c + i * kLanes;
        float sa = 0.0f, sb = 0.0f, sc = 0.0f;
        for (int v = 0; v < kLanes; ++v) {
            sa += fa[v];
            sb += fb[v];
            sc += fc[v];
        }
        out[2 * i] = sa * l1 + sb * l2 + sc * l3;
        out[2 * i + 1] = sa * r1 + sb * r2 + sc * r3;
    }
}
