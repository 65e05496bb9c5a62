// The AVX2 build of the lane operations of LaneOps.h, called by
// LaneTypesTest.cpp only where the AVX2 loops run. Every include comes
// before the target switch, as in SimdAvx2.cpp.
#include <cstdint>
#include <cstring>

#include "core/Simd.h"

// in: a laneops::Inputs, out: a laneops::Rows (the same layout in both
// builds).
void laneOpsAvx2(const void* in, void* out);

#if defined(TESSARINE_NO_AVX2)

void laneOpsAvx2(const void*, void*) {}

#else

#pragma GCC target("avx2")
#define TESSARINE_AVX2_TARGET 1

#include "core/Lane8Avx2.h"
#include "core/LaneOps.h"

void laneOpsAvx2(const void* in, void* out) {
    laneops::run<Lane8Avx2>(*static_cast<const laneops::Inputs*>(in), *static_cast<laneops::Rows*>(out));
}

#endif
