// Flush-to-zero for the duration of a processing call: results that would be
// subnormal become zero (and subnormal operands count as zero). The caller's
// mode is restored when the scope ends, on every return path.
#pragma once

#include <xmmintrin.h>

namespace platform {

// The processor's floating-point control and status word (MXCSR): bit 15
// flush-to-zero, bit 6 denormals-are-zero.
inline unsigned floatControlWord() { return _mm_getcsr(); }

class FlushToZeroScope {
public:
    FlushToZeroScope() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero); }
    ~FlushToZeroScope() { _mm_setcsr(saved_); }
    FlushToZeroScope(const FlushToZeroScope&) = delete;
    FlushToZeroScope& operator=(const FlushToZeroScope&) = delete;

private:
    static constexpr unsigned kFlushToZero = 0x8000;
    static constexpr unsigned kDenormalsAreZero = 0x0040;
    unsigned saved_;
};

}  // namespace platform
