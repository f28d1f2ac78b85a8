// Records, for its lifetime, the patch engine's log lines (QZPatcherUtil::writeFileLog), telemetry
// statuses and events (QZPatcherUtilReport.h), and empties both queue channels at the start and end
// so that each test sees only its own messages.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "QZPatcherLib/QZPatcherUtilFilesReport.h"
#include "QZPatcherLib/QZPatcherUtilReport.h"

namespace qztest {

struct PatcherLogLine {
  int level;
  std::wstring text;
};
struct PatcherStatus {
  int status;
  QZPatcherUtil::PatchStatusDetail detail;
};

class PatcherRecorder {
 public:
  PatcherRecorder();
  ~PatcherRecorder();
  PatcherRecorder(const PatcherRecorder&) = delete;
  PatcherRecorder& operator=(const PatcherRecorder&) = delete;

  std::vector<PatcherLogLine> lines() const;
  std::vector<PatcherStatus> statuses() const;
  std::vector<int> events() const;
  // Whether some line of the level contains the text.
  bool logged(int level, const std::wstring& part) const;
  // All lines, one per row, for failure messages.
  std::string dump() const;

 private:
  mutable std::mutex _mutex;
  std::vector<PatcherLogLine> _lines;
  std::vector<PatcherStatus> _statuses;
  std::vector<int> _events;
  QZPatcherUtil::FileLogFunction _previousLog;
  QZPatcherUtil::PatchStatusFunction _previousStatus;
  QZPatcherUtil::PatchEventFunction _previousEvent;
};

// Pops every id of a channel; returns them in order.
std::vector<int> drainChannel(int channel);

}  // namespace qztest
