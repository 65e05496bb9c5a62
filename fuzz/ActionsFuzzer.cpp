// libFuzzer target: a stream of host actions on one instance.
#include <cstdio>
#include <cstdlib>

#include "fuzz/ActionsHarness.h"
#include "fuzz/Seeds.h"

// libFuzzer's thread, once before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::writeSeedsIfAsked("actions");
    return 0;
}

// libFuzzer's thread, once per input; a failed check aborts, which
// libFuzzer reports and saves the input for.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string failure = fuzzing::runActionsInput(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "action stream fails: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
