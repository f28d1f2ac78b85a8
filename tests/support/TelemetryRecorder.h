// Records every telemetry record instead of posting it, for tests that check which events a
// component raises. Installs itself as the telemetry sink for its lifetime.
//
// Telemetry still needs a signing salt: the LauncherConfig the test installs must carry
// TELEMETRY_SALT (any value) in section CONFIG; TELEMETRY_URL is not needed. Queued events are
// only recorded once the event table exists (after a "Start Launcher"/"Start Patcher" event or
// any event other than 5, 14, 17, 22, 25), as in the launcher.
//
// Thread-safe: records may arrive from any thread.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "QZLauncherCEF/environment/Telemetry.h"

namespace qztest {

class TelemetryRecorder {
 public:
  TelemetryRecorder() {
    setTelemetryRecordSinkForTest([this](const TelemetrySentRecord& record) {
      {
        std::lock_guard<std::mutex> lock(_mutex);
        _records.push_back(record);
      }
      _arrived.notify_all();
    });
  }
  ~TelemetryRecorder() { setTelemetryRecordSinkForTest({}); }
  TelemetryRecorder(const TelemetryRecorder&) = delete;
  TelemetryRecorder& operator=(const TelemetryRecorder&) = delete;

  std::vector<TelemetrySentRecord> records() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _records;
  }

  // The event ids in the order they were sent.
  std::vector<int> ids() const {
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<int> out;
    for (const auto& r : _records) out.push_back(r.id);
    return out;
  }

  bool contains(int id) const {
    const auto all = ids();
    return std::find(all.begin(), all.end(), id) != all.end();
  }

  void clear() {
    std::lock_guard<std::mutex> lock(_mutex);
    _records.clear();
  }

  // Waits up to timeoutMs for at least count records.
  bool waitFor(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(_mutex);
    return _arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return _records.size() >= count; });
  }

 private:
  mutable std::mutex _mutex;
  mutable std::condition_variable _arrived;
  std::vector<TelemetrySentRecord> _records;
};

}  // namespace qztest
