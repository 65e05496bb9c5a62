// The parameter registry: one record per host parameter (0..269) plus the
// editor's screen entry (270), filled from the static definition table. The
// registry is the only place where a parameter's current value lives;
// consumers bind to it by name and read through the binding.
#pragma once

#include <cstdint>

#include "modular/Atomic.h"
#include "modular/Readout.h"

constexpr int kNumSlots = 10;
constexpr int kSlotParams = 25;
constexpr int kNumParams = 270;        // host parameters
constexpr int kNumEntries = 271;       // with the screen entry
constexpr int kScreenEntry = 270;

// Control classes of the definition table.
enum ParamRole : std::int32_t {
    kRoleNone = 0,
    kRoleModuleType = 1,
    kRoleSlider = 2,
    kRoleKnob = 3,
    kRoleSwitch = 4,
    kRoleJack = 5,
    kRolePan = 7,
    kRoleSwitch2 = 8,
};

// Index of a slot parameter: slot 1..10, position k 0..24 in the block
// (0 Type, 1..6 Sli1..6, 7..14 Knb1..8, 15..18 Sw1..4, 19..24 Jk1..6).
constexpr int slotParam(int slot, int k) { return kSlotParams * (slot - 1) + k; }
enum SlotParamPos { kPosType = 0, kPosSli = 1, kPosKnb = 7, kPosSw = 15, kPosJk = 19 };

enum GlobalParam : int {
    kOMJk1 = 250, kOMJk2, kOMJk3,
    kOMPan1, kOMPan2, kOMPan3,
    kOMVol1, kOMVol2, kOMVol3,
    kDelayTime, kDelayLev, kDelayFdbk,
    kChorusLev, kChorusRate,
    kCableDisp, kBendRange, kGlide, kMono,
    kMasterVol, kMasterPan,
};
static_assert(kMasterPan == 269);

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
    ParamBinding();
    const Atomic<float>* value;
    ReadoutText text;
    float get() const { return value->load(); }
};

// Position of a switch or stepped control with n positions: v >= 1 gives the
// last one, else trunc(n * v); a value below 0 or a NaN, which the registry
// never holds, the first.
inline int stepIndex(float v, int n) { return v >= 1.0f ? n - 1 : v > 0.0f ? (int)((float)n * v) : 0; }
inline bool switchOn(float v) { return stepIndex(v, 2) == 1; }
// v on the lower of the n evenly spaced values 0 .. 1 around it (n > 1): the
// value a stepped parameter keeps, and the one its picture shows.
inline float quantizeToSteps(float v, int n) { return (float)stepIndex(v, n) / (float)(n - 1); }

class ParameterRegistry {
public:
    ParameterRegistry();
    ParamRecord& operator[](int i) { return entries_[i]; }
    const ParamRecord& operator[](int i) const { return entries_[i]; }
    ParamRecord* entries() { return entries_; }

    // Construction only: links binding to the entry of that name (case
    // ignored); an unknown name binds to a constant 0.0 with an empty readout.
    void bindParameter(const char* name, ParamBinding& binding);
    // Index 0..270 of the first entry with that name (case ignored), or -1.
    int findParameter(const char* name) const;

private:
    ParamRecord entries_[kNumEntries];
};

// Case-insensitive ASCII comparison used by every name lookup.
bool namesEqual(const char* a, const char* b);
