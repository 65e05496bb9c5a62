// The module types' panel tables: every row names a control, jack or output
// once, the laws give the values the module descriptions fix, and a change
// rewrites the readout of the control that changed, a type change all of
// them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

#include "modular/ModuleSlot.h"
#include "support/SlotRig.h"

namespace {

TEST(PanelTable, RowsNameEachControlJackAndOutputOnce) {
    EXPECT_EQ(panelTable(kEmpty), nullptr);
    EXPECT_EQ(panelTable(kNumModuleTypes), nullptr);
    for (int t = kVco; t < kNumModuleTypes; ++t) {
        const PanelTable* table = panelTable(t);
        ASSERT_NE(table, nullptr) << t;
        SCOPED_TRACE(table->name);
        std::set<int> seen;
        for (const ControlRow& c : table->controls) {
            EXPECT_TRUE(c.control >= Sli1 && c.control <= Sw4) << c.control;
            EXPECT_TRUE(seen.insert(c.control).second) << c.control;
            EXPECT_TRUE(c.label && *c.label && c.meaning && *c.meaning);
            EXPECT_GE(c.defaultValue, 0.0f);
            EXPECT_LE(c.defaultValue, 1.0f);
            // Stepped laws have their positions; continuous ones none.
            if (c.law == Law::Switch) {
                EXPECT_EQ(c.steps, 2) << c.label;
            }
            if (c.law == Law::Steps) {
                EXPECT_EQ(c.hi - c.lo + 1.0f, (float)c.steps) << c.label;
            }
            if (c.law != Law::Switch && c.law != Law::Steps) {
                EXPECT_EQ(c.steps, 0) << c.label;
            }
            // Named positions, one per step.
            if (c.positions) {
                int names = 1;
                for (const char* p = c.positions; (p = std::strstr(p, ", ")); p += 2) ++names;
                EXPECT_EQ(names, c.steps) << c.label;
            }
            // Only the Mod depths are cubed, and they are Sli4..Sli6 in every type.
            EXPECT_EQ(c.law == Law::Cubed, c.control >= Sli4 && c.control <= Sli6) << c.label;
        }
        std::set<int> jacks, outputs;
        for (const PortRow& p : table->inputs) {
            EXPECT_TRUE(p.index >= Jk1 && p.index <= Jk6);
            EXPECT_TRUE(jacks.insert(p.index).second) << p.index;
            EXPECT_TRUE(p.defaultValue == 0.0f || p.defaultValue == kPatchKeyboardCv ||
                        p.defaultValue == kPatchKeyboardGate);
        }
        for (const PortRow& p : table->outputs) {
            EXPECT_TRUE(p.index >= Out1 && p.index <= Out4);
            EXPECT_TRUE(outputs.insert(p.index).second) << p.index;
        }
        EXPECT_FALSE(outputs.empty());
    }
}

TEST(PanelTable, LawsGiveTheDescribedValues) {
    const struct {
        int type, control;
        float v, expected, tolerance;
        // clang-format off
    } cases[] = {
        {kVco, Knb1, 0.0f, -12.0f, 0.0f},      {kVco, Knb1, 1.0f, 12.0f, 0.0f},
        {kVco, Knb1, 0.5f, 0.0f, 0.0f},        {kVco, Knb2, 0.0f, -100.0f, 0.0f},
        {kVco, Sw1, 0.0f, -2.0f, 0.0f},        {kVco, Sw1, 1.0f, 2.0f, 0.0f},
        {kVco, Sli4, 0.5f, 0.125f, 0.0f},      {kVcf, Sli1, 1.0f, 2.0f, 0.0f},
        {kVcf, Knb1, 0.0f, 65.41f, 0.01f},     {kVcf, Knb1, 0.5f, 2093.0f, 0.1f},
        {kVca, Sli2, 0.5f, 0.25f, 0.0f},       {kAdsr, Knb1, 0.0f, 10.0f, 1e-4f},
        {kAdsr, Knb6, 0.5f, 316.23f, 0.01f},   {kAdsr, Knb8, 1.0f, 10000.0f, 0.01f},
        {kLfo, Knb1, 0.0f, 0.1f, 1e-6f},       {kLfo, Knb2, 0.5f, 3.1623f, 1e-4f},
        {kLfo, Sw2, 1.0f, 5.0f, 0.0f},         {kSeq, Sli1, 1.0f, 12.5f, 1e-4f},
        {kSeq, Knb3, 0.0f, -1.0f, 0.0f},       {kSeq, Sw4, 0.6f, 1.0f, 0.0f},
    };
    // clang-format on
    for (const auto& c : cases) {
        const ControlRow* row = findControl(*panelTable(c.type), c.control);
        ASSERT_NE(row, nullptr) << c.type << " " << c.control;
        EXPECT_NEAR(lawValue(*row, c.v), c.expected, c.tolerance) << row->label << " at " << c.v;
    }
}

// Readouts written by the module, and a marker written over all of them.
void mark(ModuleSlot& s) {
    for (ParamBinding& b : s.sli) readoutString(b.text, "x");
    for (ParamBinding& b : s.knb) readoutString(b.text, "x");
}

TEST(PanelTable, ReadoutsFollowTheControlThatChanged) {
    SlotRig rig(kVcf);
    mark(*rig);
    rig.sli(2, 0.25f);
    EXPECT_EQ(text(rig->sli[1]), "25 %");
    EXPECT_EQ(text(rig->sli[0]), "x");  // untouched: it did not change
    EXPECT_EQ(text(rig->knb[0]), "x");
    rig.set(kPosJk + 0, 0.01f);  // a cable: no readout
    EXPECT_EQ(text(rig->knb[0]), "x");
    rig.knb(3, 0.5f);  // no control of the VCF: nothing to write
    EXPECT_EQ(text(rig->knb[2]), "x");

    // A type write formats every control of the type.
    rig.set(kPosType, 0.02f);
    for (const ControlRow& c : panelTable(kVcf)->controls) {
        if (c.readout == ReadoutFormat::None) continue;
        EXPECT_NE(text(rig->control(c.control)), "x") << c.label;
    }
    // Readouts that depend on another control follow it too: a Tempo Sync
    // switch rewrites its LFO's Freq readout.
    SlotRig lfo(kLfo);
    lfo.knb(1, 0.35f);
    lfo.sw(3, 1.0f);
    EXPECT_EQ(text(lfo->knb[0]), "1/4");
    lfo.sw(3, 0.0f);
    EXPECT_EQ(text(lfo->knb[0]), "1.12 Hz");
}

}  // namespace
