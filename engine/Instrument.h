// The instrument: the modular section and the effects section on the
// general engine, bound to their parameters, with the factory bank loaded.
// Format-neutral: a plug-in format carries it through SynthEngine.
#pragma once

#include <cstddef>
#include <memory>

#include "effects/MoEffect.h"
#include "engine/SynthEngine.h"
#include "modular/MoModular.h"

class Instrument final : public SynthEngine {
public:
    // Builds and wires the sections, applies the factory bank, selects
    // program 0 and sets the rate to 44100 Hz.
    Instrument();
    // The same with the controller map given (see SynthEngine).
    explicit Instrument(std::unique_ptr<ControllerMap> controllers);
    ~Instrument() override;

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
