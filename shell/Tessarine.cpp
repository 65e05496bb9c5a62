/*
 * Builds the plug-in shell around a new Instrument.
 */
#include "shell/Tessarine.h"

#include <memory>

// The base is constructed first, so engine() is callable here.
Tessarine::Tessarine(vst::HostCallback audioMaster)
    : SynthCore(audioMaster, std::make_unique<Instrument>()), instrument_(static_cast<Instrument&>(engine())) {
    setUniqueID(vst::fourCC('4', 'h', 's', '1'));
}
