// Time limits and repeat counts of the thread and task library are unsigned
// 32-bit millisecond counts (never size_t, whose largest value depends on the
// platform). One value means "no limit".
#ifndef THREAD_LIMITS_H
#define THREAD_LIMITS_H

#include <cstdint>

namespace thread {

constexpr std::uint32_t kNoLimit = 0xFFFFFFFFu;

}  // namespace thread

#endif  // THREAD_LIMITS_H
