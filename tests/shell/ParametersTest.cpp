/*
 * Checks the path of a parameter from its fixed table to the consumers of a change. The table test
 * pins the index layout, ten slots of 25 entries followed by the global ones and the screen entry
 * at 270, and the registry test binds names to those entries. The fixture tests then drive a whole
 * instance through setParameter and read back the registry, the current program and the texts. The
 * last test swaps in an editor and appends a module that write to one shared log, so a single
 * change shows in which order it arrives and what state has already been updated by then.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "support/Instance.h"

TEST(ParameterTable, NamesRolesAndDefaultsFollowTheNamingScheme) {
    const ParamDef* d = parameterDefinitions();
    const char* slot1[25] = {"M1Type", "M1Sli1", "M1Sli2", "M1Sli3", "M1Sli4", "M1Sli5", "M1Sli6", "M1Knb1", "M1Knb2",
                             "M1Knb3", "M1Knb4", "M1Knb5", "M1Knb6", "M1Knb7", "M1Knb8", "M1Sw1",  "M1Sw2",  "M1Sw3",
                             "M1Sw4",  "M1Jk1",  "M1Jk2",  "M1Jk3",  "M1Jk4",  "M1Jk5",  "M1Jk6"};
    const int roles[25] = {1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 8, 8, 5, 5, 5, 5, 5, 5};
    // Covers slot 1 completely; the checks after the loop only sample the other slots, relying on
    // the same 25-entry pattern repeating.
    for (int k = 0; k < 25; ++k) {
        EXPECT_STREQ(d[k].name, slot1[k]);
        EXPECT_EQ(d[k].role, roles[k]);
        EXPECT_EQ(d[k].slot, 1);
        EXPECT_FLOAT_EQ(d[k].defaultValue, k == 0 ? 0.0f : 0.01f);
    }
    EXPECT_STREQ(d[25].name, "M2Type");
    // The last entry of the tenth slot: 9 * 25 + 24 = 249, so the entries outside the slots begin
    // at 250.
    EXPECT_STREQ(d[249].name, "M10Jk6");
    EXPECT_EQ(d[249].slot, 10);
    EXPECT_FLOAT_EQ(d[slotParam(3, 0)].defaultValue, 0.03f);
    EXPECT_STREQ(d[250].name, "OMJk1");
    EXPECT_STREQ(d[267].name, "Mono");
    EXPECT_EQ(d[267].role, 8);
    EXPECT_EQ(d[268].defaultController, 7);
    EXPECT_EQ(d[269].defaultController, 10);
    EXPECT_EQ(d[266].defaultController, -1);
    EXPECT_STREQ(d[270].name, "Scr");
    EXPECT_EQ(d[270].kind, 16);
    EXPECT_EQ(d[270].width, 855);
    EXPECT_EQ(d[270].height, 550);
    EXPECT_EQ(d[270].imageId, 261);
    EXPECT_EQ(d[270].frames, 480);
    // Stops before 270, because the screen entry has its own kind and frame count, checked above.
    for (int i = 0; i < 270; ++i) {
        EXPECT_EQ(d[i].kind, 6);
        EXPECT_EQ(d[i].frames, 15);
        EXPECT_LE(std::strlen(d[i].name), 10u);
    }
    // The sections find a parameter's slot and the type selectors from the
    // index layout, without the table.
    for (int i = 0; i < kNumEntries; ++i) {
        EXPECT_EQ(slotOfParam(i), d[i].slot) << d[i].name;
        EXPECT_EQ(isModuleTypeParam(i), d[i].role == kRoleModuleType) << d[i].name;
    }
}

// Binds two spellings of one name to entry 0 and writes the value only afterwards, so both
// bindings must read the registry's current value and not a copy taken while binding. An unknown
// name still leaves a usable binding that reads 0 with an empty text, while findParameter reports
// it as -1.
TEST(ParameterRegistry, BindsByNameIgnoringCaseAndUnknownNamesReadZero) {
    ParameterRegistry reg;
    ParamBinding upper, lower, unknown;
    reg.bindParameter("M1TYPE", upper);
    reg.bindParameter("m1type", lower);
    reg.bindParameter("NoSuchName", unknown);
    reg[0].value = 0.25f;
    EXPECT_FLOAT_EQ(upper.get(), 0.25f);
    EXPECT_FLOAT_EQ(lower.get(), 0.25f);
    EXPECT_EQ(reg[0].readout, &lower.text);  // the last binding owns the readout
    EXPECT_EQ(unknown.get(), 0.0f);
    EXPECT_EQ(unknown.text.length(), 0u);
    EXPECT_EQ(reg.findParameter("masterpan"), 269);
    EXPECT_EQ(reg.findParameter("Scr"), 270);
    EXPECT_EQ(reg.findParameter("NoSuchName"), -1);
}

class InstanceParameters : public ::testing::Test {
protected:
    // The test framework builds a new fixture object for each test, so values set in one test do
    // not carry over into the next.
    TestInstance t;
};

// Values outside 0 to 1 are limited to the nearer end, infinities included. NaN compares false
// with everything, so it has no nearer end; it must come out as 0 in both places where the value
// is kept.
TEST_F(InstanceParameters, ClampsAndStoresInRegistryAndCurrentProgram) {
    struct Case {
        float in, stored;
    } cases[] = {{1.7f, 1.0f},
                 {-0.2f, 0.0f},
                 {0.3f, 0.3f},
                 {std::numeric_limits<float>::quiet_NaN(), 0.0f},
                 {std::numeric_limits<float>::infinity(), 1.0f},
                 {-std::numeric_limits<float>::infinity(), 0.0f}};
    for (const Case& c : cases) {
        t->setParameter(5, c.in);
        EXPECT_EQ(t->getParameter(5), c.stored) << c.in;
        EXPECT_EQ(t->program(t->getProgram()).values[5].load(), c.stored) << c.in;
    }
}

TEST_F(InstanceParameters, ScreenEntryAndOutOfRangeIndices) {
    // Entry 269 is the direct neighbour of the screen entry, so its stored program value would
    // reveal a write for 270 that landed one place too low.
    float before = t->program(0).values[269].load();
    t->setParameter(270, 0.3f);
    EXPECT_FLOAT_EQ(t->getParameter(270), 0.3f);
    EXPECT_EQ(t->program(0).values[269].load(), before);
    // 271 is the first index past the table and -1 lies just below it: the writes must have no
    // effect that can be read back, and reading gives 0.
    t->setParameter(271, 0.7f);
    t->setParameter(-1, 0.7f);
    EXPECT_EQ(t->getParameter(271), 0.0f);
    EXPECT_EQ(t->getParameter(-1), 0.0f);

    char text[64];
    t->getParameterName(269, text);
    EXPECT_STREQ(text, "MasterPan");
    // Filled beforehand, so that an empty result proves the call wrote the terminator and did not
    // just leave the buffer alone.
    std::strcpy(text, "junk");
    t->getParameterName(270, text);
    EXPECT_STREQ(text, "");
    for (int i : {0, 100, 269, 270, -5}) {
        std::strcpy(text, "junk");
        t->getParameterLabel(i, text);
        EXPECT_STREQ(text, "");
    }
}

// The digits after the sixth decimal are cut, not rounded. The float nearest to 0.01 is about
// 0.0099999998, so it shows as 0.009999, where printf-style rounding would give 0.010000.
TEST_F(InstanceParameters, DisplayTruncatesFractionDigits) {
    struct Case {
        float v;
        const char* text;
    } cases[] = {{0.01f, "0.009999"}, {0.5f, "0.500000"}, {1.0f, "1.000000"}, {0.0f, "0.000000"}, {0.3f, "0.300000"}};
    char text[64];
    for (const Case& c : cases) {
        t->setParameter(10, c.v);
        t->getParameterDisplay(10, text);
        EXPECT_STREQ(text, c.text);
    }
    std::strcpy(text, "junk");
    t->getParameterDisplay(270, text);
    EXPECT_STREQ(text, "");
}

// Records the order in which a parameter change reaches the consumers.
namespace {
struct Order {
    std::vector<std::string> calls;
};

class RecordingEditor : public vst::AEffEditor {
public:
    RecordingEditor(vst::AudioEffect* fx, Order& o) : vst::AEffEditor(fx), order(o) {}
    void setParameter(vst::Int32, float) override { order.calls.push_back("editor"); }
    Order& order;
};

// Notes the output gain and the length of the glide readout at the moment it is notified. Old
// values in the entry show that the master stage and the voices had not yet handled the change.
class RecordingModule final : public Module {
public:
    RecordingModule(Order& o, ModuleList& list, VoiceManager& v) : order(o), list_(list), voices_(v) {}
    int attach() override { return 0; }
    void sampleRateChanged(int) override {}
    void programChanged(int) override {}
    void parameterChanged(int, float) override {
        // The master stage and the voices come after every module.
        order.calls.push_back("module gain=" + std::to_string(list_.outputGainL()) +
                              " glide=" + std::to_string(voices_.glide.text.length()));
    }
    void process(int) override {}
    void setMuted(int) override {}
    Order& order;
    ModuleList& list_;
    VoiceManager& voices_;
};
}  // namespace

TEST(ParameterNotification, EditorFirstThenModulesThenMasterStageThenVoices) {
    TestInstance t;
    Order order;
    t->setEditor(new RecordingEditor(t.synth.get(), order));  // in place of the instance's own
    RecordingModule probe(order, t->moduleList(), t->voices());
    t->moduleList().add(&probe);

    t->setParameter(kMasterVol, 1.0f);  // gain before: 0.5 * 2 * 0.5 = 0.5
    // Emptied so that a length of 0 in the log means the voices have not rewritten the readout.
    // The log is cleared as well, to drop the entries of the preparing change.
    t->voices().glide.text.clear();
    order.calls.clear();
    t->setParameter(kMasterVol, 0.25f);
    // Fatal on a mismatch, because the next lines index both entries; it also proves that each
    // recorder was called exactly once.
    ASSERT_EQ(order.calls.size(), 2u);
    EXPECT_EQ(order.calls[0], "editor");
    // The probe (the last module) still saw the old master gain.
    EXPECT_EQ(order.calls[1], "module gain=" + std::to_string(1.0f) + " glide=0");
    // By the formula above, 0.25 * 2 * 0.5 = 0.25, while the preparing change had left 1.0 * 2 *
    // 0.5 = 1.0, the value the probe logged.
    EXPECT_FLOAT_EQ(t->moduleList().outputGainL(), 0.25f);
    // A change of the glide: the probe comes before the voices rewrite
    // their readout.
    order.calls.clear();
    t->setParameter(kGlide, 0.3f);
    ASSERT_EQ(order.calls.size(), 2u);
    EXPECT_EQ(order.calls[0], "editor");
    // The gain is now the settled 0.25, and the glide length is still 0, since the volume change
    // did not touch that readout.
    EXPECT_EQ(order.calls[1], "module gain=" + std::to_string(0.25f) + " glide=0");
    EXPECT_GT(t->voices().glide.text.length(), 0u);
}
