// Shared parts of the fuzz targets and of the tests that replay their corpora:
// a host callback that may be entered from any thread and never allocates,
// long-lived instances that are put back into their factory state before each
// input, and the checks that every input must pass. Header-only, so that the
// test suite can run the same harnesses without linking the fuzz build.
//
// Threads: everything here runs on the one thread that drives the fuzz input
// (it plays host, user-interface and audio thread in turn), except the host
// callback, which the instance may call from any thread.
#pragma once

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "shell/Tessarine.h"

namespace fuzzing {

// ---- the host side ----

struct HostState {
    std::atomic<long> automations{0};
    std::atomic<bool> giveTime{false};
    vst::VstTimeInfo time{};  // written only while no audio runs
};

inline HostState& hostState() {
    static HostState state;
    return state;
}

// Any thread: answers the version query, counts automation, reports the
// transport when asked to. No allocation, no lock.
inline vst::IntPtr hostCallback(vst::AEffect*, vst::Int32 opcode, vst::Int32, vst::IntPtr, void*, float) {
    HostState& h = hostState();
    switch (opcode) {
    case vst::audioMasterVersion:
        return 2400;
    case vst::audioMasterAutomate:
        h.automations.fetch_add(1, std::memory_order_relaxed);
        return 0;
    case vst::audioMasterWantMidi:
        return 1;
    case vst::audioMasterGetTime:
        return h.giveTime.load(std::memory_order_relaxed) ? (vst::IntPtr)&h.time : 0;
    default:
        return 0;
    }
}

inline std::unique_ptr<Tessarine> makeInstance() { return std::make_unique<Tessarine>(&hostCallback); }

// ---- factory state ----

// The 128 programs as a freshly built instance holds them.
struct ProgramSnapshot {
    float values[SynthCore::kNumPrograms][kNumParams];
    char names[SynthCore::kNumPrograms][28];

    void take(Tessarine& t) {
        for (int p = 0; p < SynthCore::kNumPrograms; ++p) {
            Program& prg = t.program(p);
            for (int i = 0; i < kNumParams; ++i) values[p][i] = prg.values[i].load();
            prg.name.get(names[p], sizeof names[p]);
        }
    }
    // Same bit patterns and names as the snapshot.
    bool same(Tessarine& t, int p) const {
        Program& prg = t.program(p);
        for (int i = 0; i < kNumParams; ++i)
            if (std::bit_cast<std::uint32_t>(prg.values[i].load()) != std::bit_cast<std::uint32_t>(values[p][i]))
                return false;
        char name[28];
        prg.name.get(name, sizeof name);
        return std::strcmp(name, names[p]) == 0;
    }
};

inline const ProgramSnapshot& factoryPrograms() {
    static const ProgramSnapshot* snapshot = [] {
        auto* s = new ProgramSnapshot;
        std::unique_ptr<Tessarine> t = makeInstance();
        s->take(*t);
        return s;
    }();
    return *snapshot;
}

// ---- checks ----

inline std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
inline std::string format(const char* fmt, ...) {
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

// Every registry value, the screen entry included, lies within 0..1.
inline std::string checkParameters(Tessarine& t) {
    for (int i = 0; i <= kScreenEntry; ++i) {
        float v = t.getParameter(i);
        if (!(v >= 0.0f && v <= 1.0f)) return format("parameter %d holds %g after the input", i, (double)v);
    }
    return {};
}

// Every sample finite and within -1..1. The master stage's soft clipper
// limits every finite input and passes a NaN, but turns an infinity into
// +-1: checkSignals looks at the effects' output before it.
inline std::string checkOutput(const float* left, const float* right, int frames) {
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < 2; ++c) {
            float x = c == 0 ? left[i] : right[i];
            if (!(x >= -1.0f && x <= 1.0f))
                return format("output %s frame %d of %d is %g", c == 0 ? "left" : "right", i, frames, (double)x);
        }
    }
    return {};
}

