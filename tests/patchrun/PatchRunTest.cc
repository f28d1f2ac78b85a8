// The patch run, the full install and the repair end to end against the local patch server, with
// the game-content model laying down the client and the server's tree (patches made by the patch
// maker, applied by the apply stand-in).
#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "QZPatcherLib/QZPatchFlow.h"
#include "QZPatcherLib/QZPatchRunState.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"
#include "QZPatcherLib/QZPatcherUtilApply.h"
#include "QZPatcherLib/QZPatcherUtilVersion.h"
#include "tests/support/FlowTestBase.h"
#include "tools/fixtures/RunProgram.h"

namespace {

namespace fs = std::filesystem;
using qztest::HttpFault;
using qztest::readFile;
using qztest::writeFile;

class PatchRunTest : public qztest::FlowTestBase {
 protected:
  void SetUp() override {
    FlowTestBase::SetUp();
    model.options().latestVersion = 104;
    model.options().installVersion = 104;
  }

  void prepare(int clientVersion) {
    buildServer(true);
    buildGame(clientVersion);
    writeLauncherVersion();
  }

  // Whether the game file may be run by its owner (what "Start" needs of the game's program).
  bool executable(const std::string& name) {
    std::error_code ec;
    const fs::perms perms = fs::status(game(name), ec).permissions();
    return !ec && (perms & fs::perms::owner_exec) != fs::perms::none;
  }

  std::vector<std::string> getPaths() const {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) {
      if (r.method == "GET") out.push_back(r.path);
    }
    return out;
  }

  std::vector<std::wstring> statuses() const {
    std::vector<std::wstring> out;
    for (const auto& m : pushed()) {
      if (m.channel == 0 && m.id == ePatcherMessage_Status) out.push_back(m.data.status);
    }
    return out;
  }
  std::string statusDump() const {
    std::string out;
    for (const auto& s : statuses()) out += std::string(s.begin(), s.end()) + " | ";
    return out;
  }

  bool runPatch(bool verify = true) {
    QZPatchFlow flow;
    return flow.doPatch(L"", 0, verify);
  }
};

TEST_F(PatchRunTest, PatchesFrom101To104InOrderWithStepTexts) {
  prepare(101);
  ASSERT_TRUE(runPatch()) << log();
  expectGameAt(104);
  EXPECT_FALSE(exists("csvi"));
  EXPECT_FALSE(exists("patch_temp"));  // removed after a run that applied patches

  // The patch files are fetched in version order, after the server's version file.
  std::vector<std::string> patchGets;
  for (const auto& p : getPaths()) {
    if (p.rfind("/patch/", 0) == 0) patchGets.push_back(p);
  }
  EXPECT_EQ(patchGets, (std::vector<std::string>{"/patch/102.QZP", "/patch/103.QZP", "/patch/104.QZP"}));
  const auto gets = getPaths();
  const auto firstVersion = std::find(gets.begin(), gets.end(), "/client_version");
  const auto firstPatch = std::find(gets.begin(), gets.end(), "/patch/102.QZP");
  EXPECT_LT(firstVersion - gets.begin(), firstPatch - gets.begin());
  // One more pass after applying: the version file is read twice.
  EXPECT_EQ(std::count(gets.begin(), gets.end(), "/client_version"), 2);

  for (const wchar_t* text : {L"UI51 (1/3)", L"UI51 (2/3)", L"UI51 (3/3)", L"UI3", L"UI47"}) {
    EXPECT_TRUE(statusShown(text)) << "missing status " << std::string(text, text + wcslen(text)) << ": " << statusDump();
  }
  EXPECT_FALSE(statusShown(L"UI51 (4/3)"));
  EXPECT_TRUE(logged("PATCH DONE. / All patches have been completed."));
  EXPECT_TRUE(logged("verifying data"));
}

