// The settings-file reader under arbitrary bytes: the input is written as the
// settings file, a controller map is built from it and must keep its
// invariants (controllers ascending, nothing stored at 255 or above but the
// free positions, at most one pair per parameter, pairs of equal controllers
// in parameter order). The file the map writes back must read again as the
// same map, with 0 for every parameter that had no pair.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/ControllerMap.h"
#include "fuzz/Harness.h"

namespace fuzzing {

class SettingsHarness {
public:
    SettingsHarness() {
        char dir[] = "/tmp/tessarine-fuzz-ini-XXXXXX";
        if (mkdtemp(dir)) dir_ = dir;
        path_ = dir_ + "/Tessarine x64.ini";
    }
    ~SettingsHarness() {
        std::remove(path_.c_str());
        rmdir(dir_.c_str());
    }

    std::string run(const std::uint8_t* data, std::size_t size) {
        if (dir_.empty()) return "no temporary folder";
        if (FILE* f = std::fopen(path_.c_str(), "wb")) {
            if (size) std::fwrite(data, 1, size, f);
            std::fclose(f);
        } else {
            return "cannot write " + path_;
        }
        int expected[kNumParams];
        {
            ControllerMap map(path_);
            if (std::string f = check(map); !f.empty()) return f;
            for (int i = 0; i < kNumParams; ++i) expected[i] = 0;
            for (int j = 0; j < map.count(); ++j)
                if (map.controller(j) != kFree) expected[map.parameter(j)] = map.controller(j);
        }  // rewrites the file
        ControllerMap again(path_);
        if (std::string f = check(again); !f.empty()) return "after the rewrite: " + f;
        int found[kNumParams];
        for (int i = 0; i < kNumParams; ++i) found[i] = kFree;
        for (int j = 0; j < again.count(); ++j)
            if (again.controller(j) != kFree) found[again.parameter(j)] = again.controller(j);
        for (int i = 0; i < kNumParams; ++i)
            if (found[i] != expected[i])
                return format("parameter %d had controller %d, the rewritten file gives %d", i, expected[i], found[i]);
        return {};
    }

private:
    static constexpr int kFree = 255;

    static std::string check(const ControllerMap& map) {
        if (map.count() != kNumParams) return format("the map has %d positions", map.count());
        bool seen[kNumParams] = {};
        for (int j = 0; j < map.count(); ++j) {
            const int c = map.controller(j), p = map.parameter(j);
            if (j > 0 && c < map.controller(j - 1))
                return format("controllers not ascending at %d: %d after %d", j, c, map.controller(j - 1));
            if (c == kFree) continue;
            if (c > kFree) return format("position %d stores controller %d", j, c);
            if (p < 0 || p >= kNumParams) return format("position %d pairs controller %d with parameter %d", j, c, p);
            if (seen[p]) return format("parameter %d has two pairs", p);
            seen[p] = true;
            if (j > 0 && c == map.controller(j - 1) && p < map.parameter(j - 1))
                return format("equal controllers %d out of insertion order at %d", c, j);
        }
        return {};
    }

    std::string dir_;
    std::string path_;
};

inline std::string runSettingsInput(const std::uint8_t* data, std::size_t size) {
    static SettingsHarness harness;
    return harness.run(data, size);
}

}  // namespace fuzzing
