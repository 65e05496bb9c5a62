// The cable encoding: the value a jack parameter stores for a source, and
// the port that a value names.
#pragma once

#include "core/Lanes.h"

// The keyboard outputs and the forty slot outputs, by output number n:
// 1..40 slot outputs ((slot - 1) * 4 + k), 41 keyboard CV, 42 keyboard Gate.
struct PortDirectory {
    const OutputPort* ports[43] = {};  // entry 0 unused
};

// The source that a jack value names. Decoding multiplies by 101 (values are
// stored as n / 100), so 0.41 is the keyboard CV and 0.01 slot 1 output 1.
inline int jackCode(float v) {
    if (v >= 1.0f) return 100;
    if (!(v > 0.0f)) return 0;
    return (int)(v * 101.0f);
}

// The value stored for output number n.
inline float jackValue(int n) { return (float)n / 100.0f; }

// Pure: the same value always gives the same port.
const OutputPort* resolveJack(float value, const PortDirectory& directory);
