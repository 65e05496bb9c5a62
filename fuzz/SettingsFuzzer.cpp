// libFuzzer target: the settings file and the controller map built from it.
#include <cstdio>
#include <cstdlib>

#include "fuzz/SettingsHarness.h"

// libFuzzer's thread, once per input; a failed check aborts, which
// libFuzzer reports and saves the input for.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string failure = fuzzing::runSettingsInput(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "settings input fails: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
