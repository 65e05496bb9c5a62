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

using fuzzing::MidiList;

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
