/*
 * Forwards both calls to Win32, whose tick count advances in coarse steps.
 */
#include "platform/Clock.h"

#include <windows.h>

namespace platform {

std::uint32_t tickCount() { return (std::uint32_t)GetTickCount(); }

void sleepMs(unsigned ms) { Sleep(ms); }

}  // namespace platform
