// The AVX2 build of the effects loop: the same code in three-operand
// encoding. Every include comes before the target switch, so that nothing
// the rest of the program shares is compiled for AVX2; after it, only the
// loop (internal linkage) and its entry point.
#include "effects/EffectJob.h"

#include <cmath>

#include "core/Dsp.h"
#include "core/Lane8.h"
#include "core/Simd.h"

#if defined(TESSARINE_NO_AVX2)

// Never called: useAvx2() is false.
void effectBlockAvx2(EffectJob&) {}

#else

#pragma GCC target("avx2")
#define TESSARINE_AVX2_TARGET 1

#include "effects/EffectKernel.h"

void effectBlockAvx2(EffectJob& job) { fx::effectBlock(job); }

#endif
