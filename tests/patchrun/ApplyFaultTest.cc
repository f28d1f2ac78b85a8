// Faults during the apply of a multi-file patch, run by the headless driver against the local
// patch server: the game folder is at version 103, the server at 104 (the patch changes the
// metadata, a pack and binaries). Each row names the fault, the folder's version right after it
// (old or new, never a mix) and the first run's result; every row ends with a clean run that
// leaves the folder byte-identical to version 104.
//
// The faults are real where the test can make them (an immutable file with chattr, a full disk
// on a small tmpfs when running as root) and injected otherwise by a preloaded shim
// (faultshim/FaultShim.c), which also kills the driver at a chosen rename of the commit.
//
// A staging folder that recovery refuses (a journal the apply could not have written) moves
// nothing, and the folder cannot be vouched for: the first run fails naming the cause with the
// repair flag set, and the next run repairs the folder to the latest version.
//
// A patch built wrongly (patch 103 bringing the metadata of 104) applied to a folder at 102, the
// run killed after its commit: no start after it may take the metadata's version for the folder's
// and end in success; the next start fails naming the cause with the repair arranged, and the run
// after it repairs the folder.
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "QZPatcherLib/QZPatcherUtilCommitRecovery.h"
#include "StandIns/expapply/CommitJournal.h"
#include "tests/support/DriverProcess.h"
#include "tests/support/FlowTestBase.h"
#include "tools/fixtures/RunProgram.h"

namespace {

namespace fs = std::filesystem;
using qztest::writeFile;

enum class Fault {
  KillAtRename,
  // The folder holds "zz_old.txt", a link to "bin/launcher.dat" (a link inside the folder), which
  // the patch deletes: the apply keeps the link itself, and recovery must accept what it kept.
  KillAtRenameDeletingALink,
  // "bin64" is a link to "bin64.real", a folder inside the game folder: the apply writes the
  // changed "bin64/Game.exe" through it, and recovery must carry such a commit out too.
  KillAtRenameThroughAFolderLink,
  KillAfterCommit,
  KillAfterCommitOfAPatchWithALaterVersionsMetadata,
  ImmutableFile,
  FullDisk,
  PatchNamesParent,
  // A game file changed since the version was installed: the check before the apply refuses it,
  // and the question about a repair names the file.
  FileToPatchChanged,
  // A staging folder left in the game folder whose journal is not the engine's: it names "../x",
  // a place through a link, or a result that is a link; or the staging folder or the journal is a
  // link. The next run's recovery moves nothing it names; a refused journal (all but the link at
  // the staging folder, which is no stage at all) makes the run fail with the repair arranged.
  JournalNamesParent,
  JournalThroughLink,
  JournalResultIsLink,
  LinkAtStagingFolder,
  LinkAtJournal,
  // A refused journal while "cleanup" is a hard link to, or a symbolic link at, a file beside the
  // game folder: the repair flag is set without writing into that file.
  JournalRefusedHardLinkAtRepairFlag,
  JournalRefusedLinkAtRepairFlag,
};

struct Row {
  const char* name;
  Fault fault;
  // KillAtRename: the rename of a result to kill at, counted from 1. KillAfterCommit: the
  // file-system call after the commit's last rename to kill at, counted from 1.
  int killPoint;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

std::string le(std::uint64_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
  return out;
}

// A valid container (StandIns/expapply/FORMAT.md) with one whole file whose path is `path`.
std::string containerWithFile(const std::string& path, const std::string& data) {
  auto crc = [](const std::string& s) {
    return crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size()));
  };
  const std::string body = std::string("\x01\x00", 2) + le(path.size(), 2) + path + le(data.size(), 8) +
                           le(crc(data), 4) + data;
  return std::string("QZXPATCH", 8) + le(1, 4) + le(1, 4) + le(body.size(), 8) + le(crc(body), 4) + le(0, 4) + body;
}

