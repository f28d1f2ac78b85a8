/*
 * Hooks the patch engine's log, status and event callbacks for the recorder's lifetime and appends
 * each call under one mutex. The accessors copy under the same lock, and the destructor restores
 * the hooks it replaced.
 */
#include "tests/support/PatcherRecorder.h"

#include "Platform/TextCodec.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"

namespace qztest {

PatcherRecorder::PatcherRecorder() {
  // Emptying both channels first keeps messages left by earlier code out of this test's view.
  drainChannel(0);
  drainChannel(1);
  _previousLog = QZPatcherUtil::setFileLogFunction([this](int level, const std::wstring& text) {
    std::lock_guard<std::mutex> lock(_mutex);
    _lines.push_back({level, text});
  });
  _previousStatus = QZPatcherUtil::setPatchStatusFunction(
      [this](int status, const QZPatcherUtil::PatchStatusDetail& detail) {
        std::lock_guard<std::mutex> lock(_mutex);
        _statuses.push_back({status, detail});
      });
  _previousEvent = QZPatcherUtil::setPatchEventFunction([this](int id) {
    std::lock_guard<std::mutex> lock(_mutex);
    _events.push_back(id);
  });
}

PatcherRecorder::~PatcherRecorder() {
  // The previous hooks go back before the members are destroyed, so later engine calls reach them
  // instead of this object.
  QZPatcherUtil::setFileLogFunction(_previousLog);
  QZPatcherUtil::setPatchStatusFunction(_previousStatus);
  QZPatcherUtil::setPatchEventFunction(_previousEvent);
  drainChannel(0);
  drainChannel(1);
}

std::vector<PatcherLogLine> PatcherRecorder::lines() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _lines;
}

std::vector<PatcherStatus> PatcherRecorder::statuses() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _statuses;
}

std::vector<int> PatcherRecorder::events() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _events;
}

bool PatcherRecorder::logged(int level, const std::wstring& part) const {
  std::lock_guard<std::mutex> lock(_mutex);
  for (const auto& line : _lines)
    if (line.level == level && line.text.find(part) != std::wstring::npos) return true;
  return false;
}

std::string PatcherRecorder::dump() const {
  std::lock_guard<std::mutex> lock(_mutex);
  std::string out;
  for (const auto& line : _lines) out += std::to_string(line.level) + " " + platform::wideToUtf8(line.text) + "\n";
  return out;
}

std::vector<int> drainChannel(int channel) {
  std::vector<int> ids;
  while (int id = QZPatcherMessageQueue::getInstance().pop(channel)) ids.push_back(id);
  return ids;
}

}  // namespace qztest
