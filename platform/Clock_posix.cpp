#include "platform/Clock.h"

#include <errno.h>
#include <time.h>

namespace platform {

std::uint32_t tickCount() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Unsigned arithmetic: the 32-bit result wraps like a tick counter.
    return (std::uint32_t)((std::uint64_t)ts.tv_sec * 1000u + (std::uint64_t)ts.tv_nsec / 1000000u);
}

void sleepMs(unsigned ms) {
    timespec ts{(time_t)(ms / 1000u), (long)(ms % 1000u) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
}

}  // namespace platform
