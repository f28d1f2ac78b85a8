/*
 * Checks the assertion report in three layers: the text built from an assertion's fields, the
 * ignore key made from a file name and line, and the dialog flow. The dialog flow runs through a
 * scripted dump box that records each report it is shown and answers with the scripted choice.
 * Golden texts fix the section order and the CRLF layout. The dialog tests cover ignore-once
 * against ignore-always, stopping, stack capture, a report raised during a report, the console
 * default, concurrent reports and the service switch. Tests use distinct file names and lines, so
 * an ignore key recorded by one cannot match another's reports.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Foundation/QZAssert.h"
#include "Foundation/QZClipboard.h"
#include "Foundation/QZDumpBox.h"
#include "Foundation/QZGameServiceType.h"
#include "Foundation/QZStackWalker.h"
#include "tests/support/FakeDumpBox.h"
#include "tests/support/PlatformFakes.h"
#include "tools/fixtures/TempDir.h"

namespace {

// The executable-path section closes every report, even one with no other field. It is built from
// the live path because that path differs from machine to machine.
std::string exe() { return "[[EXECUTION FILE PATH]]\r\n\t" + qz::getExecutablePath() + "\r\n"; }

TEST(AssertionReportText, GoldenTexts) {
  QZAssertionInfo full;
  full.message = "line one\r\nline two";
  full.expression = "x > 0";
  full.owner = "Owner";
  full.sourceFile = "/src/Foo.cc";
  full.line = 42;
  full.functionSignature = "void f()";

  QZAssertionInfo noOwner = full;
  noOwner.owner.reset();
  QZAssertionInfo bare;  // only the always-present executable path
  // With no message, the report starts directly at the expression heading with no leading CRLF.
  // The call stack section comes after the executable path and is closed by two extra CRLFs.
  QZAssertionInfo withStack = noOwner;
  withStack.message.reset();
  withStack.functionSignature.reset();
  withStack.callStack = "a.cc (1): main\r\n";

  const struct {
    const char* name;
    const QZAssertionInfo& info;
    std::string want;
  } rows[] = {
      {"full", full,
       "\r\n[[ERROR MESSAGE]]\r\n\tline one\r\nline two\r\n"
       "[[ASSERTION EXPRESSION by Owner]]\r\n\tx > 0\r\n"
       "[[SOURCE FILE PATH]]\r\n\t/src/Foo.cc (42,1)\r\n"
       "[[FUNCTION SIGNATURE]]\r\n\tvoid f()\r\n" + exe()},
      {"no owner", noOwner,
       "\r\n[[ERROR MESSAGE]]\r\n\tline one\r\nline two\r\n"
       "[[ASSERTION EXPRESSION]]\r\n\tx > 0\r\n"
       "[[SOURCE FILE PATH]]\r\n\t/src/Foo.cc (42,1)\r\n"
       "[[FUNCTION SIGNATURE]]\r\n\tvoid f()\r\n" + exe()},
      {"bare", bare, exe()},
      {"stack, no message or signature", withStack,
       "[[ASSERTION EXPRESSION]]\r\n\tx > 0\r\n"
       "[[SOURCE FILE PATH]]\r\n\t/src/Foo.cc (42,1)\r\n" + exe() +
       "[[CALL STACK]]\r\na.cc (1): main\r\n\r\n\r\n"},
  };
  for (const auto& row : rows) EXPECT_EQ(qz::buildAssertionReport(row.info), row.want) << row.name;
  EXPECT_FALSE(qz::getExecutablePath().empty());
  // The text is followed by the heading, then each given line as it stands, then three more CRLFs.
  EXPECT_EQ(qz::appendCallStack("T", {"a\r\n", "b\r\n"}), "T[[CALL STACK]]\r\na\r\nb\r\n\r\n\r\n\r\n");
}

// The key is the base name, taken after the last '/' or '\\', followed by the line in decimal. The
// same file name in any folder therefore shares one key, and a null file gives only the number.
TEST(AssertionReportText, IgnoreKeys) {
  const struct {
    const char* file;
    unsigned line;
    const char* key;
  } rows[] = {
      {"C:\\src\\a\\Foo.cpp", 123, "Foo.cpp123"},
      {"/src/b/Foo.cpp", 123, "Foo.cpp123"},  // same name in another folder: the same key
      {"src/mixed\\Bar.cc", 7, "Bar.cc7"},
      {"Plain.cc", 0, "Plain.cc0"},
      {nullptr, 5, "5"},
  };
  for (const auto& row : rows) EXPECT_EQ(qz::makeAssertionKey(row.file, row.line), row.key);
}

TEST(AssertionDialog, ScriptedAnswers) {
  qztest::ScopedScriptedDumpBox box;
  auto raise = [](const char* file, bool ignorable) {
    return qz::reportAssertion("Owner", "a == b", "first\nsecond", file, "void g()", 77, ignorable);
  };
  // Each of these answers makes reportAssertion return false. Ignore-once and closed record no
  // key, so the dialog shows again. Ignore-always records "Check.cc77", and later ignorable
  // reports of that check skip the dialog.
  box->script(eDumpBox_IgnoreOnce);
  EXPECT_FALSE(raise("/x/Check.cc", true));
  box->script(eDumpBox_Closed);
  EXPECT_FALSE(raise("/x/Check.cc", true));
  EXPECT_FALSE(qz::isAssertionIgnored("Check.cc77"));
  ASSERT_EQ(box->shown().size(), 2u);  // ignore once and closing show it again next time

  box->script(eDumpBox_IgnoreAlways);
  EXPECT_FALSE(raise("/x/Check.cc", true));
  EXPECT_TRUE(qz::isAssertionIgnored("Check.cc77"));
  EXPECT_FALSE(raise("/x/Check.cc", true));
  EXPECT_FALSE(raise("C:\\y\\Check.cc", true));  // same name and line elsewhere: one key
  EXPECT_EQ(box->shown().size(), 3u);
  EXPECT_FALSE(raise("/x/Check.cc", false));  // not ignorable: shown despite the key
  EXPECT_EQ(box->shown().size(), 4u);

  // The shown info is the normalized input: the lone "\n" became CRLF. The text call stack is
  // unset here; resolveCallStack builds lines from the recorded info on demand.
  const QZAssertionInfo info = box->shown()[0];
  EXPECT_EQ(info.message, "first\r\nsecond");  // each line break on its own line
  EXPECT_EQ(info.owner, "Owner");
  EXPECT_EQ(info.expression, "a == b");
  EXPECT_EQ(info.sourceFile, "/x/Check.cc");
  EXPECT_EQ(info.line, 77u);
  EXPECT_EQ(info.functionSignature, "void g()");
  EXPECT_FALSE(info.callStack.has_value());
  EXPECT_EQ(info.threadId, std::this_thread::get_id());

  qz::reportAssertion(nullptr, "e", "", "f.cc", nullptr, 1, true);  // no owner, empty message
  const QZAssertionInfo last = box->shown().back();
  // A null owner, a null signature and an empty message all become absent fields, so their
  // sections are left out of the text.
  EXPECT_FALSE(last.owner.has_value());
  EXPECT_FALSE(last.message.has_value());
  EXPECT_FALSE(last.functionSignature.has_value());
}

// The stop answer ends the process with kAssertionStopExitCode, which is nonzero so the run reads
// as a failure. EXPECT_EXIT runs this in a child, so the test process survives.
TEST(AssertionDialog, StopEndsTheProcessAsAFailure) {
  EXPECT_EXIT(
      {
        qztest::ScopedScriptedDumpBox box;
        box->script(eDumpBox_Stop);
        qz::reportAssertion(nullptr, "stop", nullptr, "s.cc", nullptr, 1, true);
        std::exit(0);  // never reached
      },
      ::testing::ExitedWithCode(qz::kAssertionStopExitCode), "");
  EXPECT_NE(qz::kAssertionStopExitCode, 0);
}

TEST(AssertionDialog, CapturedStackNamesTheTestFunction) {
  qztest::ScopedScriptedDumpBox box;
  // This file and this function are passed, so the resolved stack must name both.
  qz::reportAssertion(nullptr, "stack", nullptr, __FILE__, __PRETTY_FUNCTION__, __LINE__, true);
  ASSERT_EQ(box->shown().size(), 1u);
  const std::vector<std::string> lines = qz::resolveCallStack(box->shown()[0]);
  std::string all;
  // Every resolved line ends in CRLF, the same form appendCallStack expects.
  for (const auto& line : lines) {
    EXPECT_GE(line.size(), 2u);
    EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
    all += line;
  }
  EXPECT_NE(all.find("CapturedStackNamesTheTestFunction"), std::string::npos) << all;
  EXPECT_NE(all.find("AssertReportTest.cc"), std::string::npos) << all;
}

// A report raised from inside the show hook gets no second dialog. It returns 0 at once and writes
// to standard error instead. The guard is released when the outer report ends.
TEST(AssertionDialog, ReportRaisedWhileReportingDoesNotRecurse) {
  qztest::ScopedScriptedDumpBox box;
  int nestedResult = -1;
  box->onShow([&] { nestedResult = qz::reportAssertion(nullptr, "nested", nullptr, "n.cc", nullptr, 2, true); });
  ::testing::internal::CaptureStderr();
  qz::reportAssertion(nullptr, "outer", nullptr, "o.cc", nullptr, 1, true);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(box->shown().size(), 1u);
  EXPECT_EQ(nestedResult, 0);
  EXPECT_NE(err.find("nested"), std::string::npos);  // written to standard error instead
  // The hook is cleared first so the next report does not nest again.
  box->onShow(nullptr);
  qz::reportAssertion(nullptr, "after", nullptr, "a.cc", nullptr, 3, true);  // the guard was released
  EXPECT_EQ(box->shown().size(), 2u);
}

// With no scripted box, the default writes the whole report to standard error under "Assertion
// Failure!!!" with a call stack section. It returns false at once and records no ignore key.
TEST(AssertionDialog, ConsoleDefaultAnswersWithoutWaiting) {
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(qz::reportAssertion("Me", "headless", "why", "h.cc", "void h()", 9, true));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Assertion Failure!!!"), std::string::npos);
  EXPECT_NE(err.find("[[ASSERTION EXPRESSION by Me]]\r\n\theadless\r\n"), std::string::npos);
  EXPECT_NE(err.find("[[CALL STACK]]\r\n"), std::string::npos);
  EXPECT_FALSE(qz::isAssertionIgnored("h.cc9"));
}

// Four threads make 80 reports in all. At least one is shown, and the ignore-always key must stop
// some of the rest. Reports racing ahead of the key being stored may still show, so the exact
// count is not fixed.
TEST(AssertionDialog, ConcurrentReportsOfOneIgnoredCheck) {
  qztest::ScopedScriptedDumpBox box;
  box->script(eDumpBox_IgnoreAlways);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 20; ++i) qz::reportAssertion(nullptr, "race", nullptr, "r.cc", nullptr, 5, true);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_TRUE(qz::isAssertionIgnored("r.cc5"));
  EXPECT_GE(box->shown().size(), 1u);
  EXPECT_LT(box->shown().size(), 80u);
}

// The switch is read from service.ini in the current folder, and getInstance is called while that
// folder holds the file. A report then records its key without showing anything.
TEST(AssertionDialog, IgnoreAssertSwitchAddsTheKeyWithoutShowing) {
  qztest::TempDir dir;
  qztest::writeFile(dir / "game/bin/service.ini", "[SERVICE]\nTYPE=KR\nisIgnoreAssertAndLuaError=1\n");
  qztest::ScopedCurrentDir cwd(dir / "game/bin");
  QZGameServiceType::getInstance();
  qztest::ScopedScriptedDumpBox box;
  EXPECT_FALSE(qz::reportAssertion(nullptr, "quiet", nullptr, "q.cc", nullptr, 4, true));
  EXPECT_TRUE(box->shown().empty());
  EXPECT_TRUE(qz::isAssertionIgnored("q.cc4"));
}

// Copying with no sink must not fail. setClipboardSink returns the sink it replaced, and that sink
// is restored afterwards.
TEST(Clipboard, SinkGetsTheTextAndNoSinkIsHarmless) {
  qz::copyTextToClipboard("nobody listens");
  std::string got;
  const qz::ClipboardSink previous = qz::setClipboardSink([&](const std::string& text) { got = text; });
  qz::copyTextToClipboard("report\r\ntext");
  qz::setClipboardSink(previous);
  EXPECT_EQ(got, "report\r\ntext");
}

}  // namespace
