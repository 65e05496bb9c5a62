/*
 * Generates one definition row per entry and fills each registry's records from those rows. The
 * rows and a hash index over their names are built once, on first use, and shared by all
 * registries, while current values live in each registry's own records. A lookup goes from name to
 * hash slot to entry index, and binding hands the consumer a pointer to that entry's value.
 */
#include "engine/Parameters.h"

#include <cstdio>
#include <cstring>

namespace {

struct GlobalRow {
    const char* name;
    std::int32_t role;
    float defaultValue;
    std::int32_t controller;
};

// Indices 250..269.
// clang-format off
const GlobalRow kGlobalRows[20] = {
    {"OMJk1", kRoleJack, 0.0f, -1},       {"OMJk2", kRoleJack, 0.0f, -1},
    {"OMJk3", kRoleJack, 0.0f, -1},       {"OMPan1", kRolePan, 0.5f, -1},
    {"OMPan2", kRolePan, 0.5f, -1},       {"OMPan3", kRolePan, 0.5f, -1},
    {"OMVol1", kRoleSlider, 0.5f, -1},    {"OMVol2", kRoleSlider, 0.0f, -1},
    {"OMVol3", kRoleSlider, 0.0f, -1},    {"DelayTime", kRoleKnob, 0.5f, -1},
    {"DelayLev", kRoleKnob, 0.0f, -1},    {"DelayFdbk", kRoleKnob, 0.5f, -1},
    {"ChorusLev", kRoleKnob, 0.0f, -1},   {"ChorusRate", kRoleKnob, 0.5f, -1},
    {"CableDisp", kRolePan, 0.5f, -1},    {"BendRange", kRoleKnob, 1.0f, -1},
    {"Glide", kRoleKnob, 0.0f, -1},       {"Mono", kRoleSwitch2, 1.0f, -1},
    {"MasterVol", kRoleJack, 1.0f, 7},    {"MasterPan", kRoleJack, 1.0f, 10},
};
// clang-format on

struct DefinitionTable {
    ParamDef rows[kNumEntries];
    DefinitionTable() {
        for (int s = 1; s <= kNumSlots; ++s) {
            for (int k = 0; k < kSlotParams; ++k) {
                ParamDef& d = rows[slotParam(s, k)];
                // Clearing the row leaves steps at 0, with which setParameter stores values
                // unquantized.
                d = ParamDef{};
                d.slot = s;
                d.defaultController = -1;
                d.kind = 6;
                d.frames = 15;
                d.defaultValue = 0.01f;
                slotParamName(d.name, (int)sizeof d.name, s, k);
                d.role = slotParamRole(k);
                // The kPosType parameter starts at 0, or at 0.03 in slot 3; the slot's other
                // parameters keep 0.01.
                if (k == kPosType) d.defaultValue = s == 3 ? 0.03f : 0.0f;
            }
        }
        for (int g = 0; g < 20; ++g) {
            // Row g lands at 250 + g, so MasterVol (g = 18) becomes parameter 268 with controller
            // 7.
            ParamDef& d = rows[250 + g];
            d = ParamDef{};
            std::snprintf(d.name, sizeof d.name, "%s", kGlobalRows[g].name);
            d.role = kGlobalRows[g].role;
            d.defaultValue = kGlobalRows[g].defaultValue;
            d.defaultController = kGlobalRows[g].controller;
            d.kind = 6;
            d.frames = 15;
        }
        ParamDef& scr = rows[kScreenEntry];
        scr = ParamDef{};
        std::snprintf(scr.name, sizeof scr.name, "Scr");
        scr.kind = 16;
        scr.width = 855;
        scr.height = 550;
        scr.imageId = 261;
        scr.frames = 480;
        scr.defaultController = -1;
    }
};

}  // namespace

const ParamDef* parameterDefinitions() {
    static const DefinitionTable table;
    return table.rows;
}

