/*
 * Exercises QZPatcherUtil::applyPatch and its progress callbacks against a scripted double of the
 * apply library, the real apply library and a swappable HDiffPatch entry. ApplyPatchTest's SetUp
 * routes the patcher's logs, telemetry, silent-mode query and UI strings into fixture fields,
 * points the patcher at the double's shared object and opens that same object to script it and
 * read back its calls. Each test configures a script, calls applyPatch or a callback directly,
 * then checks recorded calls, log lines, telemetry and prompt requests. ApplyProgressTest drains
 * queue 0 to read posted progress, and ApplyRoundTripTest compares folder snapshots after real
 * applies.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Platform/DynamicLibrary.h"
#include "Platform/TextCodec.h"
#include "QZPatcherLib/HPatchEntry.h"
#include "QZPatcherLib/QZPatchRunState.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"
#include "QZPatcherLib/QZPatcherUtilApply.h"
#include "tests/patch/PatchTestUtil.h"
#include "tests/patch/double/ExpApplyDouble.h"
#include "tests/support/PlatformFakes.h"
#include "tools/fixtures/TempDir.h"

namespace {

namespace fs = std::filesystem;
using platform::PromptAnswer;
using platform::PromptButtons;

struct LogLine {
  int level;
  std::wstring text;
  // The prompt count at the moment the line was logged, so a test can tell whether a log line came
  // before or after a box.
  size_t promptsShownBefore;
};
struct TelemetryRecord {
  int status;
  std::int64_t code;
  std::string condition;
  std::wstring context;
};

std::vector<std::string> g_hpatchArgs;
// Stands in for the HDiffPatch entry: keeps the argument vector in a global (a plain function
// pointer carries no context) and reports success without touching any folder.
int recordingHPatchEntry(int argc, const char* argv[], int (*)(int, unsigned long long*)) {
  g_hpatchArgs.assign(argv, argv + argc);
  return 0;
}

class ApplyPatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both values are process-wide and earlier tests leave them set (a cancel sets the halt flag,
    // a Yes answer sets the cleanup choice).
    QZPatcherUtil::_g_patchHalted = 0;
    QZPatcherUtil::setAutoCleanupChoice(false);
    QZPatcherUtil::ApplyServices services;
    services.writeLog = [this](int level, const std::wstring& text) {
      // The prompt member is constructed before SetUp runs, so its request count is valid inside
      // this callback.
      logs.push_back({level, text, prompt->requests().size()});
    };
    services.noteTelemetryStatus = [this](int status, std::int64_t code, const std::string& condition,
                                          const std::wstring& context) {
      telemetry.push_back({status, code, condition, context});
    };
    services.isSilentMode = [this] { return silent; };
    // Every UI string becomes "T<number> %s", so a box text shows both the string chosen and what
    // was put in, e.g. number 135 with f.bin gives "T135 f.bin".
    services.getUiString = [](int number) { return L"T" + std::to_wstring(number) + L" %s"; };
    QZPatcherUtil::setApplyServices(services);
    QZPatcherUtil::setApplyLibraryPath(patchtest::binaryPath("expapply_double.so"));
    // The test opens the same path the patcher loads, so configure and calls reach the globals
    // that the patcher's calls touch.
    doubleLib = platform::DynamicLibrary::openPath(patchtest::binaryPath("expapply_double.so"), nullptr);
    ASSERT_TRUE(doubleLib);
    configure = reinterpret_cast<decltype(&ExpDoubleConfigure)>(doubleLib->symbol("ExpDoubleConfigure"));
    // The pointer stays valid for the whole test because ExpDoubleConfigure resets the record in
    // place instead of moving it.
    calls = reinterpret_cast<decltype(&ExpDoubleGetCalls)>(doubleLib->symbol("ExpDoubleGetCalls"))();
    ExpDoubleScript script;
    // A default script clears the counters and makes every library call succeed.
    configure(&script);
    fs::create_directories(dir / "game/Data");
    fs::create_directories(dir / "game/patch_temp");
  }
  void TearDown() override {
    // Restores the injected services, library path and entry so the next test starts with the
    // defaults.
    QZPatcherUtil::setApplyServices({});
    QZPatcherUtil::setApplyLibraryPath({});
    QZPatcherUtil::setHPatchEntry(nullptr);
  }

  bool logged(const std::wstring& text) const {
    for (const auto& l : logs)
      if (l.text == text) return true;
    return false;
  }
  size_t logIndex(const std::wstring& text) const {
    for (size_t i = 0; i < logs.size(); ++i)
      if (logs[i].text == text) return i;
    // Returns logs.size() when the text is absent, which callers catch with ASSERT_LT before
    // indexing.
    return logs.size();
  }
  // Builds the absolute wide path the patcher is expected to hand the library, since the current
  // folder is the temp folder.
  std::wstring full(const std::string& relative) const { return platform::utf8ToWide((dir / relative).string()); }

  qztest::TempDir dir;
  // Declared after dir so the temp folder exists before it becomes the current folder; relative
  // patch paths such as "game/patch_temp/1.QZP" resolve inside it.
  qztest::ScopedCurrentDir cwd{dir.path()};
  // Time advances only when a test calls advance, which is how tests step past the progress
  // throttle.
  qztest::FakeTickSource tick;
  qztest::ScopedScriptedPrompt prompt;
  std::vector<LogLine> logs;
  std::vector<TelemetryRecord> telemetry;
  bool silent = false;
  std::unique_ptr<platform::DynamicLibrary> doubleLib;
  decltype(&ExpDoubleConfigure) configure = nullptr;
  const ExpDoubleCalls* calls = nullptr;
};

// Pins which names go to the apply library and which to HDiffPatch: "x.QZP", "qzp/x", "QZP/x.bin"
// and "a.qzp" open a library stream, while the mixed-case "x.Qzp", "x.qZP" and "x.hdiff" reach the
// entry.
TEST_F(ApplyPatchTest, DispatchByName) {
  QZPatcherUtil::setHPatchEntry(&recordingHPatchEntry);
  // The HDiffPatch path reads the diff's directory data first: every such name gets a real
  // directory diff (the recording entry applies none of them).
  qztest::writeFile(dir / "a/x.txt", "one");
  qztest::writeFile(dir / "b/x.txt", "two");
  ASSERT_EQ(patchtest::runProgram({patchtest::binaryPath("hdiffz").string(), (dir / "a").string(),
                                   (dir / "b").string(), (dir / "nothing.diff").string()}),
            0);
  // Names routed to the library need no file because the double never reads the patch.
  for (const char* name : {"x.Qzp", "x.qZP", "x.hdiff", "patch_temp/3.Qzp", "3.Qzp"}) {
    fs::create_directories((dir / name).parent_path());
    fs::copy_file(dir / "nothing.diff", dir / name);
  }
  struct Case {
    const wchar_t* patch;
    bool rtpatch;
  };
  const Case cases[] = {{L"x.QZP", true},       {L"qzp/x", true},  {L"QZP/x.bin", true}, {L"a.qzp", true},
                        {L"x.Qzp", false},      {L"x.qZP", false}, {L"x.hdiff", false}};
  for (const Case& c : cases) {
    ExpDoubleScript script;
    // Reconfiguring per case zeroes the counters, so openStream counts only this case's call.
    configure(&script);
    g_hpatchArgs.clear();
    std::int32_t err = -5;
    EXPECT_TRUE(QZPatcherUtil::applyPatch(c.patch, L"game", err)) << platform::wideToUtf8(c.patch);
    EXPECT_EQ(calls->openStream, c.rtpatch ? 1 : 0) << platform::wideToUtf8(c.patch);
    EXPECT_EQ(g_hpatchArgs.empty(), c.rtpatch) << platform::wideToUtf8(c.patch);
  }
  g_hpatchArgs.clear();
  std::int32_t err = -5;
  ASSERT_TRUE(QZPatcherUtil::applyPatch(L"patch_temp/3.Qzp", L"game", err));
  // The entry gets an empty program name, "-f", the working folder, the patch path exactly as
  // passed (still relative) and the folder again.
  EXPECT_EQ(g_hpatchArgs, (std::vector<std::string>{"", "-f", "game", "patch_temp/3.Qzp", "game"}));
  // An empty working path is the current folder for both paths.
  ASSERT_TRUE(QZPatcherUtil::applyPatch(L"3.Qzp", L"", err));
  EXPECT_EQ(g_hpatchArgs, (std::vector<std::string>{"", "-f", ".", "3.Qzp", "."}));
}

// On success err keeps its preset -5, the library gets one file with flags 1, absolute paths, a
// 256 MiB buffer (256 << 20 = 268435456 bytes) with flag 1, both handles are closed once and no
// box is shown.
TEST_F(ApplyPatchTest, RTPatchCallSequenceOnSuccess) {
  std::int32_t err = -5;
  ASSERT_TRUE(QZPatcherUtil::applyPatch(L"game/patch_temp/1.QZP", L"game", err));
  EXPECT_EQ(err, -5);
  EXPECT_EQ(calls->fileCount, 1u);
  EXPECT_EQ(calls->openFlags, 1u);
  EXPECT_EQ(std::wstring(calls->patchPath), full("game/patch_temp/1.QZP"));
  EXPECT_EQ(std::wstring(calls->folder), full("game"));
  EXPECT_EQ(calls->bufferBytes, 256ull << 20);
  EXPECT_EQ(calls->bufferingFlag, 1);
  EXPECT_TRUE(calls->callbackGiven);
  EXPECT_EQ(calls->closeStream, 1);
  EXPECT_EQ(calls->close, 1);
  EXPECT_TRUE(prompt->requests().empty());
  // An empty working path means the current folder.
  ASSERT_TRUE(QZPatcherUtil::applyPatch(L"game/patch_temp/1.QZP", L"", err));
  // An empty working path reaches the library as the absolute current folder.
  EXPECT_EQ(std::wstring(calls->folder), platform::utf8ToWide(dir.path().string()));
}

// One step fails per case; closeStreams and closes record what was opened before that step: a
// failed open closes nothing (0, 0), a failed channel closes only the stream (1, 0), later
// failures close both.
TEST_F(ApplyPatchTest, RTPatchErrorAtEveryStep) {
  struct Case {
    const char* name;
    ExpDoubleScript script;
    std::int32_t errCode;
    const wchar_t* logLine;
    const char* condition;
    int closeStreams, closes;
  };
  // Builds a script from an editing lambda so each case can be written inline in a const table.
  auto with = [](auto edit) {
    ExpDoubleScript s;
    edit(s);
    return s;
  };
  // The channel case returns no code, so err keeps its preset -5; every other case copies the
  // failing call's code into err.
  const Case cases[] = {
      {"open", with([](ExpDoubleScript& s) { s.openStreamCode = 37; }), 37, L"PatchApplyOpenFile Error [code : 37]",
       "retCode = ExaPatchApplyOpenFileArrayAsStreamW(&patchFile, fileArr, 1, EXP_OPEN_READONLY, 0)", 0, 0},
      {"channel", with([](ExpDoubleScript& s) { s.channelFails = true; }), -5, L"PatchApplyOpen Error",
       "if (0 == applyChannel)", 1, 0},
      {"buffering", with([](ExpDoubleScript& s) { s.bufferingCode = 5; }), 5,
       L"PatchApplySetBuffering Error [ code : 5 ]",
       "retCode = ExaPatchApplySetBuffering(applyChannel, 1024 * 1024 * 256, TRUE)", 1, 1},
      {"apply", with([](ExpDoubleScript& s) { s.applyCode = 36; }), 36, L"PatchApply Error [code: 36]: ",
       "void ShowErrorMessageBox(const int retCode, const wchar_t* fileName)", 1, 1},
  };
  for (const Case& c : cases) {
    // Configuring also zeroes the call record, so the close counts below belong to this case only.
    configure(&c.script);
    logs.clear();
    telemetry.clear();
    std::int32_t err = -5;
    EXPECT_FALSE(QZPatcherUtil::applyPatch(L"game/patch_temp/1.QZP", L"game", err)) << c.name;
    EXPECT_EQ(err, c.errCode) << c.name;
    EXPECT_TRUE(logged(c.logLine)) << c.name;
    ASSERT_FALSE(telemetry.empty()) << c.name;
    EXPECT_EQ(telemetry.front().status, 25) << c.name;
    EXPECT_EQ(telemetry.front().condition, c.condition) << c.name;
    EXPECT_EQ(calls->closeStream, c.closeStreams) << c.name;
    EXPECT_EQ(calls->close, c.closes) << c.name;
  }
  // The apply failure with code 36 showed the OK box with the unformatted text.
  ASSERT_EQ(prompt->requests().size(), 1u);
  EXPECT_EQ(prompt->requests()[0].buttons, PromptButtons::Ok);
  EXPECT_EQ(prompt->requests()[0].text, L"T132 %s");
}

// Code 2 logs the memory report at level 1 with no box shown yet, then one OK box names the file
// from the double's file-start message.
TEST_F(ApplyPatchTest, OutOfMemoryWritesTheMemoryReportBeforeTheBox) {
  ExpDoubleScript script;
  script.applyCode = 2;
  script.fileStartName = L"Data/a.bin";
  configure(&script);
  std::int32_t err = 0;
  EXPECT_FALSE(QZPatcherUtil::applyPatch(L"game/patch_temp/1.QZP", L"game", err));
  EXPECT_EQ(err, 2);
  const size_t start = logIndex(L"collecting memory status...");
  ASSERT_LT(start, logs.size());
  EXPECT_EQ(logs[start].level, 1);
  EXPECT_EQ(logs[start].promptsShownBefore, 0u);
  // rfind with position 0 is a prefix test.
  EXPECT_EQ(logs[start + 1].text.rfind(L"There is  ", 0), 0u);
  EXPECT_EQ(logs[start + 9].text, L"-------------------------------");
  ASSERT_EQ(prompt->requests().size(), 1u);
  EXPECT_EQ(prompt->requests()[0].text, L"T118 Data/a.bin");
}

// Code 7 asks Yes/No with the failed file's name; Yes records the cleanup choice and removes the
// patch, but removes the failed file only when it lies under the working folder; No removes
// nothing.
TEST_F(ApplyPatchTest, RepairChoiceDeletesOnlyFilesInsideTheWorkingFolder) {
  struct Case {
    const char* name;
    PromptAnswer answer;
    std::string failedFile;  // relative to the test folder
    bool failedDeleted, patchDeleted;
  };
  const Case cases[] = {
      {"yes", PromptAnswer::Yes, "game/Data/a.bin", true, true},
      {"no", PromptAnswer::No, "game/Data/a.bin", false, false},
      {"yes, file outside", PromptAnswer::Yes, "outside.bin", false, true},
  };
  for (const Case& c : cases) {
    // Files are rewritten each round because a Yes round deletes them.
    qztest::writeFile(dir / c.failedFile, "half patched");
    qztest::writeFile(dir / "game/patch_temp/1.QZP", "patch");
    const std::wstring failed = full(c.failedFile);
    ExpDoubleScript script;
    script.applyCode = 7;
    // configure copies only this pointer, so failed must live through applyPatch; it does, as it
    // is scoped to the loop body.
    script.fileStartName = failed.c_str();
    configure(&script);
    prompt->script(c.answer);
    std::int32_t err = 0;
    EXPECT_FALSE(QZPatcherUtil::applyPatch(L"game/patch_temp/1.QZP", L"game", err)) << c.name;
    EXPECT_EQ(err, 7);
    EXPECT_EQ(QZPatcherUtil::getAutoCleanupChoice(), c.answer == PromptAnswer::Yes) << c.name;
    EXPECT_EQ(!fs::exists(dir / c.failedFile), c.failedDeleted) << c.name;
    EXPECT_EQ(!fs::exists(dir / "game/patch_temp/1.QZP"), c.patchDeleted) << c.name;
    EXPECT_EQ(prompt->requests().back().buttons, PromptButtons::YesNo);
    EXPECT_EQ(prompt->requests().back().text, L"T135 " + failed);
  }
}

// Code 7 would ask Yes/No; in silent mode no box is requested and no telemetry condition starts
// with the box function's text.
TEST_F(ApplyPatchTest, SilentModeShowsNoBox) {
  silent = true;
  ExpDoubleScript script;
  script.applyCode = 7;
  configure(&script);
  std::int32_t err = 0;
  EXPECT_FALSE(QZPatcherUtil::applyPatch(L"game/patch_temp/1.QZP", L"game", err));
  EXPECT_EQ(err, 7);
  EXPECT_TRUE(prompt->requests().empty());
  // find returning something other than 0 means the condition does not begin with that text.
  for (const auto& t : telemetry) EXPECT_NE(t.condition.find("ShowErrorMessageBox"), 0u);
}

TEST_F(ApplyPatchTest, CancelDuringApplyShowsNoBoxAndClosesHandles) {
  // Code 32 is one that shows no box (see ErrorBoxTable), so the only way to stop here is the
  // cancel read during the apply.
  ExpDoubleScript script;
  script.applyCode = 32;
  configure(&script);
  // The library's progress message takes the cancel off channel 1 (500 ms after the timer's start).
  QZPatcherUtil::onRTPatchMessage(EXP_MSG_PROGRESS, script.progress);
  // 600 ms passes the 500 ms interval, so the double's progress message during applyPatch is due,
  // finds the queued cancel and answers stop, recorded as progressResult 1.
  tick.advance(600);
  QZPatcherMessageQueue::getInstance().push(1, ePatcherMessage_Cancel);
  std::int32_t err = 0;
  EXPECT_FALSE(QZPatcherUtil::applyPatch(L"game/patch_temp/1.QZP", L"game", err));
  EXPECT_EQ(calls->progressResult, 1u);
  EXPECT_EQ(QZPatcherUtil::_g_patchHalted.load(), 1);
  EXPECT_TRUE(prompt->requests().empty());
  EXPECT_EQ(calls->closeStream, 1);
  EXPECT_EQ(calls->close, 1);
}

// A library path with no file fails before any call: err keeps -5 and the last log line names the
// missing library.
TEST_F(ApplyPatchTest, MissingLibraryIsAClearError) {
  QZPatcherUtil::setApplyLibraryPath(dir / "nowhere/expapply.so");
  std::int32_t err = -5;
  EXPECT_FALSE(QZPatcherUtil::applyPatch(L"game/patch_temp/1.QZP", L"game", err));
  EXPECT_EQ(err, -5);
  ASSERT_FALSE(logs.empty());
  EXPECT_NE(logs.back().text.find(L"apply library not available"), std::wstring::npos);
}

// Maps codes to boxes: 6 and 31 ask Yes/No with the name, 36 shows the text unformatted, 37 and 38
// and 2 show OK boxes with the name (38 and 2 with an empty caption), and 1 and 32 show nothing.
TEST_F(ApplyPatchTest, ErrorBoxTable) {
  struct Case {
    std::int32_t code;
    bool shown;
    PromptButtons buttons;
    const wchar_t* caption;
    const wchar_t* text;
  };
  const Case cases[] = {
      {6, true, PromptButtons::YesNo, L"error", L"T135 f.bin"},
      {31, true, PromptButtons::YesNo, L"error", L"T135 f.bin"},
      {36, true, PromptButtons::Ok, L"error", L"T132 %s"},
      {37, true, PromptButtons::Ok, L"error", L"T133 f.bin"},
      {38, true, PromptButtons::Ok, L"", L"T134 f.bin"},
      {2, true, PromptButtons::Ok, L"", L"T118 f.bin"},
      {1, false, PromptButtons::Ok, L"", L""},
      {32, false, PromptButtons::Ok, L"", L""},
  };
  for (const Case& c : cases) {
    const size_t before = prompt->requests().size();
    QZPatcherUtil::ShowErrorMessageBox(c.code, L"f.bin");
    ASSERT_EQ(prompt->requests().size(), before + (c.shown ? 1 : 0)) << c.code;
    if (!c.shown) continue;
    const auto r = prompt->requests().back();
    EXPECT_EQ(r.buttons, c.buttons) << c.code;
    EXPECT_EQ(r.caption, c.caption) << c.code;
    EXPECT_EQ(r.text, c.text) << c.code;
  }
}

// Only the first %s is replaced and %% collapses to %; every other directive stays literal text,
// so "%d %s %s %n %ls 100%% %" with f.bin becomes "%d f.bin %s %n %ls 100% %".
TEST_F(ApplyPatchTest, UiTextIsNeverUsedAsAFreeFormat) {
  QZPatcherUtil::ApplyServices services;
  services.writeLog = [](int, const std::wstring&) {};
  services.noteTelemetryStatus = [](int, std::int64_t, const std::string&, const std::wstring&) {};
  services.isSilentMode = [] { return false; };
  services.getUiString = [](int) { return std::wstring(L"%d %s %s %n %ls 100%% %"); };
  QZPatcherUtil::setApplyServices(services);
  QZPatcherUtil::ShowErrorMessageBox(EXP_ERROR_OPEN_PATCH, L"f.bin");
  ASSERT_EQ(prompt->requests().size(), 1u);
  EXPECT_EQ(prompt->requests()[0].text, L"%d f.bin %s %n %ls 100% %");
}

class ApplyProgressTest : public ApplyPatchTest {
 protected:
  // Pops queue 0 until empty, leaving the last message in out and returning its id, or 0 when
  // nothing was queued.
  int popApply(QZPatcherMessage& out) {
    int id, last = 0;
    while ((id = QZPatcherMessageQueue::getInstance().pop(0, &out)) != 0) last = id;
    return last;
  }
};

// Parts {16384, 32768} give 50 percent; the first call only starts the timer, the call at 500 ms
// posts, and the one 100 ms later is throttled, so one message is queued.
TEST_F(ApplyProgressTest, RTPatchProgressIsThrottledAndScaled) {
  std::uint32_t parts[2] = {16384, 32768};
  QZPatcherMessage m;
  EXPECT_EQ(QZPatcherUtil::onRTPatchMessage(EXP_MSG_PROGRESS, parts),
            EXP_REPLY_CONTINUE);  // starts the timer, posts nothing
  EXPECT_EQ(popApply(m), 0);
  tick.advance(500);
  EXPECT_EQ(QZPatcherUtil::onRTPatchMessage(EXP_MSG_PROGRESS, parts), EXP_REPLY_CONTINUE);
  tick.advance(100);
  EXPECT_EQ(QZPatcherUtil::onRTPatchMessage(EXP_MSG_PROGRESS, parts), EXP_REPLY_CONTINUE);
  EXPECT_EQ(QZPatcherMessageQueue::getInstance().size(0), 1u) << "two messages 100 ms apart post once";
  EXPECT_EQ(popApply(m), ePatcherMessage_ApplyProgress);
  EXPECT_EQ(m.applyPercent, 50);
  EXPECT_EQ(m.applyAux, 100);
}

// Each file start counts one cover, sets applyAuxNow to -1 and takes the name as the current text.
TEST_F(ApplyProgressTest, RTPatchFileStartAndCancel) {
  QZPatcherMessage m;
  EXPECT_EQ(QZPatcherUtil::onRTPatchMessage(EXP_MSG_FILE_START, const_cast<wchar_t*>(L"/g/a.bin")), EXP_REPLY_CONTINUE);
  auto s = QZPatcherUtil::getApplyProgressState();
  EXPECT_EQ(s.coversStarted, 1u);
  EXPECT_EQ(s.applyAuxNow, -1);
  EXPECT_EQ(s.currentPatchText, L"/g/a.bin");
  // A cancel is only looked at when a report is due.
  QZPatcherMessageQueue::getInstance().push(1, ePatcherMessage_Cancel);
  // Not yet due (no time has passed), so the queued cancel stays unread and the halt flag stays 0.
  EXPECT_EQ(QZPatcherUtil::onRTPatchMessage(EXP_MSG_FILE_START, const_cast<wchar_t*>(L"/g/b.bin")), EXP_REPLY_CONTINUE);
  EXPECT_EQ(QZPatcherUtil::_g_patchHalted.load(), 0);
  tick.advance(500);
  // At 500 ms the report is due: the cancel is read, the callback answers stop and logs the abort,
  // and three starts give 300.
  EXPECT_EQ(QZPatcherUtil::onRTPatchMessage(EXP_MSG_FILE_START, const_cast<wchar_t*>(L"/g/c.bin")), EXP_REPLY_STOP);
  EXPECT_EQ(QZPatcherUtil::_g_patchHalted.load(), 1);
  EXPECT_TRUE(logged(L"//// user aborted(patch_file_start)"));
  EXPECT_EQ(popApply(m), ePatcherMessage_ApplyProgress);
  EXPECT_EQ(m.applyPercent, 300);  // files started so far x 100 while no percent is known
  EXPECT_EQ(m.name, L"/g/c.bin");
  // Other ids.
  EXPECT_EQ(QZPatcherUtil::onRTPatchMessage(EXP_MSG_QUERY_A, nullptr), EXP_REPLY_DECLINE);
  EXPECT_EQ(QZPatcherUtil::onRTPatchMessage(EXP_MSG_QUERY_B, nullptr), EXP_REPLY_DECLINE);
  EXPECT_EQ(QZPatcherUtil::onRTPatchMessage(5, nullptr), EXP_REPLY_CONTINUE);
  const wchar_t* texts[2] = {L"what", L"file"};
  EXPECT_EQ(QZPatcherUtil::onRTPatchMessage(EXP_MSG_ERROR, texts), EXP_REPLY_CONTINUE);
  EXPECT_TRUE(logged(L"RTPATCH ERROR: what - file (/g/c.bin)"));
  // Resetting clears the cover count and the current name.
  QZPatcherUtil::resetApplyProgress();
  s = QZPatcherUtil::getApplyProgressState();
  EXPECT_EQ(s.coversStarted, 0u);
  EXPECT_TRUE(s.currentPatchText.empty());
}

// A due progress message that finds a cancel answers stop and logs the progress variant of the
// abort line.
TEST_F(ApplyProgressTest, RTPatchProgressCancelStopsTheApply) {
  std::uint32_t parts[2] = {1000, 2000};
  QZPatcherUtil::onRTPatchMessage(EXP_MSG_PROGRESS, parts);
  tick.advance(500);
  QZPatcherMessageQueue::getInstance().push(1, ePatcherMessage_Cancel);
  EXPECT_EQ(QZPatcherUtil::onRTPatchMessage(EXP_MSG_PROGRESS, parts), EXP_REPLY_STOP);
  EXPECT_EQ(QZPatcherUtil::_g_patchHalted.load(), 1);
  EXPECT_TRUE(logged(L"//// user aborted(patch_progress)"));
}

// CoverStart counts a start and names "\<index>.patch"; nothing is posted before 500 ms. With no
// percent yet the due report is 2 starts x 100 = 200.
TEST_F(ApplyProgressTest, HPatchCoverCodes) {
  unsigned long long index = 2, count = 4;
  QZPatcherMessage m;
  EXPECT_EQ(QZPatcherUtil::onHPatchProgress(eHPatchProgress_CoverStart, &index), 0);
  EXPECT_EQ(QZPatcherUtil::onHPatchProgress(eHPatchProgress_CoverCount, &count), 0);
  auto s = QZPatcherUtil::getApplyProgressState();
  EXPECT_EQ(s.coversStarted, 1u);
  EXPECT_EQ(s.applyAuxNow, -1);
  EXPECT_EQ(s.currentPatchText, L"\\2.patch");
  EXPECT_EQ(popApply(m), 0);
  tick.advance(500);
  index = 3;
  QZPatcherUtil::onHPatchProgress(eHPatchProgress_CoverStart, &index);  // still no percent: files started x 100
  EXPECT_EQ(popApply(m), ePatcherMessage_ApplyProgress);
  EXPECT_EQ(m.applyPercent, 200);
  EXPECT_EQ(m.name, L"\\3.patch");
  QZPatcherMessageQueue::getInstance().push(1, ePatcherMessage_Cancel);
  // Unlike the library callback, a cancel here sets the halt flag but still returns 0, and the
  // posted percent is covers started over count, 2 of 4 = 50.
  EXPECT_EQ(QZPatcherUtil::onHPatchProgress(eHPatchProgress_CoverCount, &count), 0);  // the library is not stopped
  EXPECT_EQ(popApply(m), ePatcherMessage_ApplyProgress);
  EXPECT_EQ(m.applyPercent, 50);  // 2 covers started of 4
  EXPECT_EQ(m.applyAux, 0);
  EXPECT_EQ(QZPatcherUtil::_g_patchHalted.load(), 1);
  unsigned long long none = 0;
  tick.advance(500);
  // A count of zero still returns 0 and must not divide.
  EXPECT_EQ(QZPatcherUtil::onHPatchProgress(eHPatchProgress_CoverCount, &none), 0);  // no covers: nothing to divide
}

// The whole road with the real apply library and the real HDiffPatch entry.
class ApplyRoundTripTest : public ApplyPatchTest {
 protected:
  // Swaps in the real library and replaces the game folder with a copy of the freshly built old
  // folder.
  void SetUp() override {
    ApplyPatchTest::SetUp();
    QZPatcherUtil::setApplyLibraryPath(patchtest::binaryPath("expapply.so"));
    patchtest::buildFolders(dir / "old", dir / "new");
    fs::remove_all(dir / "game");
    fs::copy(dir / "old", dir / "game", fs::copy_options::recursive);
  }
};

TEST_F(ApplyRoundTripTest, ContainerThroughTheApplyLibrary) {
  ASSERT_EQ(patchtest::runProgram({patchtest::binaryPath("qzpatchmaker").string(), (dir / "old").string(),
                                   (dir / "new").string(), (dir / "1.QZP").string()}),
            0);
  std::int32_t err = 0;
  ASSERT_TRUE(QZPatcherUtil::applyPatch(L"1.QZP", L"game", err));
  EXPECT_EQ(patchtest::snapshot(dir / "game"), patchtest::snapshot(dir / "new"));
  EXPECT_EQ(QZPatcherUtil::getApplyProgressState().coversStarted, 5u);
}

TEST_F(ApplyRoundTripTest, DiffThroughHDiffPatch) {
  // Compressed directory diff through the real entry; a later broken diff must fail and leave the
  // folder snapshot unchanged.
  ASSERT_EQ(patchtest::runProgram({patchtest::binaryPath("hdiffz").string(), "-c-lzma2", (dir / "old").string(),
                                   (dir / "new").string(), (dir / "1.Qzp").string()}),
            0);
  std::int32_t err = 0;
  ASSERT_TRUE(QZPatcherUtil::applyPatch(L"1.Qzp", L"game", err));
  EXPECT_EQ(patchtest::snapshot(dir / "game"), patchtest::snapshot(dir / "new"));
  EXPECT_GT(QZPatcherUtil::getApplyProgressState().coversStarted, 0u);
  // A broken diff fails, shows no box for an unknown code, and leaves the folder as it is.
  qztest::writeFile(dir / "2.Qzp", "broken");
  const auto before = patchtest::snapshot(dir / "game");
  EXPECT_FALSE(QZPatcherUtil::applyPatch(L"2.Qzp", L"game", err));
  EXPECT_EQ(patchtest::snapshot(dir / "game"), before);
}

}  // namespace

namespace {

// Replaces every occurrence of `from` in a file's bytes by `to` (same length).
void replaceBytes(const fs::path& file, const std::string& from, const std::string& to) {
  std::string bytes = qztest::readFile(file);
  size_t replaced = 0;
  // The search restarts one byte past each match and counts the replacements.
  for (size_t pos = bytes.find(from); pos != std::string::npos; pos = bytes.find(from, pos + 1), ++replaced)
    bytes.replace(pos, from.size(), to);
  // A case whose bytes no longer appear in the diff fails here instead of silently testing an
  // unedited diff.
  ASSERT_GT(replaced, 0u) << from;
  qztest::writeFile(file, bytes);
}

// A failure in the middle of HDiffPatch's work: a file removed and written again, a folder made.
int failingHalfway(int, const char*[], int (*)(int, unsigned long long*)) {
  // Relative paths resolve against the fixture's current folder, so these change the game folder
  // the patch was pointed at.
  fs::remove("game/config.txt");
  qztest::writeFile("game/config.txt", "half written");
  qztest::writeFile("game/New Folder/sub/new.bin", "partial");
  return 108;
}

}  // namespace

// Diffs built by hand to do harm, as the fuzzer and a hostile server could send them: each is
// refused before anything in the folder or beside it changes.
TEST_F(ApplyRoundTripTest, UnsafeDirectoryDiffsAreRefusedBeforeAnyWrite) {
  // The extra folders give the diff a name containing "zz/" to rewrite and a "link" folder to
  // replace with symbolic links.
  fs::create_directories(dir / "old/zz");
  fs::create_directories(dir / "new/zz");
  qztest::writeFile(dir / "new/zz/escape.txt", "written beside the game folder");
  fs::create_directories(dir / "old/link");
  qztest::writeFile(dir / "old/link/x.txt", "x");
  qztest::writeFile(dir / "new/link/x.txt", "x");
  qztest::writeFile(dir / "new/link/planted.txt", "planted outside");
  fs::remove_all(dir / "game");
  // The game folder is copied again because old changed after SetUp's copy.
  fs::copy(dir / "old", dir / "game", fs::copy_options::recursive);
  // Uncompressed directory data: the names can be edited in place.
  ASSERT_EQ(patchtest::runProgram({patchtest::binaryPath("hdiffz").string(), (dir / "old").string(),
                                   (dir / "new").string(), (dir / "good.Qzp").string()}),
            0);
  struct Case {
    const char* name;
    std::string from, to;  // edit of the diff's bytes
    bool linkOut;          // "link" in the game folder points outside
    int code;
    bool fileLinkOut = false;  // "link/x.txt" in the game folder is a link to a file outside
  };
  // "../" makes the new file's name leave the game folder; a directory link out and a file link
  // out are refused with 101 as well; overwriting the NUL after "config.txt" (length 11 keeps the
  // NUL) makes the directory data fail to load with 109.
  const Case cases[] = {
      {"name with ..", "zz/", "../", false, 101},
      {"name through a link out of the folder", "", "", true, 101},
      {"directory data that does not load", std::string("config.txt\0", 11), "config.txtx", false, 109},
      {"file that is a link out of the folder", "", "", false, 101, true},
  };
  fs::create_directories(dir / "outside");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the unedited diff so edits do not pile up.
    fs::copy_file(dir / "good.Qzp", dir / "bad.Qzp", fs::copy_options::overwrite_existing);
    if (!c.from.empty()) replaceBytes(dir / "bad.Qzp", c.from, c.to);
    if (c.linkOut) {
      fs::remove_all(dir / "game/link");
      fs::create_directory_symlink(dir / "outside", dir / "game/link");
    }
    if (c.fileLinkOut) {
      fs::remove_all(dir / "game/link");
      fs::create_directories(dir / "game/link");
      qztest::writeFile(dir / "outside.txt", "x");
      fs::create_symlink(dir / "outside.txt", dir / "game/link/x.txt");
    }
    const auto before = patchtest::snapshot(dir / "game");
    logs.clear();
    std::int32_t err = 0;
    EXPECT_FALSE(QZPatcherUtil::applyPatch(L"bad.Qzp", L"game", err));
    EXPECT_TRUE(logged(L"HPatchApply Error [code: " + std::to_wstring(c.code) + L"]: "));
    // Besides the game folder staying equal, nothing may appear beside it or in the link target,
    // and no ".qzcommit" may be left in the game folder.
    EXPECT_EQ(patchtest::snapshot(dir / "game"), before);
    EXPECT_FALSE(fs::exists(dir / "escape.txt"));
    EXPECT_TRUE(fs::is_empty(dir / "outside"));
    EXPECT_FALSE(fs::exists(dir / "game/.qzcommit"));
  }
  // The file a link pointed to keeps its content.
  EXPECT_EQ(qztest::readFile(dir / "outside.txt"), "x");
}

// The entry deletes, rewrites and creates files before failing with 108; afterwards the game
// folder must equal its earlier snapshot.
TEST_F(ApplyRoundTripTest, HDiffPatchFailingHalfwayIsUndone) {
  ASSERT_EQ(patchtest::runProgram({patchtest::binaryPath("hdiffz").string(), "-c-zlib", (dir / "old").string(),
                                   (dir / "new").string(), (dir / "1.Qzp").string()}),
            0);
  const auto before = patchtest::snapshot(dir / "game");
  QZPatcherUtil::setHPatchEntry(&failingHalfway);
  std::int32_t err = 0;
  EXPECT_FALSE(QZPatcherUtil::applyPatch(L"1.Qzp", L"game", err));
  EXPECT_TRUE(logged(L"HPatchApply Error [code: 108]: "));
  EXPECT_EQ(patchtest::snapshot(dir / "game"), before);
  // And the real patch still applies afterwards.
  QZPatcherUtil::setHPatchEntry(nullptr);
  ASSERT_TRUE(QZPatcherUtil::applyPatch(L"1.Qzp", L"game", err));
  EXPECT_EQ(patchtest::snapshot(dir / "game"), patchtest::snapshot(dir / "new"));
}
