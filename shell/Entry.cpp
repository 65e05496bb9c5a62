// The library's exported entry point, under the two names hosts look for.
#include "shell/Tessarine.h"

#if defined(_WIN32)
#define TESSARINE_EXPORT extern "C" __declspec(dllexport)
#else
#define TESSARINE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// Host thread that loads the plug-in. Returns null for a host that answers
// version 0, or when the instance cannot be built.
TESSARINE_EXPORT vst::AEffect* VSTPluginMain(vst::HostCallback audioMaster) {
    if (!audioMaster) return nullptr;
    if (audioMaster(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    try {
        auto* instance = new Tessarine(audioMaster);
        return instance->getAeffect();
    } catch (...) {
        return nullptr;
    }
}

#if !defined(_WIN32)
// The older name: the same function exported as "main".
TESSARINE_EXPORT vst::AEffect* vstMainAlias(vst::HostCallback audioMaster) __asm__("main");
vst::AEffect* vstMainAlias(vst::HostCallback audioMaster) { return VSTPluginMain(audioMaster); }
#endif
