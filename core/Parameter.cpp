/*
 * Keeps unlinked bindings readable and maps positions in a slot's block to names and control
 * classes; both mappings test ascending bounds, so each branch relies on those before it.
 */
#include "core/Parameter.h"

#include <cstdio>

#include "core/ParamLayout.h"

namespace {
// Unbound bindings point here, so get() needs no null check.
const Atomic<float> kUnboundValue{0.0f};
}  // namespace

ParamBinding::ParamBinding() : value(&kUnboundValue) {}

void ParamBinding::unbind() {
    value = &kUnboundValue;
    text.clear();
}

// Slot 2 with k = 9 gives 9 - 7 + 1 = 3, "M2Knb3".
void slotParamName(char* out, int size, int slot, int k) {
    if (k == kPosType)
        std::snprintf(out, (size_t)size, "M%dType", slot);
    else if (k < kPosKnb)
        std::snprintf(out, (size_t)size, "M%dSli%d", slot, k - kPosSli + 1);
    else if (k < kPosSw)
        std::snprintf(out, (size_t)size, "M%dKnb%d", slot, k - kPosKnb + 1);
    else if (k < kPosJk)
        std::snprintf(out, (size_t)size, "M%dSw%d", slot, k - kPosSw + 1);
    else
        std::snprintf(out, (size_t)size, "M%dJk%d", slot, k - kPosJk + 1);
}

ParamRole slotParamRole(int k) {
    if (k == kPosType) return kRoleModuleType;
    if (k < kPosKnb) return kRoleSlider;
    if (k < kPosSw) return kRoleKnob;
    if (k < kPosJk) return k - kPosSw < 2 ? kRoleSwitch : kRoleSwitch2;
    return kRoleJack;
}
