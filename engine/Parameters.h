// The parameter registry: one record per host parameter (0..269) plus the
// editor's screen entry (270), filled from the static definition table. The
// registry is the only place where a parameter's current value lives;
// consumers bind to it by name and read through the binding.
#pragma once

#include <cstdint>

#include "core/ParamLayout.h"
#include "core/Parameter.h"

struct ParamDef {
    char name[16];
    std::int32_t slot;
    std::int32_t role;
    float defaultValue;
    std::int32_t defaultController;  // -1 for none
    std::int32_t steps;
    const char* text;
    std::int32_t kind, x, y, width, height, imageId, secondImageId, frames;
};

// The 271 rows, generated from the naming formats at first use.
const ParamDef* parameterDefinitions();

class ParameterRegistry final : public ParamBinder {
public:
    ParameterRegistry();
    ParamRecord& operator[](int i) { return entries_[i]; }
    const ParamRecord& operator[](int i) const { return entries_[i]; }
    ParamRecord* entries() { return entries_; }

    // Construction only: links binding to the entry of that name (case
    // ignored); an unknown name binds to a constant 0.0 with an empty readout.
    void bindParameter(const char* name, ParamBinding& binding) override;
    // Index 0..270 of the first entry with that name (case ignored), or -1.
    int findParameter(const char* name) const;

private:
    ParamRecord entries_[kNumEntries];
};

// Case-insensitive ASCII comparison used by every name lookup.
bool namesEqual(const char* a, const char* b);