TEST_F(PatchRunTest, ClientAlreadyCurrentKeepsTheTempFolderAndSkipsVerification) {
  prepare(104);
  ASSERT_TRUE(runPatch()) << log();
  expectGameAt(104);
  EXPECT_TRUE(statusShown(L"UI47"));
  EXPECT_FALSE(exists("csvi"));
  EXPECT_TRUE(exists("patch_temp"));
  EXPECT_FALSE(logged("verifying data"));
  for (const auto& p : getPaths()) EXPECT_EQ(p.rfind("/patch/", 0), std::string::npos) << p;
}

// Each failure ends the run with false and the status text the user sees; the client stays usable.
TEST_F(PatchRunTest, FailureTable) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const wchar_t* text;
  };
  const std::vector<Case> cases = {
      {"version file 404", [this] { server.setFault("/client_version", HttpFault{404}); }, L"UI44"},
      {"version file garbage", [this] { writeFile(serverRoot / "client_version", "garbage\n"); }, L"UI45"},
      {"client ahead", [this] { writeFile(serverRoot / "client_version", "100\n100\n"); }, L"UI49"},
      {"patch 404", [this] { server.setFault("/patch/103.QZP", HttpFault{404}); }, L"UI52"},
      {"garbage patch",
       [this] {
         writeFile(serverRoot / "patch" / "103.QZP", std::string(300, 'x'));
       },
       L"UI53"},
      {"additional files 404", [this] { server.setFault("/ads_files", HttpFault{404}); }, L"UI110"},
      {"launcher version 404", [this] { server.setFault("/patcher_version", HttpFault{404}); }, L"UI41"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearPushed();
    server.clearFaults();
    // Empty the game folder in place: it is the process's current folder.
    for (const auto& entry : fs::directory_iterator(gameDir)) fs::remove_all(entry.path());
    prepare(101);
    config().setSilentMode(true);  // no error boxes
    c.arrange();
    EXPECT_FALSE(runPatch());
    EXPECT_TRUE(statusShown(c.text)) << statusDump();
    EXPECT_EQ(QZPatcherUtil::_g_patchHalted.load(), 0);
  }
}

TEST_F(PatchRunTest, APartialPatchFileIsContinuedNotFetchedAnew) {
  prepare(103);
  const std::string full = readFile(serverRoot / "patch" / "104.QZP");
  ASSERT_GT(full.size(), 20u);
  writeFile(game("patch_temp/104.QZP"), full.substr(0, full.size() / 2));
  ASSERT_TRUE(runPatch()) << log();
  expectGameAt(104);
  const auto gets = server.requestsFor("/patch/104.QZP");
  bool ranged = false;
  for (const auto& r : gets) {
    if (r.method == "GET" && !r.header("range").empty()) ranged = true;
  }
  EXPECT_TRUE(ranged) << "the partial file was not continued";
}

TEST_F(PatchRunTest, APatchFileOfTheWrongSizeFailsWithTheDownloadText) {
  prepare(103);
  // The size query sees the whole file, the download gets a shorter one.
  const std::string full = readFile(serverRoot / "patch" / "104.QZP");
  server.setBeforeResponse([&](const qztest::HttpRequestRecord& r) {
    if (r.method == "GET" && r.path == "/patch/104.QZP") writeFile(serverRoot / "patch" / "104.QZP", full.substr(0, 10));
  });
  config().setSilentMode(true);
  EXPECT_FALSE(runPatch());
  server.setBeforeResponse({});
  EXPECT_TRUE(statusShown(L"UI52")) << statusDump();
  // A complete answer of another size is no cut: asked for once more, then the run fails; what
  // arrived is never applied nor kept.
  EXPECT_TRUE(logged("complete answer of 10 bytes where " + std::to_string(full.size()) + " were announced"))
      << log();
  EXPECT_EQ(server.requestCount("GET", "/patch/104.QZP"), 2u);
  EXPECT_EQ(readFile(game("Qzz/qzd00000.meta")), model.metaBytes(103));
  writeFile(serverRoot / "patch" / "104.QZP", full);
  ASSERT_TRUE(runPatch()) << log();
  expectGameAt(104);
}

