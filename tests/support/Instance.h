// In-process instances for tests: a host callback that answers the version
// query, records automation and can report a transport, and a helper that
// builds a Tessarine with it.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "platform/FloatMode.h"

#include "shell/Tessarine.h"

struct TestHost {
    struct Automation {
        int index;
        float value;
    };
    std::vector<Automation> automation;
    // Begin-edit (true) and end-edit (false) of a parameter, in order.
    struct Edit {
        bool begin;
        int index;
    };
    std::vector<Edit> edits;
    // Size-window requests (width, height), and what the host answers them.
    struct Size {
        int width, height;
    };
    std::vector<Size> sizeRequests;
    bool acceptSize = true;
    bool giveTime = false;
    unsigned mxcsrAtGetTime = 0;  // the floating-point mode while the plug-in asked for the time
    vst::VstTimeInfo time{};
    int wantMidiCalls = 0;

    static vst::IntPtr callback(vst::AEffect* e, vst::Int32 opcode, vst::Int32 index, vst::IntPtr value, void* ptr,
                                float opt);
    static TestHost*& current() {
        static thread_local TestHost* h = nullptr;
        return h;
    }
};

inline vst::IntPtr TestHost::callback(vst::AEffect*, vst::Int32 opcode, vst::Int32 index, vst::IntPtr value, void*,
                                      float opt) {
    TestHost* h = current();
    switch (opcode) {
    case vst::audioMasterVersion:
        return 2400;
    case vst::audioMasterAutomate:
        if (h) h->automation.push_back({index, opt});
        return 0;
    case vst::audioMasterBeginEdit:
    case vst::audioMasterEndEdit:
        if (h) h->edits.push_back({opcode == vst::audioMasterBeginEdit, index});
        return 1;
    case vst::audioMasterWantMidi:
        if (h) ++h->wantMidiCalls;
        return 1;
    case vst::audioMasterSizeWindow:
        if (!h) return 0;
        h->sizeRequests.push_back({index, (int)value});
        return h->acceptSize ? 1 : 0;
    case vst::audioMasterGetTime:
        if (h) h->mxcsrAtGetTime = platform::floatControlWord();
        if (h && h->giveTime) return (vst::IntPtr)&h->time;
        return 0;
    default:
        return 0;
    }
}

// A host and an instance bound to it (on the calling thread).
struct TestInstance {
    TestHost host;
    std::unique_ptr<Tessarine> synth;
    TestInstance() {
        TestHost::current() = &host;
        synth = std::make_unique<Tessarine>(&TestHost::callback);
    }
    ~TestInstance() {
        synth.reset();
        TestHost::current() = nullptr;
    }
    Tessarine* operator->() { return synth.get(); }
    Tessarine& operator*() { return *synth; }

    // Renders frames through processReplacing into left/right.
    void render(int frames, std::vector<float>& left, std::vector<float>& right) {
        left.assign((size_t)frames, 0.0f);
        right.assign((size_t)frames, 0.0f);
        float* outs[2] = {left.data(), right.data()};
        synth->processReplacing(nullptr, outs, frames);
    }
    void midi(std::vector<vst::VstMidiEvent> events) {
        std::vector<vst::VstEvent*> ptrs;
        for (auto& e : events) ptrs.push_back(reinterpret_cast<vst::VstEvent*>(&e));
        std::vector<char> storage(sizeof(vst::VstEvents) + sizeof(void*) * ptrs.size());
        auto* list = reinterpret_cast<vst::VstEvents*>(storage.data());
        list->numEvents = (vst::Int32)ptrs.size();
        list->reserved = 0;
        // The list holds numEvents entries, more than its declared two.
        vst::VstEvent** entries = list->events;
        for (size_t i = 0; i < ptrs.size(); ++i) entries[i] = ptrs[i];
        synth->processEvents(list);
    }
};

inline vst::VstMidiEvent midiEvent(int delta, int status, int d1, int d2) {
    vst::VstMidiEvent e{};
    e.type = vst::kVstMidiType;
    e.byteSize = sizeof e;
    e.deltaFrames = delta;
    e.midiData[0] = (char)status;
    e.midiData[1] = (char)d1;
    e.midiData[2] = (char)d2;
    return e;
}
