// The library's exported LV2 entry point: the plug-in's descriptor and its
// extensions (state, options).
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>

#include <cstring>

#include "lv2/Lv2Instrument.h"

namespace {

// The handle the host passes back is the pointer that instantiate returned, so each callback that
// needs the object gets it through this one cast.
Lv2Instrument* self(LV2_Handle h) { return static_cast<Lv2Instrument*>(h); }

// create returns null when the host offers no usable URID map or when construction throws; LV2
// takes a null handle as a failed instantiation.
LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) {
    return Lv2Instrument::create(rate, features);
}
void connectPort(LV2_Handle h, uint32_t port, void* data) { self(h)->connectPort(port, data); }
void activate(LV2_Handle) {}
void run(LV2_Handle h, uint32_t frames) { self(h)->run(frames); }
void deactivate(LV2_Handle) {}
void cleanup(LV2_Handle h) { delete self(h); }

LV2_State_Status save(LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t,
                      const LV2_Feature* const*) {
    return self(h)->save(store, handle);
}
LV2_State_Status restore(LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t,
                         const LV2_Feature* const*) {
    return self(h)->restore(retrieve, handle);
}
// No option can be read back: the answer is the same whatever is asked, and the host's array is
// left untouched.
uint32_t getOptions(LV2_Handle, LV2_Options_Option*) { return LV2_OPTIONS_ERR_UNKNOWN; }
uint32_t setOptions(LV2_Handle h, const LV2_Options_Option* options) { return self(h)->setOptions(options); }

const LV2_State_Interface kState = {save, restore};
const LV2_Options_Interface kOptions = {getOptions, setOptions};

// The structs have static lifetime, so the host may keep the pointer. Null tells it that the
// extension is not supported.
const void* extensionData(const char* uri) {
    if (!std::strcmp(uri, LV2_STATE__interface)) return &kState;
    if (!std::strcmp(uri, LV2_OPTIONS__interface)) return &kOptions;
    return nullptr;
}

const LV2_Descriptor kDescriptor = {lv2port::kPluginUri, instantiate, connectPort,  activate, run,
                                    deactivate,          cleanup,     extensionData};

}  // namespace

// Host thread that loads the library.
extern "C" __attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    // Hosts count up from index 0 until they get null, so the null for index 1 ends the list after
    // this plug-in.
    return index == 0 ? &kDescriptor : nullptr;
}