// Every jack of every slot refers to the silent port or to one of the 42
// ports of the instance's directory.
inline std::string checkJacks(Tessarine& t) {
    const PortDirectory& ports = t.modular().ports();
    for (int s = 1; s <= kNumSlots; ++s) {
        ModuleSlot& slot = t.modular().slot(s);
        for (int k = 0; k < 6; ++k) {
            const OutputPort* p = slot.jack[k].port();
            bool valid = p == &silentPort();
            for (int n = 1; n <= 42 && !valid; ++n) valid = p == ports.ports[n];
            if (!valid) return format("slot %d jack %d refers to no port", s, k + 1);
        }
    }
    return {};
}

// Every slot output finite, and the per-lane state that survives program
// and type changes (the VCA's gain ramp, the MISC sample-and-hold) too: a
// non-finite value there reaches the output of a later patch.
inline std::string checkSignals(Tessarine& t) {
    for (int s = 1; s <= kNumSlots; ++s) {
        ModuleSlot& slot = t.modular().slot(s);
        for (int k = 0; k < 4; ++k) {
            const float* v = slot.out[k].data();
            for (int i = 0; i < kLaneValues; ++i)
                if (!std::isfinite(v[i]))
                    return format("slot %d (type %d) output %d holds %g", s, slot.moduleType(), k + 1, (double)v[i]);
        }
        for (int lane = 0; lane < kLanes; ++lane) {
            if (!std::isfinite(slot.vca.gain[lane]))
                return format("slot %d VCA gain of lane %d is %g", s, lane, (double)slot.vca.gain[lane]);
            if (!std::isfinite(slot.misc.held[lane]))
                return format("slot %d sample-and-hold of lane %d is %g", s, lane, (double)slot.misc.held[lane]);
        }
    }
    // The effects' output (an infinity in a delay line or chorus ring shows
    // here, times a level of 0 as a NaN).
    const float* fx = t.effect().output().v;
    for (int i = 0; i < 2 * kBlockFrames; ++i)
        if (!std::isfinite(fx[i])) return format("effects output value %d is %g", i, (double)fx[i]);
    return {};
}

// Bytes of a chunk that the instance returned, copied out of its buffer.
inline std::vector<char> chunkOf(Tessarine& t, bool preset) {
    void* data = nullptr;
    vst::Int32 n = t.getChunk(&data, preset);
    const char* p = static_cast<const char*>(data);
    return std::vector<char>(p, p + (n > 0 ? n : 0));
}

inline std::string firstDifference(const std::vector<char>& a, const std::vector<char>& b) {
    if (a.size() != b.size()) return format("sizes %zu and %zu", a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            // Show the entry around the first differing byte.
            std::size_t start = i;
            while (start > 0 && a[start - 1] != 0) --start;
            return format("byte %zu differs, in the entry \"%.60s\" / \"%.60s\"", i, &a[start], &b[start]);
        }
    }
    return {};
}

// Up to 64 MIDI events in fixed storage, handed to processEvents as the
// host's list.
class MidiList {
public:
    static constexpr int kMax = 64;
    MidiList& add(int delta, int status, int d1, int d2, vst::Int32 type = vst::kVstMidiType) {
        if (n_ < kMax) {
            vst::VstMidiEvent& e = events_[n_++];
            e = vst::VstMidiEvent{};
            e.type = type;
            e.byteSize = sizeof e;
            e.deltaFrames = delta;
            e.midiData[0] = (char)status;
            e.midiData[1] = (char)d1;
            e.midiData[2] = (char)d2;
        }
        return *this;
    }
    void clear() { n_ = 0; }
    int size() const { return n_; }
    vst::VstEvents* list() {
        list_.numEvents = n_;
        for (int k = 0; k < n_; ++k) list_.events[k] = reinterpret_cast<vst::VstEvent*>(&events_[k]);
        return reinterpret_cast<vst::VstEvents*>(&list_);
    }
    void sendTo(Tessarine& t) { t.processEvents(list()); }

private:
    vst::VstMidiEvent events_[kMax];
    int n_ = 0;
    struct {
        vst::Int32 numEvents;
        vst::IntPtr reserved;
        vst::VstEvent* events[kMax];
    } list_{};
};

}  // namespace fuzzing