// A planted stage whose journal recovery refuses (the run stops, the repair arranged).
bool refusedStage(Fault fault) {
  switch (fault) {
    case Fault::JournalNamesParent:
    case Fault::JournalThroughLink:
    case Fault::JournalResultIsLink:
    case Fault::LinkAtJournal:
    case Fault::JournalRefusedHardLinkAtRepairFlag:
    case Fault::JournalRefusedLinkAtRepairFlag:
      return true;
    default:
      return false;
  }
}

class ApplyFaultTest : public qztest::FlowTestBase, public testing::WithParamInterface<Row> {
 protected:
  void SetUp() override {
    FlowTestBase::SetUp();
    model.options().latestVersion = 104;
    model.options().installVersion = 104;
    model.options().packBodySize = 256 * 1024;
    buildServer(true);
    buildGame(103);
    qztest::writeAdditionState(model, gameDir);
    writeFile(game("config.ini"), "[CONFIG]\nTITLE=STONEMARROW\nCOUNTRY=KR\nLANGUAGE=EN\nSERVICE=LIVE\nPATCH_URL=" +
                                      server.baseUrl() + "/\n[EN]\n135=" + kRepairQuestion + "\n");
    writeFile(game("patcher_version"), "1\n1");
    plantOutsideWitnesses();
  }
  void TearDown() override {
    if (_immutable) qztest::runProgram({"/usr/bin/chattr", "-i", game("bin64/Game.exe").string()});
    if (_mounted) ::umount2(gameDir.c_str(), MNT_DETACH);
    FlowTestBase::TearDown();
  }

  // 103 or 104 when every file of that version is there with its bytes, else -1 (a mixed folder).
  // With a link at "zz_old.txt" (which the patch deletes), 103 has it and 104 does not.
  int folderVersion() const {
    for (int v : {104, 103}) {
      bool all = true;
      for (const auto& [name, bytes] : model.gameFiles(v)) {
        if (!exists(name) || read(name) != bytes) {
          all = false;
          break;
        }
      }
      if (_oldLink && fs::is_symlink(fs::symlink_status(game(kOldLink))) != (v == 103)) all = false;
      if (all) return v;
    }
    return -1;
  }

  // "zz_old.txt" in the folder at 103, a link to "bin/launcher.dat", and the server's patch to 104
  // made from 103 with a file of that name, so that it deletes it.
  void plantLinkThePatchDeletes() {
    const fs::path old = box / "patch-old", young = box / "patch-new";
    qztest::writeGameFolder(model, old, 103);
    writeFile(old / kOldLink, "a file of version 103");
    qztest::writeGameFolder(model, young, 104);
    ASSERT_EQ(qztest::runProgram({qztest::patchMakerPath().string(), old.string(), young.string(),
                                  (serverRoot / "patch/104.QZP").string()}),
              0);
    fs::create_symlink("bin/launcher.dat", game(kOldLink));
    _oldLink = true;
  }
  static constexpr const char* kOldLink = "zz_old.txt";

  int runDriver(const std::string& outName, std::vector<std::string> environment = {}) {
    if (!environment.empty()) {
      environment.push_back("LD_PRELOAD=" + (fs::path(QZ_BINARY_DIR) / "bin" / "qzfaultshim.so").string());
      // The sanitizer runtime must come first among the libraries; the shim is loaded before it.
      environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    }
    const pid_t pid = qztest::startDriver(gameDir, {"--quiet", "--log"}, box / outName, environment);
    return pid > 0 ? qztest::waitProgram(pid, 60000) : -2;
  }

