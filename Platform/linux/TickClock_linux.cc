/*
 * Returns milliseconds as a 32-bit count from the TickSource that setTickSource stored, else from
 * CLOCK_MONOTONIC; the count wraps about every 49.7 days.
 */
#include <atomic>
#include <ctime>

#include "Platform/TickClock.h"

namespace platform {
namespace {
std::atomic<TickSource*> g_source{nullptr};
}

std::uint32_t getTickCount() {
  if (TickSource* source = g_source.load(std::memory_order_acquire)) return source->now();
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const auto ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<std::uint32_t>(ms);
}

void setTickSource(TickSource* source) { g_source.store(source, std::memory_order_release); }

}  // namespace platform
