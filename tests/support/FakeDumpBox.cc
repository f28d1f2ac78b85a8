/*
 * ScriptedDumpBox records each assertion shown and answers from a queue of scripted replies, after
 * running an optional hook. ScopedScriptedDumpBox installs one as the dump box and clears the
 * assertion handler, restoring both in reverse order on destruction.
 */
#include "tests/support/FakeDumpBox.h"

namespace qztest {

int ScriptedDumpBox::show(const QZAssertionInfo& info) {
  std::function<void()> action;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _shown.push_back(info);
    action = _onShow;
  }
  // Runs outside the lock, so the hook may call script() or shown() without deadlocking.
  if (action) action();
  std::lock_guard<std::mutex> lock(_mutex);
  // With no scripted answer left, the box answers IgnoreOnce.
  if (_answers.empty()) return eDumpBox_IgnoreOnce;
  const int answer = _answers.front();
  _answers.pop_front();
  return answer;
}

void ScriptedDumpBox::script(int answer) {
  std::lock_guard<std::mutex> lock(_mutex);
  _answers.push_back(answer);
}

void ScriptedDumpBox::onShow(std::function<void()> action) {
  std::lock_guard<std::mutex> lock(_mutex);
  _onShow = std::move(action);
}

std::vector<QZAssertionInfo> ScriptedDumpBox::shown() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _shown;
}

ScopedScriptedDumpBox::ScopedScriptedDumpBox()
    : _box(std::make_shared<ScriptedDumpBox>()),
      _previousBox(qz::setDumpBox(_box)),
      _previousHandler(qz::setAssertionHandler(nullptr)) {}

ScopedScriptedDumpBox::~ScopedScriptedDumpBox() {
  qz::setAssertionHandler(_previousHandler);
  qz::setDumpBox(_previousBox);
}

}  // namespace qztest
