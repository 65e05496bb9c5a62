// A parameter as its consumers and the editor see it: the registry entry,
// the binding through which a consumer reads the value and writes its
// readout, and the decoding of stepped values.
#pragma once

#include <cstdint>

#include "core/Atomic.h"
#include "core/Readout.h"

struct ParamRecord {
    std::int32_t kind = 0;
    std::int32_t x = 0, y = 0;
    void* control = nullptr;  // the editor's control for this entry while it is open
    char label[16] = {};
    char name[32] = {};
    const char* text = nullptr;
    const ReadoutText* readout = nullptr;  // set by bindParameter
    Atomic<float> value{0.0f};
    float defaultValue = 0.0f;
    std::int32_t slot = 0;
    std::int32_t role = 0;
    std::int32_t imageId = 0;
    std::int32_t secondImageId = 0;
    std::int32_t width = 0, height = 0;
    std::int32_t frames = 0;
    std::int32_t steps = 0;
};

// A consumer's link to one registry entry: the value it reads and the
// readout text it writes.
struct ParamBinding {
    ParamBinding();  // unbound
    // Reads a constant 0.0 with an empty readout (a name the registry lacks).
    void unbind();
    const Atomic<float>* value;
    ReadoutText text;
    float get() const { return value->load(); }
};

// Links consumers' controls to parameters by name while the instance is
// built (the parameter registry does it).
class ParamBinder {
public:
    // Links binding to the parameter of that name (case ignored); an unknown
    // name leaves it unbound (a constant 0.0 with an empty readout).
    virtual void bindParameter(const char* name, ParamBinding& binding) = 0;

protected:
    ~ParamBinder() = default;
};

// Position of a switch or stepped control with n positions: v >= 1 gives the
// last one, else trunc(n * v); a value below 0 or a NaN, which the registry
// never holds, the first.
inline int stepIndex(float v, int n) { return v >= 1.0f ? n - 1 : v > 0.0f ? (int)((float)n * v) : 0; }
inline bool switchOn(float v) { return stepIndex(v, 2) == 1; }
// v on the lower of the n evenly spaced values 0 .. 1 around it (n > 1): the
// value a stepped parameter keeps, and the one its picture shows.
inline float quantizeToSteps(float v, int n) { return (float)stepIndex(v, n) / (float)(n - 1); }
