// MIDI events of one host block, waiting for the internal block in which they
// come due. Holds 600 events; a longer list from one processEvents call keeps
// its first 600 and drops the rest (counted, so tests and tools can see it).
#pragma once

#include "vst/VstAbi.h"

struct MidiQueue {
    static constexpr int kCapacity = 600;
    vst::VstMidiEvent events[kCapacity];
    int end = 0;   // entries filled
    int read = 0;  // next entry to dispatch
    unsigned dropped = 0;
};