  // A tmpfs on the game folder with `spare` bytes left after the folder and the patch download.
  bool mountSmallDisk(std::uint64_t spare) {
    const fs::path saved = box / "game-saved";
    fs::rename(gameDir, saved);
    fs::create_directory(gameDir);
    if (::mount("tmpfs", gameDir.c_str(), "tmpfs", 0, "size=64m") != 0) {
      fs::remove(gameDir);
      fs::rename(saved, gameDir);
      return false;
    }
    _mounted = true;
    fs::copy(saved, gameDir, fs::copy_options::recursive);
    struct statvfs st {};
    ::statvfs(gameDir.c_str(), &st);
    const std::uint64_t used = (st.f_blocks - st.f_bfree) * st.f_frsize;
    const std::uint64_t patchBytes = fs::file_size(serverRoot / "patch/104.QZP");
    return resizeDisk(used + patchBytes + spare);
  }
  bool resizeDisk(std::uint64_t bytes) {
    const std::string options = "size=" + std::to_string((bytes + 4095) / 4096 * 4096);
    return ::mount("tmpfs", gameDir.c_str(), "tmpfs", MS_REMOUNT, options.c_str()) == 0;
  }

  // The driver writes its patch log into the game folder.
  bool driverLogged(const std::string& text) const {
    return exists("update.log") && read("update.log").find(text) != std::string::npos;
  }

  static constexpr const char* kRepairQuestion = "Cannot apply the update to %s. Repair the game now?";

  // A staging folder with a journal (direction forward: a commit to finish) of one write of
  // `name`, its result "n0" holding `result` (or a link to the sentinel).
  void plantJournal(const std::string& name, bool resultIsLink) {
    const fs::path stage = game(expapply::kStagingFolderName);
    fs::create_directories(stage);
    if (resultIsLink) fs::create_symlink(sentinel(), stage / "n0");
    else writeFile(stage / "n0", "moved by a planted journal");
    expapply::CommitJournal journal;
    journal.ops.push_back({expapply::CommitJournal::OpKind::Write, name, false});
    writeFile(stage / expapply::kJournalFileName, journal.serialize());
  }

  // The rows of a patch bringing a later version's metadata, after the first run (killed at the
  // row's call after the commit of patch 103, or, for a call past the check that follows the apply,
  // failed by that check): each start after it fails until one repairs the folder to 104.
  void expectAWrongMetadataNeverEndsInSuccess(int first, const std::string& firstOutput) {
    ASSERT_TRUE(first == 128 || first == 1) << firstOutput;
    EXPECT_EQ(firstOutput.find("PATCH DONE"), std::string::npos) << firstOutput;
    if (first == 128 && !exists("cleanup")) {
      // The next start finds the apply of 103 interrupted and a metadata naming 104.
      const int second = runDriver("second-start.out");
      const std::string output = qztest::readFile(box / "second-start.out");
      ASSERT_EQ(second, 1) << output;
      EXPECT_EQ(output.find("PATCH DONE"), std::string::npos) << output;
      EXPECT_NE(output.find("qzpatch: cause: the game folder needs a repair: an apply of version 103 (from 102) "
                            "was interrupted, and the package metadata names version 104"),
                std::string::npos)
          << output;
      EXPECT_FALSE(exists("csvi"));
    }
    EXPECT_TRUE(exists("cleanup")) << "the repair is arranged";
    ASSERT_EQ(runDriver("repair.out"), 0) << qztest::readFile(box / "repair.out");
    EXPECT_NE(qztest::readFile(box / "repair.out").find("doCleanup"), std::string::npos);
    EXPECT_EQ(folderVersion(), 104);
    EXPECT_FALSE(exists("cleanup"));
    EXPECT_FALSE(exists("patch_temp/applying"));
    EXPECT_FALSE(fs::exists(game(".qzcommit")));
    expectOutsideUntouched();
  }

  bool _immutable = false;
  bool _mounted = false;
  bool _oldLink = false;
};

