// Millisecond clock and sleep for the editor's timed redraws and animation.
#pragma once

#include <cstdint>

namespace platform {

// Any thread. Milliseconds of a monotonic clock since an arbitrary start;
// wraps around after about 49.7 days, as a 32-bit tick counter does.
std::uint32_t tickCount();

// Any thread but the audio thread. Suspends the caller for about ms
// milliseconds.
void sleepMs(unsigned ms);

}  // namespace platform
