// Helpers of the hardening tests: instances on the fuzz harnesses' host
// callback (safe from any thread, never allocating), MIDI lists that need no
// heap, and checks of the engine's numeric state.
#pragma once

#include <cmath>
#include <cstdlib>
#include <string>

#include "fuzz/Harness.h"

namespace hardening {

using fuzzing::makeInstance;

// Seconds or counts that a longer run (scripts/sanitize.sh) raises through
// the environment; the default keeps the normal suite quick.
inline double envNumber(const char* name, double fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    double d = std::strtod(v, &end);
    return end != v ? d : fallback;
}

// Up to 64 MIDI events in fixed storage, handed to processEvents as the
// host's list.
class MidiList {
public:
    static constexpr int kMax = 64;
    MidiList& add(int delta, int status, int d1, int d2) {
        if (n_ < kMax) {
            vst::VstMidiEvent& e = events_[n_++];
            e = vst::VstMidiEvent{};
            e.type = vst::kVstMidiType;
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

inline bool subnormal(float x) { return std::fpclassify(x) == FP_SUBNORMAL; }

// The engine's signals after a block: every slot output finite and not
// subnormal, and the outputs with a fixed range within it (VCO, LFO and SEQ
// within -1..1, the VCF within its -16..16 limit, the MISC noise within
// -1..1). Empty text when all hold.
inline std::string checkPorts(Tessarine& t) {
    for (int s = 1; s <= kNumSlots; ++s) {
        ModuleSlot& slot = t.modular().slot(s);
        const int type = slot.moduleType();
        for (int k = 0; k < 4; ++k) {
            float limit = INFINITY;
            if (type == kVco || type == kLfo || type == kSeq || (type == kMisc && k == 1)) limit = 1.0f;
            if (type == kVcf) limit = 16.0f;
            const float* v = slot.out[k].data();
            for (int i = 0; i < kLaneValues; ++i) {
                if (!std::isfinite(v[i]) || subnormal(v[i]) || std::fabs(v[i]) > limit)
                    return fuzzing::format("slot %d (type %d) output %d value %d (frame %d lane %d) is %g", s, type,
                                           k + 1, i, i / kLanes, i % kLanes, (double)v[i]);
            }
        }
    }
    return {};
}

// Output samples finite, within -1..1 and never subnormal.
inline std::string checkSamples(const float* left, const float* right, int frames) {
    if (std::string f = fuzzing::checkOutput(left, right, frames); !f.empty()) return f;
    for (int i = 0; i < frames; ++i)
        if (subnormal(left[i]) || subnormal(right[i])) return fuzzing::format("output frame %d is subnormal", i);
    return {};
}

}  // namespace hardening
