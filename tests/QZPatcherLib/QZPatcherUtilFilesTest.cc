/*
 * Tests the patcher's file utilities and process killing on a POSIX system. The fixture gives each
 * test a fresh temporary folder as its current directory. It also installs ReportRecorder, which
 * captures log lines and status events through the utilities' replaceable callbacks and puts the
 * previous callbacks back when destroyed. The file tests cover recursive folder creation, renaming
 * over a target, removal with a retry, tree removal that does not follow links, and refusal of
 * root and current-folder paths. killProcessByName is driven first against a scripted fake process
 * table and then against real child processes.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Platform/ProcessTable.h"
#include "Platform/TextCodec.h"
#include "QZPatcherLib/QZPatcherUtilFiles.h"
#include "QZPatcherLib/QZPatcherUtilFilesReport.h"
#include "tests/support/FakeProcessTable.h"
#include "tools/fixtures/RunProgram.h"
#include "tools/fixtures/TempDir.h"

namespace fs = std::filesystem;

namespace {

struct LogLine {
  int level;
  std::wstring text;
};
struct Status {
  int eventId;
  std::string condition;
  std::wstring context;
};

// Records the utilities' log lines and statuses for its lifetime.
class ReportRecorder {
 public:
  ReportRecorder() {
    // Each setter returns the callback it replaces, and that callback is kept for the destructor.
    // The lambdas capture `this`, so the recorder must stay at one address while it is registered.
    _previousLog = QZPatcherUtil::setFileLogFunction([this](int level, const std::wstring& text) {
      lines.push_back({level, text});
    });
    _previousStatus = QZPatcherUtil::setFileStatusFunction(
        [this](int id, const std::string& condition, const std::wstring& context) {
          statuses.push_back({id, condition, context});
        });
  }
  // Putting the previous callbacks back lets recorders be created and destroyed one after another,
  // as in each pass of the scripted kill test.
  ~ReportRecorder() {
    QZPatcherUtil::setFileLogFunction(_previousLog);
    QZPatcherUtil::setFileStatusFunction(_previousStatus);
  }
  std::vector<LogLine> lines;
  std::vector<Status> statuses;

 private:
  QZPatcherUtil::FileLogFunction _previousLog;
  QZPatcherUtil::FileStatusFunction _previousStatus;
};

class PatcherFiles : public ::testing::Test {
 protected:
  // Member order matters. The temp folder exists before the current directory moves into it, and
  // on destruction the directory is restored before the folder is deleted.
  qztest::TempDir dir;
  qztest::ScopedCurrentDir cwd{dir.path()};
  ReportRecorder report;
};

TEST_F(PatcherFiles, CreatePathRecursively) {
  qztest::writeFile(dir / "file", "x");
  fs::create_directories(dir / "exists/deep");
  const std::string absolute = (dir / "abs/one/two").string();
  // One path component of PATH_MAX characters is over the limit, so creation must fail without
  // even making the first folder, "long".
  const std::string tooLong = "long/" + std::string(PATH_MAX, 'x');
  struct Row {
    std::string path;
    bool ok;
    const char* check;  // a folder that must exist afterwards (relative to the temp folder)
  } rows[] = {
      {"a/b/c", true, "a/b/c"},
      {"exists/deep", true, "exists/deep"},
      {"trail/ing/", true, "trail/ing"},
      {"twice//slash", true, "twice/slash"},
      {absolute, true, "abs/one/two"},
      {"back\\slash/x", true, "back\\slash/x"},  // '\\' is part of a name
      {"file/sub", false, nullptr},               // the parent is a file
      {"file", false, nullptr},                   // the path itself is a file
      {"", false, nullptr},
      {tooLong, false, nullptr},
  };
  // The rows run in order in one folder, so later rows see what earlier rows made; only the first
  // 40 characters of a path go into a failure message.
  for (const Row& row : rows) {
    EXPECT_EQ(QZPatcherUtil::createPathRecursively(platform::utf8ToWide(row.path).c_str()), row.ok)
        << row.path.substr(0, 40);
    if (row.check) {
      EXPECT_TRUE(fs::is_directory(dir / row.check)) << row.check;
    }
  }
  EXPECT_FALSE(fs::exists(dir / "long"));
  // A null path fails rather than being treated as empty text.
  EXPECT_FALSE(QZPatcherUtil::createPathRecursively(nullptr));
}

TEST_F(PatcherFiles, RenameReplacesAnExistingTarget) {
  qztest::writeFile(dir / "new.tmp", "new");
  qztest::writeFile(dir / "target", "old");
  EXPECT_TRUE(QZPatcherUtil::renameFile(L"new.tmp", L"target"));
  EXPECT_EQ(qztest::readFile(dir / "target"), "new");
  EXPECT_FALSE(fs::exists(dir / "new.tmp"));
  EXPECT_TRUE(report.lines.empty());
  EXPECT_TRUE(report.statuses.empty());
}

TEST_F(PatcherFiles, RenameFromAMissingSourceFailsAndReports) {
  qztest::writeFile(dir / "target", "old");
  EXPECT_FALSE(QZPatcherUtil::renameFile(L"missing", L"target"));
  EXPECT_EQ(qztest::readFile(dir / "target"), "old");
  // Two log lines show a failed rename is tried once more before a single status event 25 is
  // raised. Its context starts with the current folder and ends that part with (-1).
  ASSERT_EQ(report.lines.size(), 2u);
  EXPECT_EQ(report.lines[0].level, 3);
  EXPECT_NE(report.lines[0].text.find(L"failed to rename file : missing => target"), std::wstring::npos);
  EXPECT_NE(report.lines[1].text.find(L"failed to retry rename file : missing => target"), std::wstring::npos);
  ASSERT_EQ(report.statuses.size(), 1u);
  EXPECT_EQ(report.statuses[0].eventId, 25);
  EXPECT_EQ(report.statuses[0].condition, "renameFile error");
  const std::wstring expectedStart = L"failed to rename file[" + fs::current_path().wstring() + L"] : missing => target, (-1)";
  EXPECT_EQ(report.statuses[0].context.rfind(expectedStart, 0), 0u) << platform::wideToUtf8(report.statuses[0].context);
}

TEST_F(PatcherFiles, RemoveFileWithRetry) {
  qztest::writeFile(dir / "file", "x");
  EXPECT_TRUE(removeFileWithRetry(L"file"));
  EXPECT_FALSE(fs::exists(dir / "file"));
  EXPECT_TRUE(report.lines.empty());

  EXPECT_FALSE(removeFileWithRetry(L"missing"));  // fails both ways
  ASSERT_EQ(report.lines.size(), 2u);
  EXPECT_NE(report.lines[0].text.find(L"failed to remove file : missing"), std::wstring::npos);
  EXPECT_NE(report.lines[1].text.find(L"failed to retry remove file : missing"), std::wstring::npos);
}

TEST_F(PatcherFiles, RemovePathAndFilesNeverFollowsLinks) {
  qztest::writeFile(dir / "outside/keep.txt", "keep");
  qztest::writeFile(dir / "tree/a/b/file", "x");
  qztest::writeFile(dir / "tree/top", "x");
  fs::create_directory_symlink(dir / "outside", dir / "tree/a/linkdir");
  fs::create_symlink(dir / "outside/keep.txt", dir / "tree/linkfile");
  fs::create_directory_symlink(dir / "outside", dir / "toplink");

  EXPECT_TRUE(removePathAndFiles(L"tree"));
  // symlink_status is used so that a link left behind would still count as existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree")));
  EXPECT_EQ(qztest::readFile(dir / "outside/keep.txt"), "keep");
  // A link given as the path is removed itself.
  EXPECT_TRUE(removePathAndFiles(L"toplink"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "toplink")));
  EXPECT_EQ(qztest::readFile(dir / "outside/keep.txt"), "keep");

  EXPECT_FALSE(removePathAndFiles(L"missing"));
  ASSERT_EQ(report.lines.size(), 1u);
  EXPECT_NE(report.lines[0].text.find(L"failed to remove path and files: 2, missing"), std::wstring::npos);
}

TEST_F(PatcherFiles, RemovalRefusesTheRootAndTheCurrentFolder) {
  struct Row {
    const char* path;
    bool protectedPath;
  } rows[] = {
      {"", true},     {"/", true},    {"//", true},    {"/./", true}, {".", true},     {"./", true},
      {"..", true},   {"../", true},  {"a/..", true},  {"a/../..", true}, {"a", false}, {"../x", false},
      {"/tmp/x", false},
  };
  // Empty, root, current-folder and parent-folder spellings are protected, including "a/../.."
  // which climbs above its start. Plain names, "../x" and absolute paths below root are not.
  for (const Row& row : rows) EXPECT_EQ(QZPatcherUtil::isProtectedRemovalPath(row.path), row.protectedPath) << row.path;

  // Only harmless spellings are tried for real: the current folder and its parent stay.
  fs::create_directories(dir / "sub");
  qztest::writeFile(dir / "sub/keep", "x");
  qztest::ScopedCurrentDir inSub(dir / "sub");
  // The null pointer is cast so the braced list deduces one element type. Both removal functions
  // must refuse every entry.
  for (const wchar_t* path : {L"", L".", L"./", L"..", L"x/..", static_cast<const wchar_t*>(nullptr)}) {
    EXPECT_FALSE(removePathAndFiles(path));
    EXPECT_FALSE(removeFileWithRetry(path));
  }
  EXPECT_TRUE(fs::exists(dir / "sub/keep"));
}

// Kill by name with the fake table: first match only, permission and wait failures are logged.
TEST(KillProcessByName, RulesOnAScriptedTable) {
  // Each row sets whether listing fails, whether opening pid 20 is allowed and how waiting for it
  // ends, then gives the pids that must be terminated and the log lines expected.
  struct Row {
    const char* name;
    bool listFails;
    bool allowed;
    platform::ProcessWait wait;
    std::vector<int> terminated;
    std::vector<std::wstring> lines;
  } rows[] = {
      {"Game.exe", false, true, platform::ProcessWait::Ended, {20}, {L"[PATCHER] found process to kill"}},
      {"game.exe", false, true, platform::ProcessWait::Ended, {}, {}},  // case-sensitive
      {"None.exe", false, true, platform::ProcessWait::Ended, {}, {}},
      {"Game.exe", true, true, platform::ProcessWait::Ended, {}, {L"[PATCHER] failed to snapshot processes"}},
      {"Game.exe", false, false, platform::ProcessWait::Ended, {},
       {L"[PATCHER] found process to kill", L"[PATCHER] failed to open process"}},
      {"Game.exe", false, true, platform::ProcessWait::TimedOut, {20},
       {L"[PATCHER] found process to kill", L"[PATCHER] failed to kill process: 258"}},
  };
  for (const Row& row : rows) {
    qztest::ScopedFakeProcessTable table;
    ReportRecorder report;
    table->listFails = row.listFails;
    // Three entries share the name Game.exe: this process, pid 20 and pid 30. Only 20 is ever
    // terminated, so the current process is skipped and the first other match is the one killed.
    table->processes = {{10, "Other.exe"}, {platform::currentProcessId(), "Game.exe"}, {20, "Game.exe"}, {30, "Game.exe"}};
    table->allowed[20] = row.allowed;
    table->waits[20] = row.wait;
    killProcessByName(platform::utf8ToWide(row.name).c_str());
    EXPECT_EQ(table->terminated, row.terminated) << row.name;
    std::vector<std::wstring> texts;
    for (const LogLine& line : report.lines) texts.push_back(line.text);
    EXPECT_EQ(texts, row.lines) << row.name;
  }
}

pid_t spawn(const fs::path& program, const char* seconds) {
  return qztest::startProgram({program.string(), seconds}, {}, "/dev/null");
}

// Reaps a child, waiting at most `ms`; true with its status when it has ended.
bool reap(pid_t pid, int& status, int ms) {
  // Polls every 10 ms with WNOHANG so a child that never ends cannot block the test; with `ms` of
  // 0 it still tries once.
  for (int waited = 0; waited <= ms; waited += 10) {
    if (waitpid(pid, &status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(KillProcessByName, EndsARealProcessAndLeavesOthersAlone) {
  qztest::TempDir dir;
  const fs::path sleepBinary = fs::exists("/usr/bin/sleep") ? "/usr/bin/sleep" : "/bin/sleep";
  // Copies of the sleep binary give the two children different executable names for the process
  // table to match.
  fs::copy_file(sleepBinary, dir / "StonemarrowLauncher.exe");
  fs::copy_file(sleepBinary, dir / "Bystander.exe");
  const pid_t target = spawn(dir / "StonemarrowLauncher.exe", "30");
  const pid_t bystander = spawn(dir / "Bystander.exe", "30");
  ASSERT_GT(target, 0);
  ASSERT_GT(bystander, 0);
  // The child's executable link names the copy once it has started.
  for (int i = 0; i < 500; ++i) {
    std::error_code ec;
    // Waits up to about 5 seconds until /proc shows the child running the copy, so the lookup does
    // not run before the child's exec.
    if (fs::read_symlink("/proc/" + std::to_string(target) + "/exe", ec).filename() == "StonemarrowLauncher.exe") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  // killProcessByName ends the first process of that name: another one on this machine (outside
  // this test) would be picked instead of ours.
  std::vector<platform::ProcessEntry> running;
  ASSERT_TRUE(platform::getProcessTable()->list(running));
  for (const platform::ProcessEntry& entry : running) {
    // Another process of this name with a lower pid would be picked first, so the test kills and
    // reaps its own children and skips.
    if (entry.imageName == "StonemarrowLauncher.exe" && entry.pid < target) {
      kill(target, SIGKILL);
      kill(bystander, SIGKILL);
      int ignored = 0;
      reap(target, ignored, 5000);
      reap(bystander, ignored, 5000);
      GTEST_SKIP() << "another StonemarrowLauncher.exe runs on this machine (pid " << entry.pid << ")";
    }
  }

  ReportRecorder report;
  const auto start = std::chrono::steady_clock::now();
  killProcessByName(L"StonemarrowLauncher.exe");
  // The call waits for the process to end but must return within 5.5 seconds.
  EXPECT_LE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5500));

  int status = 0;
  EXPECT_TRUE(reap(target, status, 1000));  // already ended: killProcessByName waited for it
  // The target must have died from SIGKILL, not exited on its own after its 30 seconds.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  // A return of 0 from WNOHANG means the bystander has not ended.
  EXPECT_EQ(waitpid(bystander, &status, WNOHANG), 0);  // still running
  ASSERT_EQ(report.lines.size(), 1u);
  EXPECT_EQ(report.lines[0].text, L"[PATCHER] found process to kill");

  // The bystander is killed and reaped so that no child outlives the test.
  kill(bystander, SIGKILL);
  EXPECT_TRUE(reap(bystander, status, 5000));
}

}  // namespace
