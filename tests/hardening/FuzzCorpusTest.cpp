// The fuzz targets' committed inputs, replayed through the same harnesses:
// the hand-made seeds of fuzz/corpus and every input that once failed,
// kept in fuzz/regressions/<target>/ (scripts/fuzz.sh copies new findings
// there). Each must pass all of its target's checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/ActionsHarness.h"
#include "fuzz/ChunkHarness.h"
#include "fuzz/SettingsHarness.h"

namespace {

using Harness = std::string (*)(const std::uint8_t*, std::size_t);

// Runs every file below fuzz/corpus/<target> and fuzz/regressions/<target>;
// returns the number of files.
int replay(const char* target, Harness run) {
    int files = 0;
    for (const char* kind : {"corpus", "regressions"}) {
        std::filesystem::path dir = std::filesystem::path(TESSARINE_SOURCE_DIR) / "fuzz" / kind / target;
        if (!std::filesystem::is_directory(dir)) continue;
        std::vector<std::filesystem::path> paths;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            if (entry.is_regular_file()) paths.push_back(entry.path());
        std::sort(paths.begin(), paths.end());
        for (const auto& path : paths) {
            std::ifstream in(path, std::ios::binary);
            std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(run(bytes.data(), bytes.size()), "") << path;
            ++files;
        }
    }
    return files;
}

}  // namespace

TEST(FuzzCorpus, ChunkInputsPass) { EXPECT_GT(replay("chunk", fuzzing::runChunkInput), 0); }
TEST(FuzzCorpus, SettingsInputsPass) { EXPECT_GT(replay("settings", fuzzing::runSettingsInput), 0); }
TEST(FuzzCorpus, HostActionInputsPass) {
    // A new instance for every input, so that one input's fault cannot show
    // up as a failure of the next.
    setenv("TESSARINE_FUZZ_FRESH", "1", 1);
    EXPECT_GT(replay("actions", fuzzing::runActionsInput), 0);
}
