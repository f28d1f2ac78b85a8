// The program's one monotonic millisecond tick (GetTickCount semantics: 32 bits, wraps after about
// 49.7 days; compare ticks by unsigned difference). Every throttle and timer reads it, so tests
// can drive time by installing their own source. Thread-safe.
#pragma once

#include <cstdint>

namespace platform {

class TickSource {
 public:
  virtual ~TickSource() = default;
  virtual std::uint32_t now() = 0;
};

// Milliseconds of the monotonic clock, cut to 32 bits.
std::uint32_t getTickCount();

// Milliseconds elapsed from `since` to now, correct across the 32-bit wrap.
inline std::uint32_t ticksSince(std::uint32_t since) { return getTickCount() - since; }

// Installs a source for tests (nullptr restores the monotonic clock). The source must outlive its
// installation; install it before starting threads that read the tick.
void setTickSource(TickSource* source);

}  // namespace platform