bool namesEqual(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char ca = (unsigned char)*a, cb = (unsigned char)*b;
        if (ca == cb) {  // the usual case: the same character, case included
            if (ca == 0) return true;
            continue;
        }
        // Only ASCII letters fold; other bytes must match exactly. When one name is a prefix of
        // the other, NUL meets a character and the comparison stops below, before reading past
        // either end.
        if (ca >= 'A' && ca <= 'Z') ca = (unsigned char)(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z') cb = (unsigned char)(cb - 'A' + 'a');
        if (ca != cb) return false;
        if (ca == 0) return true;
    }
}

ParameterRegistry::ParameterRegistry() {
    const ParamDef* defs = parameterDefinitions();
    for (int i = 0; i < kNumEntries; ++i) {
        const ParamDef& d = defs[i];
        ParamRecord& r = entries_[i];
        r.kind = d.kind;
        r.x = d.x;
        r.y = d.y;
        std::snprintf(r.name, sizeof r.name, "%s", d.name);
        r.text = d.text;
        r.value = d.defaultValue;
        r.defaultValue = d.defaultValue;
        r.slot = d.slot;
        r.role = d.role;
        r.imageId = d.imageId;
        r.secondImageId = d.secondImageId;
        r.width = d.width;
        r.height = d.height;
        r.frames = d.frames;
        r.steps = d.steps;
    }
}

namespace {

// The entries' names (those of the definition table) by case-folded hash,
// built once per process and only read afterwards: a lookup costs one hash
// and usually one comparison instead of a scan of all 271 names.
class NameIndex {
public:
    NameIndex() {
        for (auto& s : slots_) s = -1;
        const ParamDef* defs = parameterDefinitions();
        for (int i = 0; i < kNumEntries; ++i) {
            // Linear probing, wrapping from slot 1023 to 0. With 271 names in 1024 slots an empty
            // one always turns up, so this search and the one in find end.
            unsigned h = hash(defs[i].name) & kMask;
            while (slots_[h] >= 0 && !namesEqual(defs[slots_[h]].name, defs[i].name)) h = (h + 1) & kMask;
            if (slots_[h] < 0) slots_[h] = (std::int16_t)i;  // the first entry of a name wins
        }
    }
    // Candidates in probe order until an empty slot; f returns true to stop.
    template <class F>
    int find(const char* name, F matches) const {
        // Entries are never removed, so an empty slot proves the name absent: insertion would have
        // used it.
        for (unsigned h = hash(name) & kMask; slots_[h] >= 0; h = (h + 1) & kMask)
            if (matches(slots_[h])) return slots_[h];
        return -1;
    }

private:
    static constexpr unsigned kSize = 1024, kMask = kSize - 1;
    // Must fold letters exactly as namesEqual does; otherwise "glide" and "Glide" could start at
    // different slots and the lookup would miss.
    static unsigned hash(const char* s) {
        unsigned h = 2166136261u;
        for (; *s; ++s) {
            unsigned char c = (unsigned char)*s;
            if (c >= 'A' && c <= 'Z') c = (unsigned char)(c - 'A' + 'a');
            h = (h ^ c) * 16777619u;
        }
        return h;
    }
    std::int16_t slots_[kSize];
};

const NameIndex& nameIndex() {
    static const NameIndex index;
    return index;
}

}  // namespace

int ParameterRegistry::findParameter(const char* name) const {
    if (!name) return -1;
    // The index comes from the definition table but the comparison uses this registry's names, so
    // both must stay the same for an entry to be found.
    return nameIndex().find(name, [&](int i) { return namesEqual(entries_[i].name, name); });
}

void ParameterRegistry::bindParameter(const char* name, ParamBinding& binding) {
    int i = findParameter(name);
    if (i < 0) {
        binding.unbind();
        return;
    }
    // The binding points into entries_, so the registry must outlive its use. Several bindings can
    // share one value, but the entry has a single readout pointer, which the latest binding takes
    // over.
    binding.value = &entries_[i].value;
    entries_[i].readout = &binding.text;
}