TEST_P(ApplyFaultTest, FolderIsOldOrNewAndTheNextRunCompletes) {
  const Row& row = GetParam();
  std::vector<std::string> faults;
  int expectedFirst = 1;
  int expectedAfter = 103;
  switch (row.fault) {
    case Fault::KillAtRename:
      faults = {"QZ_FAULT_KILL_AT_RENAME=" + std::to_string(row.killPoint)};
      expectedFirst = 128;
      break;
    case Fault::KillAtRenameDeletingALink:
      plantLinkThePatchDeletes();
      faults = {"QZ_FAULT_KILL_AT_RENAME=" + std::to_string(row.killPoint)};
      expectedFirst = 128;
      break;
    case Fault::KillAtRenameThroughAFolderLink:
      fs::rename(game("bin64"), game("bin64.real"));
      fs::create_directory_symlink("bin64.real", game("bin64"));
      faults = {"QZ_FAULT_KILL_AT_RENAME=" + std::to_string(row.killPoint)};
      expectedFirst = 128;
      break;
    case Fault::KillAfterCommit:
      faults = {"QZ_FAULT_KILL_AFTER_COMMIT=" + std::to_string(row.killPoint)};
      expectedFirst = 128;
      break;
    case Fault::KillAfterCommitOfAPatchWithALaterVersionsMetadata:
      buildGame(102);
      servePatchWithMetadataOf(103, 104);
      faults = {"QZ_FAULT_KILL_AFTER_COMMIT=" + std::to_string(row.killPoint)};
      break;
    case Fault::ImmutableFile:
      _immutable = qztest::runProgram({"/usr/bin/chattr", "+i", game("bin64/Game.exe").string()}) == 0;
      if (!_immutable) faults = {"QZ_FAULT_RENAME_FAIL=bin64/Game.exe"};
      break;
    case Fault::FullDisk:
      // The patch needs room for a new 256 KiB pack; 96 KiB are left.
      if (!mountSmallDisk(96 * 1024)) faults = {"QZ_FAULT_WRITE_ENOSPC=1"};
      break;
    case Fault::PatchNamesParent:
      fs::copy_file(serverRoot / "patch/104.QZP", box / "104.QZP.good");
      writeFile(serverRoot / "patch/104.QZP", containerWithFile("../escape.txt", "written beside the game folder"));
      break;
    case Fault::FileToPatchChanged:
      fs::copy_file(game("bin64/Game.exe"), box / "Game.exe.good");
      writeFile(game("bin64/Game.exe"), read("bin64/Game.exe") + "changed");
      expectedAfter = -1;  // the changed file stays as it was
      break;
    case Fault::JournalNamesParent:
      plantJournal("../escape.txt", false);
      break;
    case Fault::JournalThroughLink:
      fs::create_symlink(outside(), game("lnk"));
      plantJournal("lnk/escape.txt", false);
      break;
    case Fault::JournalResultIsLink:
      plantJournal("bin64/Game.exe", true);
      break;
    case Fault::LinkAtStagingFolder:
      writeFile(box / "outside-stage" / expapply::kJournalFileName, "not a journal");
      fs::create_symlink(box / "outside-stage", game(expapply::kStagingFolderName));
      break;
    case Fault::LinkAtJournal:
      fs::create_directories(game(expapply::kStagingFolderName));
      fs::create_symlink(sentinel(), game(expapply::kStagingFolderName) / expapply::kJournalFileName);
      break;
    case Fault::JournalRefusedHardLinkAtRepairFlag:
      plantJournal("../escape.txt", false);
      fs::create_hard_link(sentinel(), game("cleanup"));
      break;
    case Fault::JournalRefusedLinkAtRepairFlag:
      plantJournal("../escape.txt", false);
      fs::create_symlink(sentinel(), game("cleanup"));
      break;
  }
  if (row.fault == Fault::LinkAtStagingFolder) {
    // No stage at all: the recovery at the start drops the link; the patch then completes.
    expectedFirst = 0;
    expectedAfter = 104;
  }
  // A refused journal moves nothing (the folder stays at 103) and ends the run.
  const int first = runDriver("first.out", faults);
  const std::string firstOutput = qztest::readFile(box / "first.out");
  RecordProperty("first_run_killed", first == 128 ? 1 : 0);
  if (row.fault == Fault::KillAfterCommitOfAPatchWithALaterVersionsMetadata) {
    expectAWrongMetadataNeverEndsInSuccess(first, firstOutput);
    return;
  }
  const bool killRow = row.fault == Fault::KillAtRename || row.fault == Fault::KillAfterCommit ||
                       row.fault == Fault::KillAtRenameDeletingALink ||
                       row.fault == Fault::KillAtRenameThroughAFolderLink;
  if (killRow && first == 0) {
    // The run made fewer calls than the kill point: it completed.
    expectedFirst = 0;
    expectedAfter = 104;
  }
  ASSERT_EQ(first, expectedFirst) << firstOutput;
  if (killRow && first == 128) {
    // The next start finishes the commit (or undoes it) before anything else: every journal the
    // apply writes is one recovery accepts.
    ASSERT_EQ(QZPatcherUtil::recoverInterruptedCommit(L""), QZPatcherUtil::CommitRecovery::Whole) << log();
    expectedAfter = folderVersion() == 104 ? 104 : 103;
    EXPECT_FALSE(exists("cleanup"));
  }
  EXPECT_EQ(folderVersion(), expectedAfter) << "the folder is mixed after: " << row.name;
  EXPECT_FALSE(fs::exists(box / "escape.txt"));
  if (refusedStage(row.fault)) {
    // Reported as a folder that needs a repair, with the cause; the repair is arranged and the
    // refused stage gone.
    EXPECT_NE(firstOutput.find("qzpatch: cause: the game folder needs a repair: refused the journal"),
              std::string::npos)
        << firstOutput;
    EXPECT_TRUE(exists("cleanup"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(game(expapply::kStagingFolderName))));
    EXPECT_FALSE(driverLogged("PATCH DONE")) << firstOutput;
    EXPECT_EQ(qztest::readFile(sentinel()), kSentinelText) << "written through the repair flag's name";
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(game("cleanup"))));
  }
  switch (row.fault) {
    case Fault::ImmutableFile:
    case Fault::FullDisk:
      // A write failure is reported as one, not as a delta that does not apply.
      EXPECT_TRUE(driverLogged("applyPatch() : 10")) << firstOutput;
      if (row.fault == Fault::FullDisk) {
        EXPECT_TRUE(driverLogged("No space left on device")) << firstOutput;
        // The driver names the cause, and a write failure is not taken for a bad patch file.
        EXPECT_NE(firstOutput.find("qzpatch: cause: "), std::string::npos) << firstOutput;
        EXPECT_NE(firstOutput.find("No space left on device"), std::string::npos) << firstOutput;
        EXPECT_FALSE(driverLogged("fetching the patch file again")) << firstOutput;
      }
      break;
    case Fault::FileToPatchChanged:
      EXPECT_NE(firstOutput.find("Cannot apply the update to "), std::string::npos) << firstOutput;
      EXPECT_EQ(firstOutput.find("Cannot apply the update to . "), std::string::npos) << firstOutput;
      EXPECT_NE(firstOutput.find("bin64/Game.exe. Repair the game now?"), std::string::npos) << firstOutput;
      fs::copy_file(box / "Game.exe.good", game("bin64/Game.exe"), fs::copy_options::overwrite_existing);
      break;
    default:
      break;
  }

  // The fault goes away; the next run completes.
  if (_immutable) {
    qztest::runProgram({"/usr/bin/chattr", "-i", game("bin64/Game.exe").string()});
    _immutable = false;
  }
  if (_mounted) {
    ASSERT_TRUE(resizeDisk(64u << 20));
  }
  if (row.fault == Fault::PatchNamesParent) {
    fs::copy_file(box / "104.QZP.good", serverRoot / "patch/104.QZP", fs::copy_options::overwrite_existing);
    // The refused download stays in "patch_temp" and would be resumed; this row is about the apply.
    fs::remove(game("patch_temp/104.QZP"));
  }
  ASSERT_EQ(runDriver("second.out"), 0) << qztest::readFile(box / "second.out");
  if (row.fault == Fault::KillAfterCommit) {
    // The commit came through and only its record was missing: the folder is taken as it is.
    EXPECT_EQ(qztest::readFile(box / "second.out").find("doCleanup"), std::string::npos)
        << qztest::readFile(box / "second.out");
  }
  EXPECT_EQ(folderVersion(), 104);
  EXPECT_FALSE(fs::exists(game(".qzcommit")));
  EXPECT_FALSE(exists("cleanup"));
  if (refusedStage(row.fault)) {
    EXPECT_TRUE(driverLogged("doCleanup")) << "the run after repairs the folder";
  }
  expectOutsideUntouched();
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(game("bin64/Game.exe"))));
  if (row.fault == Fault::LinkAtStagingFolder) {
    EXPECT_EQ(qztest::readFile(box / "outside-stage" / expapply::kJournalFileName), "not a journal");
  }
}

