// QZDumpBox: the dialog that shows an assertion report ("Assertion Failure!!!"). It offers the call
// stack, copy, stop, ignore once and ignore always, and answers with the id of the button that
// ended it. The launcher installs a windowed one; headless runs use QZConsoleDumpBox (the report on
// standard error, answered "ignore once" without waiting); tests install scripted answers.
//
// Thread rules: show() runs on the failing thread; the installed box is read under a lock and may
// be shown by several threads at once, so an implementation serialises itself if it must.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Foundation/QZAssertionInfo.h"

enum EDumpBoxResult : int {
  eDumpBox_Closed = 2,        // the window was closed
  eDumpBox_Stop = 3,          // "중지(&A)"
  eDumpBox_IgnoreOnce = 4,    // "무시[한번](&R)"
  eDumpBox_IgnoreAlways = 5,  // "무시[계속](&I)"
};

class QZDumpBox {
 public:
  virtual ~QZDumpBox() = default;
  // Shows the report of `info`; returns an EDumpBoxResult (any other value counts as closed).
  virtual int show(const QZAssertionInfo& info) = 0;
};

// Writes the report with its call stack to standard error and answers eDumpBox_IgnoreOnce.
class QZConsoleDumpBox : public QZDumpBox {
 public:
  int show(const QZAssertionInfo& info) override;
};

namespace qz {

// The installed box (a QZConsoleDumpBox until something else is installed).
std::shared_ptr<QZDumpBox> getDumpBox();
// Installs a box; nullptr restores the console box. Returns the previous one.
std::shared_ptr<QZDumpBox> setDumpBox(std::shared_ptr<QZDumpBox> box);

// What the call-stack button makes of the shown text: text + "[[CALL STACK]]\r\n" + each line +
// "\r\n\r\n\r\n".
std::string appendCallStack(const std::string& text, const std::vector<std::string>& lines);

// The resolved lines of the failing thread's stack in `info`.
std::vector<std::string> resolveCallStack(const QZAssertionInfo& info);

}  // namespace qz
