/*
 * Runs a watchdog thread that waits until end() or the deadline; past the deadline it opens each
 * FIFO for writing, without blocking, every 50 ms until end() is called.
 */
#include "tests/support/FifoHangGuard.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>

namespace qztest {

namespace {
// Far beyond any run of the fault tables: only a run blocked for good reaches it.
constexpr auto kDeadline = std::chrono::seconds(30);
constexpr auto kRetry = std::chrono::milliseconds(50);
}  // namespace

FifoHangGuard::FifoHangGuard(std::vector<std::filesystem::path> fifos) : _fifos(std::move(fifos)) {
  // With no FIFOs no thread starts, and end() returns false.
  if (_fifos.empty()) return;
  _thread = std::thread([this] {
    std::unique_lock<std::mutex> lock(_mutex);
    // A true result means end() came first, so nothing is released.
    if (_cv.wait_for(lock, kDeadline, [this] { return _ended; })) return;
    _released = true;
    while (!_ended) {
      for (const std::filesystem::path& fifo : _fifos) {
        // O_NONBLOCK makes the open fail at once while no reader has it open; the loop retries
        // since the run may reach the FIFO later.
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
      }
      _cv.wait_for(lock, kRetry, [this] { return _ended; });
    }
  });
}

FifoHangGuard::~FifoHangGuard() { end(); }

bool FifoHangGuard::end() {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _ended = true;
  }
  _cv.notify_all();
  if (_thread.joinable()) _thread.join();
  return _released;
}

}  // namespace qztest