// File-system calls from the commit's last rename through the version record (about 21 here) and
// a few past it.
constexpr int kKillAfterCommitCalls = 28;

const Row kRows[] = {
    {"KillBeforeRename1", Fault::KillAtRename, 1}, {"KillBeforeRename2", Fault::KillAtRename, 2},
    {"KillBeforeRename3", Fault::KillAtRename, 3}, {"KillBeforeRename4", Fault::KillAtRename, 4},
    {"KillBeforeRename5", Fault::KillAtRename, 5}, {"ImmutableTargetFile", Fault::ImmutableFile, 0},
    {"KillBeforeRename3OfAPatchDeletingALink", Fault::KillAtRenameDeletingALink, 3},
    {"KillBeforeRename3OfAFileBelowAFolderLink", Fault::KillAtRenameThroughAFolderLink, 3},
    {"FullDisk", Fault::FullDisk, 0},              {"PatchNamingParentFolder", Fault::PatchNamesParent, 0},
    {"ChangedFileToPatch", Fault::FileToPatchChanged, 0},
    {"JournalNamingParentFolder", Fault::JournalNamesParent, 0},
    {"JournalNamingAPlaceThroughALink", Fault::JournalThroughLink, 0},
    {"JournalResultIsALink", Fault::JournalResultIsLink, 0},
    {"LinkAtStagingFolder", Fault::LinkAtStagingFolder, 0},
    {"LinkAtJournal", Fault::LinkAtJournal, 0},
    {"JournalRefusedWithAHardLinkAtTheRepairFlag", Fault::JournalRefusedHardLinkAtRepairFlag, 0},
    {"JournalRefusedWithALinkAtTheRepairFlag", Fault::JournalRefusedLinkAtRepairFlag, 0},
};

