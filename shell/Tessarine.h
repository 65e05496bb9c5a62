// The instrument: the modular section and the effects section on the
// general shell, bound to their parameters, with the factory bank loaded.
#pragma once

#include <memory>

#include "effects/MoEffect.h"
#include "modular/MoModular.h"
#include "shell/SynthCore.h"

class Tessarine final : public SynthCore {
public:
    explicit Tessarine(vst::HostCallback audioMaster);
    ~Tessarine() override;

    vst::Int32 getChunk(void** data, bool isPreset) override { return SynthCore::getChunk(data, isPreset); }
    vst::Int32 setChunk(void* data, vst::Int32 byteSize, bool isPreset) override {
        return SynthCore::setChunk(data, byteSize, isPreset);
    }

    ModuleSlot* moduleSlot(int s) override { return s >= 1 && s <= kNumSlots ? &modular_->slot(s) : nullptr; }
    MoModular& modular() { return *modular_; }
    MoEffect& effect() { return *effect_; }

    // True when the factory bank was found in the library and applied.
    bool factoryBankLoaded() const { return bankLoaded_; }

    // Applies a VST bank file (fxBank with an opaque chunk). False when the
    // data is no such file.
    bool loadBankFile(const unsigned char* data, std::size_t size);

private:
    std::unique_ptr<MoModular> modular_;
    std::unique_ptr<MoEffect> effect_;
    bool bankLoaded_ = false;
};
