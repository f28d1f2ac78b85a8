/*
 * Implements the console dump box and the process-wide box hook. getDumpBox installs a console box
 * on first use when none is set. The console box builds the report text, appends the resolved
 * stack of the failing thread and writes the whole to standard error. appendCallStack and
 * resolveCallStack are the steps that turn captured frames into the stack section.
 */
#include "Foundation/QZDumpBox.h"

#include <cstdio>

#include "Foundation/QZAssert.h"
#include "Foundation/QZStackWalker.h"
#include "Platform/ProcessHook.h"

namespace {

struct DumpBoxTag;
platform::ProcessHook<std::shared_ptr<QZDumpBox>>& boxHook() {
  return platform::processHook<std::shared_ptr<QZDumpBox>, DumpBoxTag>();
}

}  // namespace

int QZConsoleDumpBox::show(const QZAssertionInfo& info) {
  const std::string text = "Assertion Failure!!!" + qz::appendCallStack(qz::buildAssertionReport(info),
                                                                           qz::resolveCallStack(info));
  // One write, so that reports of several threads do not mix.
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  // Answering ignore once makes the default handler return false, so the program carries on
  // without waiting for input.
  return eDumpBox_IgnoreOnce;
}

namespace qz {

std::shared_ptr<QZDumpBox> getDumpBox() {
  // The factory runs only when the hook holds nothing, so after setDumpBox(nullptr) the next call
  // installs a fresh console box.
  return boxHook().getOrInstall([] { return std::make_shared<QZConsoleDumpBox>(); });
}

std::shared_ptr<QZDumpBox> setDumpBox(std::shared_ptr<QZDumpBox> box) { return boxHook().swap(std::move(box)); }

std::string appendCallStack(const std::string& text, const std::vector<std::string>& lines) {
  std::string out = text + "[[CALL STACK]]\r\n";
  for (const std::string& line : lines) out += line;
  out += "\r\n\r\n\r\n";
  return out;
}

std::vector<std::string> resolveCallStack(const QZAssertionInfo& info) {
  QZStackWalker walker;
  // Resolves the raw frames captured at the failing call; the result depends only on info.frames.
  walker.showCallstack(info.frames);
  return walker.lines();
}

}  // namespace qz
