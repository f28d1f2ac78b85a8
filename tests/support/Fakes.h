// Recorders of the Foundation's assertion reports and log records, each installed for its
// lifetime; with the platform's test doubles (PlatformFakes.h).
#pragma once

#include <mutex>
#include <vector>

#include "Foundation/Common.h"
#include "Foundation/QZAssert.h"
#include "tests/support/PlatformFakes.h"

namespace qztest {

class AssertionRecorder {
 public:
  AssertionRecorder();
  ~AssertionRecorder();
  std::vector<qz::AssertionReport> reports() const;
  size_t count() const;
  void clear();

 private:
  mutable std::mutex _mutex;
  std::vector<qz::AssertionReport> _reports;
  qz::AssertionHandler _previous;
};

class LogRecorder {
 public:
  LogRecorder();
  ~LogRecorder();
  std::vector<qz::LogRecord> records() const;

 private:
  mutable std::mutex _mutex;
  std::vector<qz::LogRecord> _records;
  qz::LogSink _previous;
};

}  // namespace qztest
