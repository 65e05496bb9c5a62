// The module type codes of the slots' "M%dType" parameters.
#pragma once

#include "modules/Adsr.h"
#include "modules/Lfo.h"
#include "modules/Misc.h"
#include "modules/Seq.h"
#include "modules/Vca.h"
#include "modules/Vcf.h"
#include "modules/Vco.h"

enum ModuleType : int { kEmpty = 0, kVco, kVcf, kVca, kAdsr, kLfo, kMisc, kSeq, kNumModuleTypes };

// Type code of a "M%dType" value: 7 from 1.0 up, else trunc(v * 101) limited
// to 0..7.
inline int moduleTypeOf(float v) {
    if (v >= 1.0f) return kSeq;
    if (!(v > 0.0f)) return kEmpty;
    int t = (int)(v * 101.0f);
    return t > kSeq ? kSeq : t;
}

// The panel table of a module type (modules/Controls.h); null for EMPTY and
// codes outside 1..7.
constexpr const PanelTable* panelTable(int type) {
    constexpr const PanelTable* kSpecs[kNumModuleTypes] = {nullptr,     &kVcoPanel, &kVcfPanel,  &kVcaPanel,
                                                           &kAdsrPanel, &kLfoPanel, &kMiscPanel, &kSeqPanel};
    return type > kEmpty && type < kNumModuleTypes ? kSpecs[type] : nullptr;
}
