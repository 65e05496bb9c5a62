// Which vector build of the sample loops runs.
#pragma once

#if defined(__clang__) || !(defined(__x86_64__) || defined(_M_X64))
// clang does not take GCC's target pragma that the AVX2 builds use, so the
// AVX2 loops are not built there (the SSE2 loops give the same samples).
// (64-bit Windows GCC does not align the stack to 32 bytes for spilled
// 256-bit registers: that build has the assembler encode every aligned
// vector move as an unaligned one, see CMakeLists.txt.)
#if !defined(TESSARINE_NO_AVX2)
#define TESSARINE_NO_AVX2 1
#endif
#endif

// Audio thread. True when the AVX2 builds run: the processor and the
// operating system support AVX2 (checked once per process) and the build
// does not define TESSARINE_NO_AVX2.
bool useAvx2();
