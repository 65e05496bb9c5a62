#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/ControllerMap.h"
#include "platform/Profile.h"

namespace {

struct TempDir {
    std::string path;
    TempDir() {
        char t[] = "/tmp/tessarine-ini-XXXXXX";
        path = mkdtemp(t);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string file(const char* name) const { return path + "/" + name; }
};

std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    std::string l;
    while (std::getline(in, l)) lines.push_back(l);
    return lines;
}

void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

}  // namespace

TEST(ControllerMap, WithoutAFileOnlyVolumeAndPanHaveControllers) {
    TempDir dir;
    const std::string ini = dir.file("Synth.ini");
    {
        ControllerMap map(ini);
        for (int j = 0; j < 268; ++j) ASSERT_EQ(map.controller(j), -1) << j;
        EXPECT_EQ(map.controller(268), 7);
        EXPECT_EQ(map.parameter(268), 268);
        EXPECT_EQ(map.controller(269), 10);
        EXPECT_EQ(map.parameter(269), 269);
    }
    std::vector<std::string> lines = readLines(ini);
    ASSERT_EQ(lines.size(), 271u);
    EXPECT_EQ(lines[0], "[midicc]");
    EXPECT_EQ(lines[1], "M1Type=-1");
    EXPECT_EQ(lines[2], "M1Sli1=-1");
    EXPECT_EQ(lines[268], "Mono=-1");
    EXPECT_EQ(lines[269], "MasterVol=7");
    EXPECT_EQ(lines[270], "MasterPan=10");
}

TEST(ControllerMap, EditedFileDrivesParametersInOrderAndIsRewrittenInPlace) {
    TempDir dir;
    const std::string ini = dir.file("Synth.ini");
    write(ini,
          "; my controllers\n[other]\nkeep=1\n[MIDICC]\nM2Knb1=74\nGlide=300\nUnknownKey=5\nm1knb1=74\n"
          "BendRange=0\nMasterPan=abc\nM1Sli1= -3\n");
    {
        ControllerMap map(ini);
        std::vector<int> for74;
        for (int j = 0; j < map.count(); ++j)
            if (map.controller(j) == 74) for74.push_back(map.parameter(j));
        ASSERT_EQ(for74.size(), 2u);
        EXPECT_EQ(for74[0], 7);   // M1Knb1 inserted first (parameter order)
        EXPECT_EQ(for74[1], 32);  // M2Knb1
        auto controllerOf = [&](int parameter) {
            for (int j = 0; j < map.count(); ++j)
                if (map.parameter(j) == parameter && map.controller(j) != 255) return map.controller(j);
            return 255;
        };
        EXPECT_EQ(controllerOf(266), 255) << "Glide at 300 has no controller";
        EXPECT_EQ(controllerOf(265), 0);
        EXPECT_EQ(controllerOf(269), 0);  // no digits read 0
        EXPECT_EQ(controllerOf(1), -3);
        for (int j = 1; j < map.count(); ++j) ASSERT_LE(map.controller(j - 1), map.controller(j));
    }
    platform::ProfileFile after(ini);
    EXPECT_EQ(after.getInt("midicc", "Glide", -7), 0);
    EXPECT_EQ(after.getInt("midicc", "BendRange", -7), 0);
    EXPECT_EQ(after.getInt("midicc", "M2Knb1", -7), 74);
    EXPECT_EQ(after.getInt("midicc", "UnknownKey", -7), 5);
    EXPECT_EQ(after.getInt("other", "keep", -7), 1);
    std::vector<std::string> lines = readLines(ini);
    EXPECT_EQ(lines[0], "; my controllers");
    EXPECT_EQ(lines[4], "M2Knb1=74");  // updated where it stood
    EXPECT_EQ(lines.size(), 11u + (270u - 6u));  // six known keys updated, the rest appended
}

// Only the numbers a control change can carry, 1..127, drive parameters:
// not 0, not the negative "none", not a number of 128 or more from the file,
// and not the free positions that a value of 255 or more leaves behind.
TEST(ControllerMap, OnlyControllers1To127DriveParameters) {
    TempDir dir;
    const std::string ini = dir.file("Synth.ini");
    write(ini, "[midicc]\nGlide=300\nM1Knb1=200\nM2Knb1=127\nBendRange=0\n");
    {
        ControllerMap map(ini);
        for (int c : {-1, 0, 128, 200, 255, 300, 1 << 30}) {
            const ControllerMap::Range r = map.pairsFor(c);
            EXPECT_EQ(r.first, r.last) << "controller " << c;
        }
        const ControllerMap::Range top = map.pairsFor(127);
        ASSERT_EQ(top.last - top.first, 1);
        EXPECT_EQ(map.parameter(top.first), 32);
        const ControllerMap::Range volume = map.pairsFor(7);
        ASSERT_EQ(volume.last - volume.first, 1);
        EXPECT_EQ(map.parameter(volume.first), 268);
    }
    platform::ProfileFile after(ini);
    EXPECT_EQ(after.getInt("midicc", "M1Knb1", -7), 200);  // kept as the file had it
    EXPECT_EQ(after.getInt("midicc", "Glide", -7), 0);
}

TEST(ControllerMap, UnwritableFolderIsNotAnError) {
    ControllerMap map("/proc/no-such-folder/Synth.ini");
    EXPECT_EQ(map.controller(268), 7);
}

TEST(ControllerMap, SettingsPathReplacesTheExtension) {
    EXPECT_EQ(ControllerMap::settingsPathFor("/opt/vst/Tessarine x64.so"), "/opt/vst/Tessarine x64.ini");
    EXPECT_EQ(ControllerMap::settingsPathFor("C:\\Plugins\\Tessarine x64.dll"), "C:\\Plugins\\Tessarine x64.ini");
    EXPECT_EQ(ControllerMap::settingsPathFor("/opt/v.st/Tessarine"), "/opt/v.st/Tessarine.ini");
}
