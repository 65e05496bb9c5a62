// The modular section: ten module slots run in order, then the output mixer
// (three inputs with volume and pan) that turns the eight lanes into stereo.
#pragma once

#include <memory>

#include "modular/ModuleList.h"
#include "modular/ModuleSlot.h"

class MoModular final : public Module {
public:
    // Builds the ten slots; their jacks may read the keyboard ports besides
    // the slots' outputs, and their module types the instance's time.
    MoModular(EngineTime& time, const OutputPort& keyboardCv, const OutputPort& keyboardGate);
    ~MoModular();

    int attach() override { return 0; }
    void sampleRateChanged(int rate) override;
    void programChanged(int) override {}
    void parameterChanged(int index, float value) override;
    void process(int frames) override;
    void setMuted(int flag) override { muted_.store(flag ? 1 : 0); }

    // Binds every control by name (instance set-up, after the registry exists).
    void bindControls(ParamBinder& registry);

    ModuleSlot& slot(int s) { return *slots_[s - 1]; }  // 1..10
    const StereoBuffer& output() const { return output_; }
    const PortDirectory& ports() const { return ports_; }
    bool mono() const { return mono_.load() != 0; }
    bool muted() const { return muted_.load() != 0; }
    float mixerGain(int k) const { return gains_[k].load(); }  // L1 R1 L2 R2 L3 R3

    ParamBinding omJk[3];
    ParamBinding omVol[3];
    ParamBinding omPan[3];
    ParamBinding cableDisp;
    ParamBinding monoSwitch;

private:
    Atomic<int> mono_{0};
    Atomic<int> muted_{0};
    Atomic<float> gains_[6];
    StereoBuffer output_;
    bool outputSilent_ = true;          // audio thread: output_ holds +0 in every frame
    Atomic<bool> clearPending_{false};  // some slot has asked for cleared outputs
    JackInput mixerInputs_[3];
    PortDirectory ports_;
    std::unique_ptr<ModuleSlot> slots_[kNumSlots];
};