TEST_F(PatchRunTest, CancelDuringTheDownloadsStopsWithoutReport) {
  prepare(101);
  server.setBeforeResponse([&](const qztest::HttpRequestRecord& r) {
    if (r.method == "GET" && r.path == "/patch/103.QZP") queueCancel();
  });
  EXPECT_FALSE(runPatch());
  server.setBeforeResponse({});
  EXPECT_EQ(QZPatcherUtil::_g_patchHalted.load(), 1);
  expectGameAt(101);
  // A second run completes.
  ASSERT_TRUE(runPatch()) << log();
  expectGameAt(104);
}

TEST_F(PatchRunTest, CleanupFlagFileTurnsTheRunIntoARepair) {
  prepare(102);
  writeFile(game("cleanup"), "");
  writeFile(game("Qzz/QZD00002.QZZ"), "broken");
  ASSERT_TRUE(runPatch()) << log();
  expectGameAt(104);
  EXPECT_FALSE(exists("cleanup"));
  EXPECT_TRUE(logged("doCleanup"));
}

TEST_F(PatchRunTest, CleanupFlagInMetadataRefusesToPatch) {
  prepare(102);
  std::string meta = read("Qzz/qzd00000.meta");
  meta[3] = static_cast<char>(meta[3] | 0x10);  // bit 0x10000000 of the version word
  writeFile(game("Qzz/qzd00000.meta"), meta);
  QZPatchFlow flow;
  EXPECT_FALSE(flow.processPatch(L""));
  EXPECT_TRUE(statusShown(L"UI94"));
}

TEST_F(PatchRunTest, ClientTooOldIsRepairedFromTheFullCopy) {
  model.options().oldestPatchable = 102;
  prepare(101);
  ASSERT_TRUE(runPatch()) << log();
  expectGameAt(104);
  for (const auto& p : getPaths()) EXPECT_EQ(p.rfind("/patch/", 0), std::string::npos) << p;
}

TEST_F(PatchRunTest, ARepairThatNeedsAnotherRepairStopsWithAStatusText) {
  // The full copy is 101, but the server patches only from 102 up: the repair's own patch run
  // would ask for a repair again.
  model.options().oldestPatchable = 102;
  model.options().installVersion = 101;
  prepare(101);
  EXPECT_FALSE(runPatch());
  EXPECT_TRUE(statusShown(L"UI56")) << statusDump();
  EXPECT_TRUE(logged("repair requested again inside a repair"));
}

class QaTargetTest : public PatchRunTest {
 protected:
  void SetUp() override {
    fs::create_directories(gameDir);
    writeFile(gameDir / "qa_test.txt", "downloadVersionControl = " + std::to_string(qaTarget()) + "\n");
    PatchRunTest::SetUp();
  }
  virtual int qaTarget() const { return 103; }
};

TEST_F(QaTargetTest, PatchesUpToTheOverrideOnly) {
  ASSERT_EQ(config().getQaValue(L"downloadVersionControl"), 103);
  prepare(101);
  ASSERT_TRUE(runPatch()) << log();
  expectGameAt(103);
  EXPECT_TRUE(server.requestsFor("/patch/104.QZP").empty());
}

class QaTargetAboveLatestTest : public QaTargetTest {
 protected:
  int qaTarget() const override { return 105; }
};

TEST_F(QaTargetAboveLatestTest, FailsWithMessage45) {
  prepare(101);
  EXPECT_FALSE(runPatch());
  const auto ids = pushedIds();
  EXPECT_NE(std::find(ids.begin(), ids.end(), ePatcherMessage_ApplyBegins), ids.end());
  EXPECT_TRUE(logged("downloadVersion Over Setting Error : 105"));
  expectGameAt(101);
}

class NaPatchRunTest : public PatchRunTest {};

TEST_F(NaPatchRunTest, RepairQuestionYesReturnsTheRepairsResult) {
  config().setCountry(L"NA");
  prepare(101);
  prompt().script(platform::PromptAnswer::Yes);
  ASSERT_TRUE(runPatch()) << log();
  expectGameAt(104);
  ASSERT_FALSE(prompt().requests().empty());
  EXPECT_EQ(prompt().requests()[0].text, L"UI137");
  EXPECT_TRUE(logged("User CleanUP!"));
  // Asked once: not again inside the repair's own patch run.
  EXPECT_EQ(prompt().requests().size(), 1u);
}

