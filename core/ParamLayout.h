// Where each parameter sits: the ten slots' blocks of 25 parameters, then
// the twenty parameters that belong to no slot, then the editor's screen
// entry.
#pragma once

#include <cstdint>

constexpr int kNumSlots = 10;
constexpr int kSlotParams = 25;
constexpr int kNumParams = 270;   // host parameters
constexpr int kNumEntries = 271;  // with the screen entry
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
// The name of a slot parameter, "M%dType", "M%dSli%d", "M%dKnb%d",
// "M%dSw%d" or "M%dJk%d" (slot first), and its control class.
void slotParamName(char* out, int size, int slot, int k);
ParamRole slotParamRole(int k);

// The slot 1..10 of parameter index, 0 for the parameters of no slot and
// the screen entry.
constexpr int slotOfParam(int index) {
    return index >= 0 && index < kNumSlots * kSlotParams ? index / kSlotParams + 1 : 0;
}
// True for the "M%dType" parameters, the slots' module-type selectors.
constexpr bool isModuleTypeParam(int index) { return slotOfParam(index) != 0 && index % kSlotParams == kPosType; }

enum GlobalParam : int {
    kOMJk1 = 250,
    kOMJk2,
    kOMJk3,
    kOMPan1,
    kOMPan2,
    kOMPan3,
    kOMVol1,
    kOMVol2,
    kOMVol3,
    kDelayTime,
    kDelayLev,
    kDelayFdbk,
    kChorusLev,
    kChorusRate,
    kCableDisp,
    kBendRange,
    kGlide,
    kMono,
    kMasterVol,
    kMasterPan,
};
static_assert(kMasterPan == 269);
