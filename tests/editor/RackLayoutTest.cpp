/*
 * Checks the table of screen areas behind the rack editor: one flat array with a block of 37
 * entries for each of ten slots, then 23 fixed areas and an end marker. Tests that need the array
 * build their own with initialAreas, give slots a module type with applyModuleLayout, and then
 * read the entries or query them through hitTest and findOutputArea. An entry that a module type
 * does not use has width 0. Positions and counts are compared with literals, so an intended layout
 * change has to be made here as well.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "editor/RackLayout.h"
#include "engine/Parameters.h"
#include "modular/ModuleSlot.h"

namespace {

// Slots count from 1 and entries from 0: areaIndex(2, 25) is 37 + 25 = 62. Nothing is range
// checked, and slot 0 would give a negative index.
int areaIndex(int slot, int entry) { return (slot - 1) * kAreasPerSlot + entry; }

// Holds a table as initialAreas leaves it, before a module type is applied, so a temporary Areas()
// serves as the reference for what must stay unchanged.
struct Areas {
    ScreenArea a[kAreaCount];
    Areas() { initialAreas(a); }
    ScreenArea& operator()(int slot, int entry) { return a[areaIndex(slot, entry)]; }
};

// Kinds without a case fall to 15, sliders and both switches included. A new kind of another width
// needs its own case, or the layout test will expect 15.
int kindWidth(int kind) {
    switch (kind) {
    case kAreaTitle:
        return 75;
    case kAreaKnob:
        return 30;
    case kAreaLargeKnob:
        return 50;
    default:
        return 15;
    }
}

int kindHeight(int kind) {
    switch (kind) {
    case kAreaTitle:
        return 20;
    case kAreaSlider:
        return 80;
    case kAreaSwitch:
        return 50;
    case kAreaKnob:
    case kAreaSwitch3:
        return 30;
    case kAreaLargeKnob:
        return 50;
    default:
        return 15;
    }
}

}  // namespace

TEST(RackLayout, TemplateBlocksAndFixedAreasAreBoundByName) {
    ParameterRegistry reg;
    Areas areas;
    // Block entries: kind in the template and the name of the bound parameter.
    struct Range {
        // The range includes last. firstIndex is the number in the name of the first entry, so the
        // toggles at 17 and 18 carry on the switch numbering as Sw3 and Sw4.
        int first, last, kind;
        const char* format;
        int firstIndex;
    };
    // clang-format off
    const Range ranges[] = {
        {0, 0, kAreaTitle, "M%dType", 0},    {1, 6, kAreaSlider, "M%dSli%d", 1}, {7, 14, kAreaKnob, "M%dKnb%d", 1},
        {15, 16, kAreaSwitch, "M%dSw%d", 1}, {17, 18, kAreaToggle, "M%dSw%d", 3}, {19, 24, kAreaInput, "M%dJk%d", 1},
    };
    // clang-format on
    for (int s = 1; s <= 10; ++s) {
        for (const Range& r : ranges) {
            for (int j = r.first; j <= r.last; ++j) {
                char name[32];
                // Entry 18 of slot 2 gives 3 + 18 - 17 = 4, hence "M2Sw4". The title's format has
                // a single %d, and snprintf ignores the surplus argument.
                std::snprintf(name, sizeof name, r.format, s, r.firstIndex + j - r.first);
                const ScreenArea& a = areas(s, j);
                EXPECT_EQ(a.kind, r.kind) << name;
                EXPECT_EQ(a.id, reg.findParameter(name)) << name;
                EXPECT_EQ(a.slot, s);
            }
        }
        for (int k = 1; k <= 4; ++k) {
            EXPECT_EQ(areas(s, 24 + k).kind, kAreaOutput);
            // Output ids run on across the slots: slot 1 has 1001 to 1004 and slot 10 ends at
            // 1040, so the two fixed outputs further down continue with 1041 and 1042.
            EXPECT_EQ(areas(s, 24 + k).id, 1000 + 4 * (s - 1) + k);
        }
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(areas(s, 29 + k).kind, kAreaLamp);
            // Lamp ids repeat in every slot, so an id identifies a lamp only together with the
            // area's slot.
            EXPECT_EQ(areas(s, 29 + k).id, 3000 + k);
        }
        for (int j = 0; j < kAreasPerSlot; ++j) {
            // Slot 1 gives 90 and slot 10 gives 765. Whole numbers this small are exact in a
            // float, so plain equality works. The fixed areas, with slot 0, fit the same formula
            // at 15.
            EXPECT_EQ(areas(s, j).swingPosition, 75.0f * s + 15.0f);
            EXPECT_EQ(areas(s, j).swingTarget, 75.0f * s + 15.0f);
            EXPECT_EQ(areas(s, j).swingVelocity, 0.0f);
        }
    }

    // With a name, the expected id is looked up in the registry and the -1 in the row is not used;
    // with a null name the row's id is the expected one.
    struct Fixed {
        const char* name;
        int id, kind, x, y, w, h, steps;
        float def;
    };
    const Fixed fixed[23] = {
        {"OMJk1", -1, kAreaInput, 775, 50, 15, 15, 0, 0.0f},
        {"OMJk2", -1, kAreaInput, 795, 50, 15, 15, 0, 0.0f},
        {"OMJk3", -1, kAreaInput, 815, 50, 15, 15, 0, 0.0f},
        {"OMPan1", -1, kAreaSmallKnob, 775, 70, 15, 15, 0, 0.5f},
        {"OMPan2", -1, kAreaSmallKnob, 795, 70, 15, 15, 0, 0.5f},
        {"OMPan3", -1, kAreaSmallKnob, 815, 70, 15, 15, 0, 0.5f},
        {"OMVol1", -1, kAreaSlider, 775, 90, 15, 80, 0, 0.8f},
        {"OMVol2", -1, kAreaSlider, 795, 90, 15, 80, 0, 0.0f},
        {"OMVol3", -1, kAreaSlider, 815, 90, 15, 80, 0, 0.0f},
        {"DelayTime", -1, kAreaKnob, 775, 185, 30, 30, 0, 0.5f},
        {"DelayLev", -1, kAreaKnob, 775, 220, 30, 30, 0, 0.0f},
        {"DelayFdbk", -1, kAreaKnob, 775, 255, 30, 30, 0, 0.5f},
        {"ChorusLev", -1, kAreaKnob, 775, 305, 30, 30, 0, 0.0f},
        {"ChorusRate", -1, kAreaKnob, 775, 340, 30, 30, 0, 0.5f},
        {"CableDisp", -1, kAreaSmallKnob, 775, 450, 15, 15, 0, 0.5f},
        {"BendRange", -1, kAreaKnob, 540, 500, 30, 30, 13, 1.0f},
        {"Glide", -1, kAreaKnob, 580, 500, 30, 30, 0, 0.0f},
        {"Mono", -1, kAreaToggle, 620, 515, 15, 15, 0, 0.0f},
        {"MasterVol", -1, kAreaKnob, 775, 395, 30, 30, 0, 0.5f},
        {"MasterPan", -1, kAreaSmallKnob, 815, 407, 15, 15, 0, 0.5f},
        {nullptr, 1041, kAreaOutput, 55, 490, 15, 15, 0, 0.0f},
        {nullptr, 1042, kAreaOutput, 55, 510, 15, 15, 0, 0.0f},
        {nullptr, 2000, kAreaKeyboard, 90, 495, 420, 55, 0, 0.0f},
    };
    for (int i = 0; i < 23; ++i) {
        const Fixed& f = fixed[i];
        // The fixed areas begin right after the ten blocks, at 10 * 37 = 370. Row 20 is therefore
        // area 390, the index that the hit and output tests below expect.
        const ScreenArea& a = areas.a[370 + i];
        const int id = f.name ? reg.findParameter(f.name) : f.id;
        SCOPED_TRACE(i);
        EXPECT_EQ(a.id, id);
        EXPECT_EQ(a.slot, 0);
        EXPECT_EQ(a.kind, f.kind);
        EXPECT_EQ(a.x, f.x);
        EXPECT_EQ(a.y, f.y);
        EXPECT_EQ(a.width, f.w);
        EXPECT_EQ(a.height, f.h);
        EXPECT_EQ(a.steps, f.steps);
        EXPECT_FLOAT_EQ(a.defaultValue, f.def);
        EXPECT_EQ(a.swingPosition, 15.0f);
        EXPECT_EQ(a.swingTarget, 15.0f);
    }
    // The marker sits at 370 + 23 = 393; a loop over the areas can stop at this kind instead of
    // running to kAreaCount.
    EXPECT_EQ(areas.a[393].kind, kAreaEnd);
    EXPECT_EQ(areas.a[393].width, 0);
}

TEST(RackLayout, ModuleLayoutsPlaceEveryControlOfEachType) {
    // Active entries per kind: {title, slider, knob, switch, input, output,
    // small knob, toggle, lamp, switch3, large knob}.
    const int kinds[] = {kAreaTitle,     kAreaSlider, kAreaKnob, kAreaSwitch,  kAreaInput,    kAreaOutput,
                         kAreaSmallKnob, kAreaToggle, kAreaLamp, kAreaSwitch3, kAreaLargeKnob};
    // The row is the module type and the column the position in kinds, so both orders must stay in
    // step. A new kind needs a column here and a larger bound in the counting loops.
    const int expected[8][11] = {
        {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // EMPTY
        {1, 5, 1, 2, 5, 1, 0, 1, 0, 0, 1},  // VCO
        {1, 6, 2, 0, 6, 1, 0, 2, 0, 1, 0},  // VCF
        {1, 6, 1, 0, 6, 1, 0, 2, 0, 0, 0},  // VCA
        {1, 0, 8, 0, 2, 4, 0, 0, 2, 0, 0},  // ADSR
        {1, 0, 2, 2, 2, 4, 0, 2, 2, 0, 0},  // LFO
        {1, 0, 0, 0, 5, 4, 0, 0, 0, 0, 0},  // MISC
        {1, 1, 8, 0, 1, 2, 0, 2, 8, 1, 0},  // SEQ
    };
    for (int t = 0; t < 8; ++t) {
        SCOPED_TRACE(t);
        int count[11] = {};
        for (int j = 0; j < kAreasPerSlot; ++j) {
            const LayoutEntry& l = moduleLayout(t, j);
            // An unused entry still has a kind, which must not be counted or measured.
            if (l.width == 0) continue;
            for (int k = 0; k < 11; ++k) count[k] += l.kind == kinds[k];
            // The size belongs to the kind, and the control stays in its column.
            EXPECT_EQ(l.width, kindWidth(l.kind)) << j;
            EXPECT_EQ(l.height, kindHeight(l.kind)) << j;
            EXPECT_GE(l.xOffset, 0);
            EXPECT_LE(l.xOffset + l.width, 75) << j;
            EXPECT_LE(l.y + l.height, 480) << j;
            // Entries sit in their own block position.
            if (j >= 19 && j <= 24) {
                EXPECT_EQ(l.kind, kAreaInput);
            } else if (j >= 25 && j <= 28) {
                EXPECT_EQ(l.kind, kAreaOutput);
            } else if (j >= 29) {
                EXPECT_EQ(l.kind, kAreaLamp);
            }
            if (l.kind == kAreaToggle) {
                EXPECT_EQ(l.steps, 2);
            }
            if (l.kind == kAreaSwitch3) {
                EXPECT_EQ(l.steps, 3);
            }
            if (l.kind == kAreaInput) {
                // A jack's value is an output number divided by 100: 0 is unpatched, and 0.41 is
                // output 41, the keyboard CV output with id 1041.
                EXPECT_TRUE(l.defaultValue == 0.0f || l.defaultValue == 0.41f || l.defaultValue == 0.42f) << j;
            }
        }
        for (int k = 0; k < 11; ++k) EXPECT_EQ(count[k], expected[t][k]) << "kind " << kinds[k];
        const LayoutEntry& title = moduleLayout(t, 0);
        EXPECT_EQ(title.xOffset, 0);
        EXPECT_EQ(title.y, 0);
        EXPECT_EQ(title.defaultValue, (float)t / 100.0f);
        // The title's default must decode back to the type it came from, although hundredths such
        // as 0.07 have no exact float value.
        EXPECT_EQ(slotTypeFromValue(title.defaultValue), t);
    }
    // Steps of the stepped controls and the keyboard patches.
    EXPECT_EQ(moduleLayout(kVco, 7).steps, 25);
    EXPECT_EQ(moduleLayout(kVco, 15).steps, 5);
    EXPECT_EQ(moduleLayout(kLfo, 16).steps, 6);
    EXPECT_FLOAT_EQ(moduleLayout(kLfo, 16).defaultValue, 0.4f);
    EXPECT_EQ(moduleLayout(kVco, 22).defaultValue, 0.41f);
    EXPECT_EQ(moduleLayout(kAdsr, 19).defaultValue, 0.42f);
    EXPECT_EQ(moduleLayout(kAdsr, 20).defaultValue, 0.42f);
    EXPECT_EQ(moduleLayout(kVca, 17).defaultValue, 1.0f);
    EXPECT_EQ(moduleLayout(kSeq, 18).defaultValue, 1.0f);
    // The eighth knob (entry 14) and the eighth lamp (entry 36) share a row: 165 + 224 = 389.
    EXPECT_EQ(moduleLayout(kSeq, 14).y, 165 + 32 * 7);
    EXPECT_EQ(moduleLayout(kSeq, 36).y, 165 + 32 * 7);
    // One past the last type and one past the last entry must both yield an inactive entry.
    EXPECT_EQ(moduleLayout(8, 0).width, 0);
    EXPECT_EQ(moduleLayout(1, 37).width, 0);
}

TEST(RackLayout, SlotTypeDecodesTheTypeValue) {
    // The value is cut down to whole hundredths, not rounded: 0.009 gives 0 and 0.025 gives 2.
    // Results are held within 0 to 7, so 0.08 gives 7 and -0.5 gives 0.
    const struct {
        float v;
        int type;
    } cases[] = {
        {0.0f, 0},  {0.009f, 0}, {0.01f, 1}, {0.025f, 2}, {0.02f, 2},
        {0.07f, 7}, {0.08f, 7},  {0.5f, 7},  {1.0f, 7},   {-0.5f, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(slotTypeFromValue(c.v), c.type) << c.v;
}

TEST(RackLayout, ApplyingALayoutPlacesTheBlockInItsColumn) {
    Areas areas;
    applyModuleLayout(areas.a, 4, kVcf);
    // Columns are 75 wide and the first starts at 15, so slot 4 starts at 240.
    const int left = 15 + 75 * 3;
    EXPECT_EQ(areas(4, 0).x, left);
    EXPECT_EQ(areas(4, 0).width, 75);
    EXPECT_EQ(areas(4, 25).x, left + 50);
    EXPECT_EQ(areas(4, 25).y, 305);
    EXPECT_EQ(areas(4, 15).kind, kAreaSwitch3);
    EXPECT_EQ(areas(4, 15).steps, 3);
    EXPECT_FLOAT_EQ(areas(4, 22).defaultValue, 0.41f);
    // Slot and id never change, whatever the type.
    for (int j = 0; j < kAreasPerSlot; ++j) {
        EXPECT_EQ(areas(4, j).slot, 4);
        // The temporary lives until the end of the statement, so the reference into it is still
        // valid when compared.
        EXPECT_EQ(areas(4, j).id, Areas()(4, j).id);
    }

    // VCF -> VCA: Out1 moves up; only the areas whose kind changed restart
    // their swing at their new x.
    for (int j = 0; j < kAreasPerSlot; ++j) {
        // A restarted swing lands between 240 and 315 in this column. Both marks lie outside that
        // range and differ from each other, so an untouched area can be told from a restarted one.
        areas(4, j).swingPosition = 123.0f;
        areas(4, j).swingTarget = 321.0f;
    }
    // The kinds are copied first because the next call overwrites the areas in place.
    std::vector<int> before;
    for (int j = 0; j < kAreasPerSlot; ++j) before.push_back(areas(4, j).kind);
    applyModuleLayout(areas.a, 4, kVca);
    EXPECT_EQ(areas(4, 25).y, 255);
    int changed = 0;
    for (int j = 0; j < kAreasPerSlot; ++j) {
        const ScreenArea& a = areas(4, j);
        EXPECT_EQ(a.kind, moduleLayout(kVca, j).kind);
        if (a.kind != before[j]) {
            ++changed;
            EXPECT_EQ(a.swingPosition, (float)(left + moduleLayout(kVca, j).xOffset)) << j;
            EXPECT_EQ(a.swingTarget, a.swingPosition) << j;
        } else {
            EXPECT_EQ(a.swingPosition, 123.0f) << j;
            EXPECT_EQ(a.swingTarget, 321.0f) << j;
        }
    }
    EXPECT_GE(changed, 1);  // the VCF's three-position switch is not in the VCA
    EXPECT_EQ(areas(4, 15).swingPosition, (float)left);

    // EMPTY leaves only the title active.
    applyModuleLayout(areas.a, 4, kEmpty);
    for (int j = 1; j < kAreasPerSlot; ++j) EXPECT_EQ(areas(4, j).width, 0) << j;
    EXPECT_EQ(areas(4, 0).width, 75);

    // Out-of-range slots and types change nothing.
    Areas untouched;
    // By the index formula slot 0 would fall before the array, and slot 11 would start at 370, on
    // top of the fixed areas.
    applyModuleLayout(untouched.a, 0, kVco);
    applyModuleLayout(untouched.a, 11, kVco);
    applyModuleLayout(untouched.a, 1, 8);
    for (int i = 0; i < kAreaCount; ++i) EXPECT_EQ(untouched.a[i].width, Areas().a[i].width);
}

TEST(RackLayout, HitTestSearchesFromTheLastActiveArea) {
    Areas areas;
    // Emptying all slots first leaves only titles and fixed areas, so other hits can come only
    // from the VCO applied next.
    for (int s = 1; s <= 10; ++s) applyModuleLayout(areas.a, s, kEmpty);
    applyModuleLayout(areas.a, 1, kVco);
    // VCO: Knb1 (large, 10,245 50x50) surrounds Knb2 (20,255 30x30).
    EXPECT_EQ(hitTest(areas.a, 15 + 35, 270), areaIndex(1, 8));
    // 12 across and 247 down is inside the large knob but left of and above the small one, so the
    // search passes entry 8 and ends at 7.
    EXPECT_EQ(hitTest(areas.a, 15 + 12, 247), areaIndex(1, 7));
    EXPECT_EQ(hitTest(areas.a, 15 + 59, 294), areaIndex(1, 7));
    EXPECT_EQ(hitTest(areas.a, 15 + 60, 294), -1);  // right edge excluded
    EXPECT_EQ(hitTest(areas.a, 15 + 10, 55), areaIndex(1, 19));
    EXPECT_EQ(hitTest(areas.a, 15 + 10, 54), -1);

    // An EMPTY slot has only its title; the rest of its column is dead.
    EXPECT_EQ(hitTest(areas.a, 15 + 75 + 20, 10), areaIndex(2, 0));
    // The scan starts below the title, which is 20 high. Steps of 5 cannot miss a control, since
    // the smallest is 15 by 15.
    for (int y = 20; y < 480; y += 5)
        for (int x = 90; x < 165; x += 5) ASSERT_EQ(hitTest(areas.a, x, y), -1) << x << "," << y;

    EXPECT_EQ(hitTest(areas.a, 62, 497), 390);   // keyboard CV output
    EXPECT_EQ(hitTest(areas.a, 300, 520), 392);  // keyboard
    EXPECT_EQ(hitTest(areas.a, 5, 5), -1);
}

// The argument is the output id less 1000 and the result an index into the area array, or -1.
// Output 5 is slot 2's first: 4 * 1 + 1.
TEST(RackLayout, FindOutputAreaNeedsAnActiveOutput) {
    Areas areas;
    for (int s = 1; s <= 10; ++s) applyModuleLayout(areas.a, s, kEmpty);
    EXPECT_EQ(findOutputArea(areas.a, 41), 390);
    EXPECT_EQ(findOutputArea(areas.a, 42), 391);
    EXPECT_EQ(findOutputArea(areas.a, 5), -1);  // slot 2 is empty
    applyModuleLayout(areas.a, 2, kAdsr);
    EXPECT_EQ(findOutputArea(areas.a, 5), areaIndex(2, 25));
    EXPECT_EQ(findOutputArea(areas.a, 8), areaIndex(2, 28));
    applyModuleLayout(areas.a, 2, kVco);
    // The area keeps its id when the type changes; it is the width of 0 that hides it.
    EXPECT_EQ(findOutputArea(areas.a, 6), -1);  // the VCO has only Out1
    EXPECT_EQ(findOutputArea(areas.a, 0), -1);
    EXPECT_EQ(findOutputArea(areas.a, 100), -1);
}

namespace {

// The panel of each module type places exactly the controls, jacks and
// outputs of its table, as areas of a fitting kind.
TEST(RackLayout, PanelsPlaceTheControlsOfTheModuleTables) {
    for (int t = kVco; t < kModuleTypes; ++t) {
        const PanelTable& table = *panelTable(t);
        SCOPED_TRACE(table.name);
        for (int j = kEntrySli; j < kEntryJk; ++j) {
            const LayoutEntry& l = moduleLayout(t, j);
            const ControlRow* c = findControl(table, j);
            // This checks both directions: a control without a place on the panel fails, and so
            // does a placed area without a row in the table.
            EXPECT_EQ(l.width > 0, c != nullptr) << "entry " << j;
            if (!c) continue;
            const bool stepped = c->steps != 0;
            // Sliders and plain or small knobs must be continuous, and the other four kinds must
            // have steps, so a stepped row on a plain knob fails here.
            EXPECT_EQ(stepped, l.kind == kAreaSwitch || l.kind == kAreaSwitch3 || l.kind == kAreaToggle ||
                                   l.kind == kAreaLargeKnob)
                << c->label;
            if (c->law == Law::Switch) {
                EXPECT_EQ(l.kind, kAreaToggle) << c->label;
            }
        }
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(moduleLayout(t, kEntryJk + k).width > 0, findInput(table, k) != nullptr) << "jack " << k + 1;
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(moduleLayout(t, kEntryOut + k).width > 0, findOutput(table, k) != nullptr) << "output " << k + 1;
        bool lamps = false;
        for (int k = 0; k < 8; ++k) lamps = lamps || moduleLayout(t, kEntryLamp + k).width > 0;
        // Only the presence of lamps is compared with the table; their number per type is checked
        // by the layout test above.
        EXPECT_EQ(lamps, !table.lamps.empty());
    }
}

}  // namespace