TEST_F(NaPatchRunTest, RepairQuestionNoPatchesAndSilentModeDoesNotAsk) {
  config().setCountry(L"NA");
  prepare(101);
  prompt().script(platform::PromptAnswer::No);
  ASSERT_TRUE(runPatch()) << log();
  expectGameAt(104);
  EXPECT_FALSE(logged("User CleanUP!"));

  buildGame(101);
  writeFile(game("csvi"), "101");
  config().setSilentMode(true);
  const size_t asked = prompt().requests().size();
  ASSERT_TRUE(runPatch()) << log();
  EXPECT_EQ(prompt().requests().size(), asked);
  expectGameAt(104);
}

// ---- full install and repair ---------------------------------------------------------------------

TEST_F(PatchRunTest, FullInstallIntoAnEmptyFolderThenPatch) {
  model.options().installVersion = 102;
  buildServer(true);
  writeLauncherVersion();
  qztest::FakeDiskSpace disk;
  disk.setFreeBytes(std::uint64_t{100} << 30);
  QZPatchFlow flow;
  ASSERT_FALSE(QZPatcherUtil::checkClientInstalled());
  ASSERT_TRUE(flow.doInstallFullClient(L"")) << log();
  expectGameAt(102);
  EXPECT_FALSE(exists("install_version"));
  EXPECT_FALSE(exists("bin_path"));
  EXPECT_FALSE(exists("bin_files"));
  EXPECT_TRUE(fs::is_directory(game("bin64/plugins")));  // the backslash line made the nested folder
  // The binaries run in place; the game data does not get the permission.
  for (const auto& [name, bytes] : model.binaries(102)) EXPECT_TRUE(executable(name)) << name;
  EXPECT_FALSE(executable(model.packFileName(1)));
  EXPECT_TRUE(QZPatcherUtil::checkClientInstalled());
  const auto ids = pushedIds();
  EXPECT_NE(std::find(ids.begin(), ids.end(), ePatcherMessage_InstallDownloadBegin), ids.end());
  EXPECT_NE(std::find(ids.begin(), ids.end(), ePatcherMessage_InstallDownloadEnd), ids.end());
  ASSERT_TRUE(flow.doPatch(L"", 0, true)) << log();
  expectGameAt(104);
  EXPECT_TRUE(executable("bin64/Game.exe"));  // a patched program stays runnable
}

TEST_F(PatchRunTest, FullInstallRefusedForDiskSpace) {
  buildServer(false);
  qztest::FakeDiskSpace disk;
  disk.setFreeBytes(1 << 20);
  prompt().script(platform::PromptAnswer::No);
  QZPatchFlow flow;
  EXPECT_FALSE(flow.doInstallFullClient(L""));
  EXPECT_TRUE(statusShown(L"UI85"));
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(exists("Qzz"));
}

TEST_F(PatchRunTest, RepairFetchesOnlyTheCorruptedPack) {
  prepare(104);
  std::string pack = read("Qzz/QZD00002.QZZ");
  pack[pack.size() - 1] ^= 0x5A;
  writeFile(game("Qzz/QZD00002.QZZ"), pack);
  QZPatchFlow flow;
  ASSERT_TRUE(flow.doCleanup(L"")) << log();
  expectGameAt(104);
  EXPECT_TRUE(executable("bin64/Game.exe"));  // the repair fetched the binaries anew
  const std::string prefix = "/client/" + model.installBuildName() + "/Qzz/QZD";
  std::vector<std::string> packGets;
  for (const auto& p : getPaths()) {
    if (p.rfind(prefix, 0) == 0) packGets.push_back(p);
  }
  EXPECT_EQ(packGets, (std::vector<std::string>{prefix + "00002.QZZ"}));
  EXPECT_FALSE(exists("cleanup"));
  const auto ids = pushedIds();
  EXPECT_NE(std::find(ids.begin(), ids.end(), ePatcherMessage_RepairPackProgress), ids.end());
}

