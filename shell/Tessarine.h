// The VST 2.4 plug-in of the instrument: the general shell carrying the
// format-neutral Instrument, with the plug-in's unique ID.
#pragma once

#include <cstddef>

#include "engine/Instrument.h"
#include "shell/SynthCore.h"

class Tessarine final : public SynthCore {
public:
    explicit Tessarine(vst::HostCallback audioMaster);

    Instrument& instrument() { return instrument_; }
    MoModular& modular() { return instrument_.modular(); }
    MoEffect& effect() { return instrument_.effect(); }
    // True when the factory bank was found in the library and applied.
    bool factoryBankLoaded() const { return instrument_.factoryBankLoaded(); }
    // Applies a VST bank file (fxBank with an opaque chunk). False when the
    // data is no such file.
    bool loadBankFile(const unsigned char* data, std::size_t size) { return instrument_.loadBankFile(data, size); }

private:
    Instrument& instrument_;
};
