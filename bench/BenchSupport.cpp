#include "bench/BenchSupport.h"

#include <cstring>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace bench {

namespace {

// Large blocks (the delay lines) always come from and go back to the
// system, so that the process's resident size shows what an instance
// holds, not what earlier benchmarks left in the heap.
[[maybe_unused]] const bool kFixedMmapThreshold = [] {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
    return true;
}();

}  // namespace

vst::IntPtr hostCallback(vst::AEffect*, vst::Int32 opcode, vst::Int32, vst::IntPtr, void*, float) {
    switch (opcode) {
    case vst::audioMasterVersion:
        return 2400;
    case vst::audioMasterWantMidi:
        return 1;
    default:
        return 0;
    }
}

std::unique_ptr<Tessarine> makeInstance() { return std::make_unique<Tessarine>(&hostCallback); }

void applyPatch(Tessarine& synth, const Patch& patch) {
    for (const PatchEntry& e : patch) {
        const int index = synth.findParameter(e.name);
        if (index < 0 || index >= kNumParams) {
            std::fprintf(stderr, "benchmark patch: no parameter %s\n", e.name);
            std::abort();
        }
        synth.setParameter(index, (float)std::strtod(e.value, nullptr));
    }
}

// Jack codes: slot s output k is (s - 1) * 4 + k, written as code / 100;
// 0.41 is the keyboard CV, 0.42 the keyboard Gate.
const Patch& worstPatch() {
    static const Patch patch = {
        // 1 ADSR on the Gate
        {"M1Type", "0.04"},
        {"M1Knb1", "0.05"},
        {"M1Knb2", "0.5"},
        {"M1Knb3", "0.6"},
        {"M1Knb4", "0.4"},
        {"M1Knb5", "0.2"},
        {"M1Knb6", "0.6"},
        {"M1Knb7", "0.3"},
        {"M1Knb8", "0.5"},
        {"M1Jk1", "0.42"},
        {"M1Jk2", "0.42"},
        // 2 LFO: triangle and rising saw
        {"M2Type", "0.05"},
        {"M2Knb1", "0.6"},
        {"M2Knb2", "0.45"},
        {"M2Sw1", "0.3"},
        {"M2Sw2", "0.9"},
        {"M2Sw3", "0"},
        {"M2Sw4", "0"},
        // 3 VCO sine, PWM and pitch modulation
        {"M3Type", "0.01"},
        {"M3Sli1", "0.5"},
        {"M3Sli2", "0.1"},
        {"M3Sli4", "1"},
        {"M3Sli5", "0.3"},
        {"M3Sli6", "0.2"},
        {"M3Knb1", "0.5"},
        {"M3Knb2", "0.55"},
        {"M3Sw1", "0.5"},
        {"M3Sw2", "0.3"},
        {"M3Jk1", "0.06"},
        {"M3Jk4", "0.41"},
        {"M3Jk5", "0.05"},
        {"M3Jk6", "0.07"},
        // 4 VCO square under FM from slot 3, synced to slot 3
        {"M4Type", "0.01"},
        {"M4Sli1", "0.7"},
        {"M4Sli2", "0.2"},
        {"M4Sli4", "1"},
        {"M4Sli5", "0.8"},
        {"M4Sli6", "0.6"},
        {"M4Knb1", "0.62"},
        {"M4Knb2", "0.5"},
        {"M4Sw1", "0.5"},
        {"M4Sw2", "0.7"},
        {"M4Sw3", "1"},
        {"M4Jk1", "0.06"},
        {"M4Jk2", "0.09"},
        {"M4Jk4", "0.41"},
        {"M4Jk5", "0.09"},
        {"M4Jk6", "0.01"},
        // 5 VCO random steps under FM from slot 4
        {"M5Type", "0.01"},
        {"M5Sli1", "0.3"},
        {"M5Sli2", "0.4"},
        {"M5Sli4", "1"},
        {"M5Sli5", "0.5"},
        {"M5Sli6", "0.4"},
        {"M5Knb1", "0.3"},
        {"M5Knb2", "0.45"},
        {"M5Sw1", "0.5"},
        {"M5Sw2", "0"},
        {"M5Sw3", "1"},
        {"M5Jk1", "0.08"},
        {"M5Jk2", "0.13"},
        {"M5Jk4", "0.41"},
        {"M5Jk5", "0.13"},
        {"M5Jk6", "0.09"},
        // 6 MISC: ring of 3 and 4, noise, S/H of the LFO, inverter of 5
        {"M6Type", "0.06"},
        {"M6Jk1", "0.09"},
        {"M6Jk2", "0.13"},
        {"M6Jk3", "0.08"},
        {"M6Jk4", "0.42"},
        {"M6Jk5", "0.17"},
        // 7 VCF low-pass of 3, 4 and the ring, resonance from the LFO
        {"M7Type", "0.02"},
        {"M7Sli1", "1"},
        {"M7Sli2", "0.7"},
        {"M7Sli3", "0.5"},
        {"M7Sli4", "1"},
        {"M7Sli5", "0.6"},
        {"M7Sli6", "0.5"},
        {"M7Knb1", "0.35"},
        {"M7Knb2", "0.7"},
        {"M7Sw1", "0"},
        {"M7Sw3", "1"},
        {"M7Sw4", "0"},
        {"M7Jk1", "0.09"},
        {"M7Jk2", "0.13"},
        {"M7Jk3", "0.21"},
        {"M7Jk4", "0.41"},
        {"M7Jk5", "0.06"},
        {"M7Jk6", "0.01"},
        // 8 VCF band-pass of 5, noise and the inverter
        {"M8Type", "0.02"},
        {"M8Sli1", "0.8"},
        {"M8Sli2", "0.6"},
        {"M8Sli3", "0.4"},
        {"M8Sli4", "0.9"},
        {"M8Sli5", "0.7"},
        {"M8Sli6", "0.5"},
        {"M8Knb1", "0.4"},
        {"M8Knb2", "0.8"},
        {"M8Sw1", "0.5"},
        {"M8Sw3", "0"},
        {"M8Sw4", "1"},
        {"M8Jk1", "0.17"},
        {"M8Jk2", "0.22"},
        {"M8Jk3", "0.24"},
        {"M8Jk4", "0.41"},
        {"M8Jk5", "0.03"},
        {"M8Jk6", "0.06"},
        // 9 VCA of both filters and the S/H, gain from the envelopes, LFO and SEQ
        {"M9Type", "0.03"},
        {"M9Sli1", "1"},
        {"M9Sli2", "0.8"},
        {"M9Sli3", "0.5"},
        {"M9Sli4", "1"},
        {"M9Sli5", "0.4"},
        {"M9Sli6", "0.6"},
        {"M9Knb1", "0.05"},
        {"M9Sw3", "0"},
        {"M9Sw4", "1"},
        {"M9Jk1", "0.25"},
        {"M9Jk2", "0.29"},
        {"M9Jk3", "0.23"},
        {"M9Jk4", "0.01"},
        {"M9Jk5", "0.06"},
        {"M9Jk6", "0.38"},
        // 10 SEQ, Smooth mode, free running, restarted by the Gate
        {"M10Type", "0.07"},
        {"M10Sli1", "0.4"},
        {"M10Knb1", "0.2"},
        {"M10Knb2", "0.8"},
        {"M10Knb3", "0.4"},
        {"M10Knb4", "0.9"},
        {"M10Knb5", "0.1"},
        {"M10Knb6", "0.6"},
        {"M10Knb7", "0.3"},
        {"M10Knb8", "0.7"},
        {"M10Sw1", "1"},
        {"M10Sw3", "0"},
        {"M10Sw4", "1"},
        {"M10Jk1", "0.42"},
        // mixer, effects, master
        {"OMJk1", "0.33"},
        {"OMJk2", "0.29"},
        {"OMJk3", "0.13"},
        {"OMVol1", "0.7"},
        {"OMVol2", "0.3"},
        {"OMVol3", "0.2"},
        {"OMPan1", "0.5"},
        {"OMPan2", "0.2"},
        {"OMPan3", "0.8"},
        {"DelayTime", "0.6"},
        {"DelayLev", "0.4"},
        {"DelayFdbk", "0.6"},
        {"ChorusLev", "0.5"},
        {"ChorusRate", "0.7"},
        {"MasterVol", "0.6"},
        {"MasterPan", "0.5"},
        {"Mono", "0"},
    };
    return patch;
}

void holdEightNotes(Tessarine& synth) {
    static const int keys[8] = {36, 43, 48, 55, 60, 64, 67, 72};
    vst::VstMidiEvent events[8];
    vst::VstEvent* pointers[8];
    for (int i = 0; i < 8; ++i) {
        std::memset(&events[i], 0, sizeof events[i]);
        events[i].type = vst::kVstMidiType;
        events[i].byteSize = sizeof events[i];
        events[i].midiData[0] = (char)0x90;
        events[i].midiData[1] = (char)keys[i];
        events[i].midiData[2] = (char)(60 + 8 * i);
        pointers[i] = reinterpret_cast<vst::VstEvent*>(&events[i]);
    }
    std::vector<char> storage(sizeof(vst::VstEvents) + sizeof(void*) * 8);
    auto* list = reinterpret_cast<vst::VstEvents*>(storage.data());
    list->numEvents = 8;
    list->reserved = 0;
    for (int i = 0; i < 8; ++i) list->events[i] = pointers[i];
    synth.processEvents(list);
    BlockRenderer(synth).render(8);
}

}  // namespace bench