// The demo's server and game folder as scripts/demo.sh writes them (tools/qzdemotree): a repair
// removes the folders of "bin_path" and fetches the files of "bin_files", so these lists must hold
// every loose file of the game, its program above all, or "Start" fails after "Repair game files".
TEST_F(PatchRunTest, ARepairOfTheDemosGameKeepsEveryLooseFileAndTheProgram) {
  const fs::path bin = fs::path(QZ_BINARY_DIR) / "bin";
  ASSERT_EQ(qztest::runProgram({(bin / "qzdemotree").string(), serverRoot.string(), "--game", gameDir.string(),
                                "--first", "101", "--latest", "101", "--install", "101", "--packs", "1",
                                "--pack-bytes", "4096"}),
            0);
  const std::string program = "bin64/stonemarrow64.exe";
  ASSERT_TRUE(exists(program)) << "the demo's game folder has no program";
  EXPECT_EQ(read(program), readFile(bin / "qzdemogame"));
  EXPECT_TRUE(executable(program));
  std::map<std::string, std::string> loose;
  for (const char* folder : {"bin", "bin64"}) {
    for (const auto& entry : fs::recursive_directory_iterator(game(folder))) {
      if (entry.is_regular_file()) loose[fs::relative(entry.path(), gameDir).string()] = readFile(entry.path());
    }
  }

  QZPatchFlow flow;
  ASSERT_TRUE(flow.doCleanup(L"")) << log();
  for (const auto& [name, bytes] : loose) {
    EXPECT_TRUE(exists(name) && read(name) == bytes) << name << " is gone or changed after the repair";
  }
  EXPECT_TRUE(executable(program));
}

TEST_F(PatchRunTest, APackThatFailsOnceIsFetchedAgain) {
  prepare(104);
  writeFile(game("Qzz/QZD00001.QZZ"), "short");
  HttpFault fault;
  fault.failFirst = 1;
  fault.failStatus = 503;
  server.setFault("/client/" + model.installBuildName() + "/Qzz/QZD00001.QZZ", fault);
  QZPatchFlow flow;
  ASSERT_TRUE(flow.doCleanup(L"")) << log();
  expectGameAt(104);
}

TEST_F(PatchRunTest, BinaryListWithAPathOutsideTheGameFolderIsRefused) {
  buildServer(false);
  writeFile(serverRoot / "client" / model.installBuildName() / "bin_files", "bin/launcher.dat\n../escaped.txt\n");
  writeFile(serverRoot / "client" / model.installBuildName() / "escaped.txt", "x");
  config().setSilentMode(true);
  QZPatchFlow flow;
  EXPECT_FALSE(flow.downloadBin(L"", L"build104"));
  EXPECT_FALSE(fs::exists(box / "escaped.txt"));
  EXPECT_TRUE(statusShown(L"UI71"));
}

}  // namespace

