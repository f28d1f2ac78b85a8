#include "Foundation/QZDumpBox.h"

#include <cstdio>
#include <mutex>

#include "Foundation/QZAssert.h"
#include "Foundation/QZStackWalker.h"

namespace {

std::mutex& boxMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}
std::shared_ptr<QZDumpBox>& boxSlot() {
  static auto* box = new std::shared_ptr<QZDumpBox>;
  return *box;
}

}  // namespace

int QZConsoleDumpBox::show(const QZAssertionInfo& info) {
  const std::string text = "Assertion Failure!!!" + qz::appendCallStack(qz::buildAssertionReport(info),
                                                                           qz::resolveCallStack(info));
  // One write, so that reports of several threads do not mix.
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  return eDumpBox_IgnoreOnce;
}

namespace qz {

std::shared_ptr<QZDumpBox> getDumpBox() {
  std::lock_guard<std::mutex> lock(boxMutex());
  if (!boxSlot()) boxSlot() = std::make_shared<QZConsoleDumpBox>();
  return boxSlot();
}

std::shared_ptr<QZDumpBox> setDumpBox(std::shared_ptr<QZDumpBox> box) {
  std::lock_guard<std::mutex> lock(boxMutex());
  std::shared_ptr<QZDumpBox> previous = std::move(boxSlot());
  boxSlot() = std::move(box);
  return previous;
}

std::string appendCallStack(const std::string& text, const std::vector<std::string>& lines) {
  std::string out = text + "[[CALL STACK]]\r\n";
  for (const std::string& line : lines) out += line;
  out += "\r\n\r\n\r\n";
  return out;
}

std::vector<std::string> resolveCallStack(const QZAssertionInfo& info) {
  QZStackWalker walker;
  walker.showCallstack(info.frames);
  return walker.lines();
}

}  // namespace qz
