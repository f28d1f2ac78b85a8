// The assertion dialog on Qt ("Assertion Failure!!!"): the report in a read-only text field and
// the buttons "콜스택 보기(&S)" (adds the failing thread's call stack, once), "복사(&C)" (the text to
// the clipboard), "중지(&A)", "무시[한번](&R)" and "무시[계속](&I)". It answers the id of the button
// that ended it, or eDumpBox_Closed when the window was closed. Shown modally on the UI thread;
// a failing worker thread waits for the answer. When the UI thread does not take it up (it is
// waiting itself), the console box answers instead. Any thread; one dialog at a time.
#pragma once

#include <mutex>

#include "Foundation/QZDumpBox.h"

namespace client {

class QtDumpBox : public QZDumpBox {
 public:
  // Button ids of the dialog besides the answers of EDumpBoxResult.
  enum Button : int { kCopyButton = 101, kCallStackButton = 102 };

  int show(const QZAssertionInfo& info) override;

 private:
  std::mutex mutex_;  // one dialog at a time
};

}  // namespace client