namespace {

// A cancel that arrives while an apply runs that cannot stop midway (the directory-diff apply only
// raises the halt flag) is honoured once that apply is complete and recorded.
TEST_F(PatchRunTest, CancelDuringAnApplyIsHonouredAfterIt) {
  prepare(101);
  auto& queue = QZPatcherMessageQueue::getInstance();
  auto previous = queue.setPushObserver({});
  bool raised = false;
  queue.setPushObserver([&](std::uint32_t channel, std::int32_t id, const QZPatcherMessage* data) {
    if (previous) previous(channel, id, data);
    if (channel == 0 && id == ePatcherMessage_ApplyPhaseBegin && !raised) {  // the first apply begins
      raised = true;
      QZPatcherUtil::_g_patchHalted = 1;
    }
  });
  EXPECT_FALSE(runPatch());
  queue.setPushObserver(previous);
  EXPECT_TRUE(statusShown(L"UI53")) << statusDump();
  EXPECT_TRUE(logged("patch progress halted."));
  EXPECT_EQ(QZPatcherUtil::_g_patchHalted.load(), 1);
  expectGameAt(102);                          // the apply that was running completed
  EXPECT_FALSE(exists("patch_temp/102.QZP"));  // and was recorded
  EXPECT_TRUE(exists("patch_temp/103.QZP"));   // the rest waits for the next run
  ASSERT_TRUE(runPatch()) << log();
  expectGameAt(104);
}

// A halt flag left by the self-update step does not stop the run that follows it.
TEST_F(PatchRunTest, LauncherSelfUpdateDoesNotStopTheRun) {
  model.options().launcherVersion = 2;
  buildServer(true);
  buildGame(101);
  writeFile(game("patcher_version"), "1\n1");
  ASSERT_TRUE(runPatch()) << log();
  expectGameAt(104);
  EXPECT_EQ(read("StonemarrowLauncher.exe"), model.launcherBytes());
  EXPECT_EQ(QZPatcherUtil::_g_patchHalted.load(), 0);
}

// A cancel taken while the self-update runs (here: the moment the launcher was replaced, message
// 12) stops the run there; it is not cleared and lost.
TEST_F(PatchRunTest, ACancelTakenDuringTheSelfUpdateStopsTheRun) {
  model.options().launcherVersion = 2;
  buildServer(true);
  buildGame(101);
  writeFile(game("patcher_version"), "1\n1");
  auto& queue = QZPatcherMessageQueue::getInstance();
  auto previous = queue.setPushObserver({});
  queue.setPushObserver([&](std::uint32_t channel, std::int32_t id, const QZPatcherMessage* data) {
    if (previous) previous(channel, id, data);
    if (channel == 0 && id == ePatcherMessage_LauncherReplaced) QZPatcherUtil::_g_patchHalted = 1;
  });
  EXPECT_FALSE(runPatch());
  queue.setPushObserver(previous);
  EXPECT_EQ(QZPatcherUtil::_g_patchHalted.load(), 1);
  EXPECT_EQ(read("StonemarrowLauncher.exe"), model.launcherBytes());
  expectGameAt(101);
  for (const auto& p : getPaths()) EXPECT_EQ(p.rfind("/patch/", 0), std::string::npos) << p;
  ASSERT_TRUE(runPatch()) << log();
  expectGameAt(104);
}

// Every fault of the local patch server on every kind of file the install and the patch run
// fetch: the run either completes or fails with a status text, and the next run completes.
class FaultSweepTest : public PatchRunTest, public testing::WithParamInterface<const char*> {
 protected:
  HttpFault fault() const {
    const std::string kind = GetParam();
    HttpFault f;
    if (kind == "status") f.forcedStatus = 500;
    if (kind == "cut") f.cutAfterBytes = 5;
    if (kind == "drop") f.closeWithoutAnswer = true;
    if (kind == "nolength") f.noContentLength = true;
    if (kind == "ignorerange") f.ignoreRange = true;
    if (kind == "throttle") f.throttleBytesPerSecond = 64 * 1024;
    return f;
  }
  bool installAndPatch() {
    QZPatchFlow flow;
    if (!QZPatcherUtil::checkClientInstalled() && !flow.doInstallFullClient(L"")) return false;
    return flow.doPatch(L"", 0, false);
  }
};

TEST_P(FaultSweepTest, RunCompletesOrFailsCleanlyAndTheNextRunCompletes) {
  model.options().installVersion = 102;
  buildServer(true);
  qztest::FakeDiskSpace disk;
  disk.setFreeBytes(std::uint64_t{100} << 30);
  config().setSilentMode(true);
  const std::string build = "/client/" + model.installBuildName();
  const std::vector<std::string> paths = {
      "/install_client_version", build + "/bin_files", build + "/bin64/Game.exe", build + "/Qzz/qzd00000.meta",
      build + "/Qzz/QZD00002.QZZ", "/patcher_version", "/ads_files", "/client_version", "/patch/104.QZP"};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    for (const auto& entry : fs::directory_iterator(gameDir)) fs::remove_all(entry.path());
    writeLauncherVersion();
    clearPushed();
    server.clearFaults();
    server.setFault(path, fault());
    const bool first = installAndPatch();
    if (!first) {
      const auto shown = statuses();
      ASSERT_FALSE(shown.empty());
      EXPECT_EQ(shown.back().rfind(L"UI", 0), 0u);
      EXPECT_NE(shown.back(), L"UI3");
      EXPECT_NE(shown.back(), L"UI47");
    } else {
      expectGameAt(104);
    }
    EXPECT_EQ(QZPatcherUtil::_g_patchHalted.load(), 0);
    server.clearFaults();
    ASSERT_TRUE(installAndPatch()) << log();
    expectGameAt(104);
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultSweepTest,
                         testing::Values("status", "cut", "drop", "nolength", "ignorerange", "throttle"));

}  // namespace