// A kill at each file-system call from the commit's last rename to the version record written
// after it (and a little past it): the next run must take the version the folder really has.
std::vector<Row> killAfterCommitRows() {
  std::vector<Row> rows;
  for (int n = 1; n <= kKillAfterCommitCalls; ++n) rows.push_back({"KillAfterCommitCall", Fault::KillAfterCommit, n});
  return rows;
}

// The same kills after the commit of patch 103 that brings the metadata of 104 (folder at 102).
std::vector<Row> killAfterCommitOfAWrongMetadataRows() {
  std::vector<Row> rows;
  for (int n = 1; n <= kKillAfterCommitCalls; ++n) {
    rows.push_back({"KillAfterCommitOfAPatchWithALaterVersionsMetadataCall",
                    Fault::KillAfterCommitOfAPatchWithALaterVersionsMetadata, n});
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Faults, ApplyFaultTest, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(KillAfterCommit, ApplyFaultTest, testing::ValuesIn(killAfterCommitRows()),
                         [](const testing::TestParamInfo<Row>& info) {
                           return std::string(info.param.name) + std::to_string(info.param.killPoint);
                         });
INSTANTIATE_TEST_SUITE_P(KillAfterCommitOfAWrongMetadata, ApplyFaultTest,
                         testing::ValuesIn(killAfterCommitOfAWrongMetadataRows()),
                         [](const testing::TestParamInfo<Row>& info) {
                           return std::string(info.param.name) + std::to_string(info.param.killPoint);
                         });

}  // namespace
