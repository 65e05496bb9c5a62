// Which vector build of the sample loops runs.
#pragma once

#if (defined(_WIN32) && defined(__GNUC__)) || defined(__clang__) || !(defined(__x86_64__) || defined(_M_X64))
// 64-bit Windows GCC does not align the stack to 32 bytes for spilled
// 256-bit registers, and clang does not take GCC's target pragma that the
// AVX2 builds use, so the AVX2 loops are not built there (the SSE2 loops
// give the same samples).
#if !defined(TESSARINE_NO_AVX2)
#define TESSARINE_NO_AVX2 1
#endif
#endif

// Audio thread. True when the AVX2 builds run: the processor and the
// operating system support AVX2 (checked once per process), the build does
// not define TESSARINE_NO_AVX2, and the platform keeps 32-byte stack
// alignment for vector spills (not 64-bit Windows with GCC).
bool useAvx2();
