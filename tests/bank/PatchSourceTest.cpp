// The factory-bank compiler's panel names, checked end to end: a patch
// source written with them is compiled by the built tessarine-bankc, the bank
// is loaded into the built plug-in, and the values it holds, decoded with
// the laws of the module types, must say what the source meant.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/host/PluginHost.h"

namespace {

const std::string kBankc = std::string(TESSARINE_BINARY_DIR) + "/tools/bankc/tessarine-bankc";

class PatchSources : public ::testing::Test {
protected:
    void SetUp() override {
        char t[] = "/tmp/tessarine-patches-XXXXXX";
        dir = mkdtemp(t);
        std::ifstream in(std::string(TESSARINE_SOURCE_DIR) + "/resources/patches/empty.patch");
        std::ofstream(dir + "/empty.patch") << in.rdbuf();
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    void write(const std::string& file, const std::string& text) { std::ofstream(dir + "/" + file) << text; }

    // Runs the compiler; returns its exit status and leaves its messages in
    // `messages`.
    int compile() {
        std::string cmd = "'" + kBankc + "' '" + dir + "/bank.fxb' '" + dir + "' 2>'" + dir + "/messages.txt'";
        int status = std::system(cmd.c_str());
        std::ifstream in(dir + "/messages.txt");
        messages.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return status;
    }

    // Loads the compiled bank into a fresh instance and selects a program.
    void load(int program) {
        ASSERT_EQ(plugin.load(TESSARINE_PLUGIN_PATH), "");
        plugin.open();
        std::ifstream in(dir + "/bank.fxb", std::ios::binary);
        std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(file.size(), 160u);
        plugin.setChunk(std::vector<std::uint8_t>(file.begin() + 160, file.end()), false);
        plugin.setProgram(program);
    }

    float value(const char* name) { return plugin.getParameter(plugin.findParameter(name)); }
    int position(const char* name, int steps) {
        float v = value(name);
        return v >= 1.0f ? steps - 1 : (int)((float)steps * v);
    }

    std::string dir, messages;
    host::PluginHost plugin;
};

TEST_F(PatchSources, PanelNamesMeanWhatThePanelShows) {
    write("001-test.patch",
          "program 1\nname Panel Names\nbase empty\ndefaults menu\n"
          "slot 1 VCO\n  Pitch +7\n  Fine -25\n  Octave -1\n  Form square\n  FM on\n  PWM 35%\n"
          "slot 2 VCF\n  Freq 2093Hz\n  Mode hpf\n  Mod3ToReso on\n"
          "slot 3 ADSR\n  A1 300ms\n  R2 2s\n  S1 0.25\n"
          "slot 4 LFO\n  Freq1 2Hz\n  Form1 saw-up\n  Freq2 1/16\n  Sync2 on\n"
          "slot 5 SEQ\n  Rate 1/8\n  Sync on\n  Step1 +7st\n  Step2 -12st\n  Mode gap\n"
          "defaults zero\n"
          "slot 6 VCO\n");
    ASSERT_EQ(compile(), 0) << messages;
    load(1);
    // Decoded with the laws of each module type, as the modules decode them.
    EXPECT_EQ(position("M1Knb1", 25) - 12, 7);                 // semitones
    EXPECT_EQ((int)(200.0f * (value("M1Knb2") - 0.5f)), -25);  // cents
    EXPECT_EQ(position("M1Sw1", 5) - 2, -1);                   // octave
    EXPECT_EQ(position("M1Sw2", 5), 3);                        // square
    EXPECT_EQ(value("M1Sw3"), 1.0f);
    EXPECT_EQ(value("M1Sli1"), 0.35f);
    EXPECT_NEAR(8.175799 * std::exp2(10.0 * (value("M2Knb1") + 0.3)), 2093.0, 0.5);  // cutoff Hz
    EXPECT_EQ(position("M2Sw1", 3), 2);                                              // top position, high-pass
    EXPECT_EQ(value("M2Sw4"), 1.0f);
    EXPECT_NEAR(10.0 * std::pow(1000.0, value("M3Knb1")), 300.0, 0.01);  // ms
    EXPECT_NEAR(10.0 * std::pow(1000.0, value("M3Knb8")), 2000.0, 0.1);
    EXPECT_EQ(value("M3Knb3"), 0.25f);
    EXPECT_NEAR(0.1 * std::pow(1000.0, value("M4Knb1")), 2.0, 1e-4);  // Hz
    EXPECT_EQ(position("M4Sw1", 6), 5);                               // rising saw
    EXPECT_EQ(position("M4Knb2", 10), 7);                             // division 1/16
    EXPECT_EQ(value("M4Sw4"), 1.0f);
    EXPECT_EQ(position("M5Sli1", 10), 5);                             // division 1/8
    EXPECT_NEAR(2.0f * value("M5Knb1") - 1.0f, 7.0f / 12.0f, 1e-6f);  // step level
    EXPECT_NEAR(2.0f * value("M5Knb2") - 1.0f, -1.0f, 1e-6f);
    EXPECT_EQ(position("M5Sw1", 3), 1);  // gap
    // Switch words sit at the centres of their positions.
    EXPECT_EQ(value("M1Sw2"), 0.7f);
    EXPECT_NEAR(value("M4Sw1"), 11.0f / 12.0f, 1e-6f);
    // Unnamed controls: the module menu's values, then zeros again.
    EXPECT_EQ(value("M1Sli4"), 1.0f);
    EXPECT_EQ(value("M1Jk4"), 0.41f);
    EXPECT_EQ(value("M3Knb2"), 0.5f);
    EXPECT_EQ(value("M3Jk1"), 0.42f);
    EXPECT_EQ(value("M6Knb1"), 0.0f);
    EXPECT_EQ(value("M6Jk4"), 0.0f);
}

TEST_F(PatchSources, RawNamesStillWorkBesideThePanelNames) {
    write("002-raw.patch",
          "program 2\nname Raw\nbase empty\nslot 1 VCO\n  Knb1 0.5\n  Sw2 0.73\n  Jk4 keyboard CV\n"
          "  Jk5 slot 5 output 1\nglobal\n  OMJk1 slot 3 output 1\n  MasterVol 0.5\n");
    ASSERT_EQ(compile(), 0) << messages;
    load(2);
    EXPECT_EQ(value("M1Knb1"), 0.5f);
    EXPECT_EQ(value("M1Sw2"), 0.73f);
    EXPECT_EQ(value("M1Jk5"), 0.17f);
    EXPECT_EQ(value("M1Knb2"), 0.0f);  // without "defaults menu" unnamed controls hold 0
    EXPECT_EQ(value("OMJk1"), 0.09f);
}

TEST_F(PatchSources, BadValuesAreRefusedWithFileAndLine) {
    struct Case {
        const char* line;
        const char* says;
    } cases[] = {
        {"  Pitch +13", "semitones"},
        {"  Octave 3", "Octave"},
        {"  Form sawtooth", "random sine triangle square saw"},
        {"  Cutoff 0.5", "unknown control 'Cutoff' of a VCO"},
        {"  Mod1 1.5", "bad value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        write("003-bad.patch", std::string("program 3\nname Bad\nslot 1 VCO\n") + c.line + "\n");
        EXPECT_NE(compile(), 0);
        EXPECT_NE(messages.find("003-bad.patch:4:"), std::string::npos) << messages;
        EXPECT_NE(messages.find(c.says), std::string::npos) << messages;
    }
}

}  // namespace
