/*
 * Each recorder installs its handler or sink in the constructor and restores the previous one in
 * the destructor, so recorders must end in reverse order of creation. Records are appended and
 * copied out under a lock because they may arrive from other threads.
 */
#include "tests/support/Fakes.h"

namespace qztest {

AssertionRecorder::AssertionRecorder() {
  _previous = qz::setAssertionHandler([this](const qz::AssertionReport& report) {
    std::lock_guard<std::mutex> lock(_mutex);
    _reports.push_back(report);
    return false;
  });
}

AssertionRecorder::~AssertionRecorder() { qz::setAssertionHandler(_previous); }

// Returns a copy, so later reports do not change what the caller holds.
std::vector<qz::AssertionReport> AssertionRecorder::reports() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _reports;
}

size_t AssertionRecorder::count() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _reports.size();
}

void AssertionRecorder::clear() {
  std::lock_guard<std::mutex> lock(_mutex);
  _reports.clear();
}

LogRecorder::LogRecorder() {
  _previous = qz::setLogSink([this](const qz::LogRecord& record) {
    std::lock_guard<std::mutex> lock(_mutex);
    _records.push_back(record);
  });
}

LogRecorder::~LogRecorder() { qz::setLogSink(_previous); }

std::vector<qz::LogRecord> LogRecorder::records() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _records;
}

}  // namespace qztest