namespace {

// Patch files whose size the server does not tell: the run completes and the progress figures
// stay sensible (no negative or wrapped byte counts, percentages within 0..100).
TEST_F(PatchRunTest, UnknownPatchSizesKeepTheProgressFiguresSane) {
  prepare(101);
  HttpFault noLength;
  noLength.noContentLength = true;
  server.setFault("/patch/102.QZP", noLength);
  server.setFault("/patch/103.QZP", noLength);
  ASSERT_TRUE(runPatch()) << log();
  expectGameAt(104);
  const std::uint64_t known = readFile(serverRoot / "patch" / "104.QZP").size();
  bool sawTotal = false;
  for (const auto& m : pushed()) {
    if (m.channel != 0 || !m.hasData) continue;
    if (m.id == ePatcherMessage_TotalSize || m.id == ePatcherMessage_FileBegin || m.id == ePatcherMessage_FileProgress) {
      EXPECT_LE(m.data.bytesTotal, known) << "message " << m.id;
      EXPECT_LE(m.data.bytesDone, known) << "message " << m.id;
      if (m.id == ePatcherMessage_TotalSize) sawTotal = true;
    }
    if (m.id == ePatcherMessage_Percent) {
      EXPECT_GE(m.data.subPercent, 0);
      EXPECT_LE(m.data.subPercent, 100);
    }
  }
  EXPECT_TRUE(sawTotal);
}

}  // namespace

namespace {

// A pack the patches do not touch is damaged: the verification after patching finds it. Silent
// runs fail with exit code 1; otherwise OK repairs (the run then succeeds) and Cancel fails.
TEST_F(PatchRunTest, FailedVerificationTable) {
  struct Case {
    const char* name;
    bool silent;
    platform::PromptAnswer answer;
    bool result;
  };
  const Case cases[] = {
      {"silent", true, platform::PromptAnswer::Ok, false},
      {"ok repairs", false, platform::PromptAnswer::Ok, true},
      {"cancel", false, platform::PromptAnswer::Cancel, false},
  };
  model.options().packCount = 4;  // from 101, versions 102..104 change packs 2..4 only
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : fs::directory_iterator(gameDir)) fs::remove_all(entry.path());
    prepare(101);
    std::string pack = read("Qzz/QZD00001.QZZ");
    pack[0] ^= 0x01;  // the checksum head no longer matches the metadata
    writeFile(game("Qzz/QZD00001.QZZ"), pack);
    config().setSilentMode(c.silent);
    config().setExitCode(0);
    clearPushed();
    const size_t asked = prompt().requests().size();
    if (!c.silent) prompt().script(c.answer);
    EXPECT_EQ(runPatch(true), c.result) << log();
    EXPECT_EQ(config().getExitCode(), c.silent ? 1 : 0);
    EXPECT_EQ(prompt().requests().size(), asked + (c.silent ? 0 : 1));
    if (!c.silent) {
      EXPECT_EQ(prompt().requests().back().text, L"UI78");
      EXPECT_TRUE(statusShown(L"UI77"));
    }
    if (c.result) {
      expectGameAt(104);
    } else {
      EXPECT_NE(read("Qzz/QZD00001.QZZ"), model.packBytes(1, 104));
    }
  }
}

}  // namespace
