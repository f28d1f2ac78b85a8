// A scripted assertion dialog: answers from a script (then "ignore once") and records what it was
// shown. ScopedScriptedDumpBox installs one together with the default assertion handler (so that
// reports reach the dialog path) and restores both afterwards.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Foundation/QZAssert.h"
#include "Foundation/QZDumpBox.h"

namespace qztest {

class ScriptedDumpBox : public QZDumpBox {
 public:
  int show(const QZAssertionInfo& info) override;
  void script(int answer);
  // Runs inside show() before the answer is taken (for re-entrancy tests).
  void onShow(std::function<void()> action);
  std::vector<QZAssertionInfo> shown() const;

 private:
  mutable std::mutex _mutex;
  std::deque<int> _answers;
  std::vector<QZAssertionInfo> _shown;
  std::function<void()> _onShow;
};

class ScopedScriptedDumpBox {
 public:
  ScopedScriptedDumpBox();
  ~ScopedScriptedDumpBox();
  ScriptedDumpBox* operator->() { return _box.get(); }

 private:
  std::shared_ptr<ScriptedDumpBox> _box;
  std::shared_ptr<QZDumpBox> _previousBox;
  qz::AssertionHandler _previousHandler;
};

}  // namespace qztest
