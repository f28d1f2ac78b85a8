// A hang guard for rows that plant FIFOs in the game folder: a run that blocks opening one of them
// would otherwise hang the suite. When the run has not ended by a generous deadline, the guard
// lets it go (opening each FIFO for writing and closing it again: a blocked reader then sees an
// empty file) and end() reports it, which the row counts as a failure.
// Threads: construct and end() on the test's thread; the guard's own thread only opens the FIFOs.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace qztest {

class FifoHangGuard {
 public:
  explicit FifoHangGuard(std::vector<std::filesystem::path> fifos);
  ~FifoHangGuard();
  FifoHangGuard(const FifoHangGuard&) = delete;
  FifoHangGuard& operator=(const FifoHangGuard&) = delete;

  // The run ended: true when the guard had to let it go.
  bool end();

 private:
  std::vector<std::filesystem::path> _fifos;
  std::mutex _mutex;
  std::condition_variable _cv;
  bool _ended = false;
  bool _released = false;
  std::thread _thread;
};

}  // namespace qztest
