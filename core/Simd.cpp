#include "core/Simd.h"

namespace {

// Decided when the library is loaded, so the audio thread only reads it.
bool detectAvx2() {
#if defined(TESSARINE_NO_AVX2)
    return false;
#else
    __builtin_cpu_init();  // static initialisers may run before libgcc's
    return __builtin_cpu_supports("avx2") != 0;
#endif
}

const bool kAvx2 = detectAvx2();

}  // namespace

bool useAvx2() { return kAvx2; }
