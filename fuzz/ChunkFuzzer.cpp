// libFuzzer target: the state-chunk reader in program and bank form.
#include <cstdio>
#include <cstdlib>

#include "fuzz/ChunkHarness.h"
#include "fuzz/Seeds.h"

// libFuzzer's thread, once before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::writeSeedsIfAsked("chunk");
    return 0;
}

// libFuzzer's thread, once per input; a failed check aborts, which
// libFuzzer reports and saves the input for.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string failure = fuzzing::runChunkInput(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "chunk input fails: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
