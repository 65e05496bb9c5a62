// The settings reader under arbitrary bytes, in memory as the file code
// reads and writes it (the file code only adds the safe reading and writing
// around the same text): the input is the settings text, a controller map is
// built from it and must keep its invariants (controllers ascending, nothing
// stored at 255 or above but the free positions, at most one pair per
// parameter, pairs of equal controllers in parameter order). An untouched
// text must come back byte for byte, and the text the map writes back must
// hold every parameter's controller (0 for one that had no pair) where a
// reader finds it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/ControllerMap.h"
#include "fuzz/Harness.h"
#include "platform/Profile.h"

namespace fuzzing {

class SettingsHarness {
public:
    std::string run(const std::uint8_t* data, std::size_t size) {
        // The reader is linear in the input; longer inputs than the fuzzer's
        // usual lengths only cost time.
        const std::string_view input(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 1u << 16));
        platform::ProfileText text(input);
        if (text.text() != input) return "the untouched text does not come back byte for byte";

        int expected[kNumParams];
        {
            const ControllerMap map(text);
            if (std::string f = check(map); !f.empty()) return f;
            for (int i = 0; i < kNumParams; ++i) expected[i] = 0;
            for (int j = 0; j < map.count(); ++j)
                if (map.controller(j) != kFree) expected[map.parameter(j)] = map.controller(j);
            map.writeTo(text);
        }
        // The rewritten text holds, as the value of every parameter's key,
        // the decimal controller it had, where a reader finds it (so it
        // reads back as it was and writing it again changes nothing).
        const std::string written = text.text();
        const platform::ProfileText reread(written);
        const ParamDef* defs = parameterDefinitions();
        for (int i = 0; i < kNumParams; ++i) {
            std::string_view value;
            if (!reread.find("midicc", defs[i].name, value))
                return format("the rewritten text has no key %s", defs[i].name);
            if (value != std::to_string(expected[i]))
                return format("parameter %d had controller %d, the rewritten text holds \"%.*s\"", i, expected[i],
                              (int)value.size(), value.data());
        }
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
};

inline std::string runSettingsInput(const std::uint8_t* data, std::size_t size) {
    static SettingsHarness harness;
    return harness.run(data, size);
}

}  // namespace fuzzing
