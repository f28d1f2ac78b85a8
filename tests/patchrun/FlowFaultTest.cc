// Faults of the patch flows against the local patch server, one row each: the fault, the state the
// first run leaves the game folder in (one whole version, or a repair still pending; never a mix),
// and the run after it, which must complete and leave the folder byte-identical to the latest
// version with nothing of the faults left behind.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/TextCodec.h"
#include "QZPatcherLib/QZPatchFlow.h"
#include "QZPatcherLib/QZPatchRunState.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"
#include "QZPatcherLib/QZPatcherUtilApply.h"
#include "QZPatcherLib/QZPatcherUtilVersion.h"
#include "tests/support/FifoHangGuard.h"
#include "tests/support/FlowTestBase.h"
#include "tools/fixtures/RunProgram.h"

namespace {

namespace fs = std::filesystem;
using qztest::readFile;
using qztest::writeFile;

class FlowFaultTest;

// What the first run leaves: the whole folder at `version` (0: nothing installed); with
// repairPending, a repair that stopped before deleting anything (the packs and binaries of
// `version`, the install build's metadata carrying the repair flag, the flag file present); with
// repairFlagged, the files of `version` but a metadata that names another version, and the flag
// file that makes the next run repair the folder.
struct FolderState {
  int version = 0;
  bool repairPending = false;
  bool repairFlagged = false;
  // With version 0: an install that stopped after it began laying the client down; the client
  // counts as not installed ("install_version" is there), so the next run installs it anew.
  bool installPending = false;
};

struct FaultRow {
  const char* name;
  void (*arrange)(FlowFaultTest&);
  bool (*firstRun)(FlowFaultTest&);
  bool firstResult;
  const wchar_t* status;  // status text the first run shows last (none when it succeeds)
  FolderState after;
};

void PrintTo(const FaultRow& row, std::ostream* os) { *os << row.name; }

// The bytes with one bit in their middle flipped, their size kept.
std::string bitFlipped(std::string bytes) {
  bytes[bytes.size() / 2] ^= 0x10;
  return bytes;
}

class FlowFaultTest : public qztest::FlowTestBase, public testing::WithParamInterface<FaultRow> {
 public:
  // For the rows' functions.
  using FlowTestBase::box;
  using FlowTestBase::buildGame;
  using FlowTestBase::buildServer;
  using FlowTestBase::exists;
  using FlowTestBase::game;
  using FlowTestBase::log;
  using FlowTestBase::logged;
  using FlowTestBase::model;
  using FlowTestBase::outside;
  using FlowTestBase::plantFifo;
  using FlowTestBase::plantLink;
  using FlowTestBase::servePatchWithMetadataOf;
  using FlowTestBase::server;
  using FlowTestBase::serverRoot;

  // The install (when the client is missing) and the patch run, as the launcher's patch thread
  // runs them.
  bool installAndPatch() {
    QZPatchFlow flow;
    if (!QZPatcherUtil::checkClientInstalled() && !flow.doInstallFullClient(L"")) return false;
    return flow.doPatch(L"", 0, false);
  }
  bool patch() {
    QZPatchFlow flow;
    return flow.doPatch(L"", 0, false);
  }
  bool repair() {
    QZPatchFlow flow;
    return flow.doCleanup(L"");
  }

  // A bit of a server file flipped, its size kept.
  void flipServerFile(const std::string& path) { writeFile(serverRoot / path, bitFlipped(readFile(serverRoot / path))); }
  // The server answers the first GET of `path` with a bit-flipped copy and later ones correctly.
  void serveFlippedOnce(const std::string& path) {
    const std::string good = readFile(serverRoot / path);
    const std::string bad = bitFlipped(good);
    auto gets = std::make_shared<std::atomic<int>>(0);
    server.setBeforeResponse([this, path, good, bad, gets](const qztest::HttpRequestRecord& r) {
      if (r.method == "GET" && r.path == "/" + path) writeFile(serverRoot / path, ++*gets == 1 ? bad : good);
    });
  }

  // The first GET of `path` answers half the body without a length and closes (the size request
  // tells the true length).
  void cutOnceWithoutLength(const std::string& path) {
    qztest::HttpFault cut;
    cut.noContentLength = true;
    cut.cutAfterBytes = static_cast<int64_t>(fs::file_size(serverRoot / path) / 2);
    cut.failFirst = 1;
    cut.onlyMethod = "GET";
    server.setFault("/" + path, cut);
  }

  // Files a user put in "patch_temp", and the check that they are all still there.
  void putUserFilesInPatchTemp() {
    writeFile(game("patch_temp/notes.txt"), "my notes");
    writeFile(game("patch_temp/README"), "read me");
    fs::create_directories(game("patch_temp/empty"));
  }
  void expectUserFilesInPatchTemp() {
    EXPECT_TRUE(exists("patch_temp/notes.txt") && read("patch_temp/notes.txt") == "my notes");
    EXPECT_TRUE(exists("patch_temp/README") && read("patch_temp/README") == "read me");
    EXPECT_TRUE(fs::is_directory(game("patch_temp/empty")));
  }

  // A damaged patch file of the right size left in "patch_temp" by an earlier run.
  void leaveDamagedPatchFile() {
    writeFile(game("patch_temp/103.QZP"), bitFlipped(readFile(serverRoot / "patch" / "103.QZP")));
  }

  // Two headless drivers on the game folder, the second started as soon as the first holds the
  // folder, the transfers slowed so that the first one's run outlasts the second one's wait for the
  // lock. The first completes; the second fails with the busy text without touching the folder.
  // True when the first completed.
  bool twoDrivers() {
    writeFile(game("config.ini"), "[CONFIG]\nTITLE=STONEMARROW\nCOUNTRY=KR\nLANGUAGE=EN\nSERVICE=LIVE\nPATCH_URL=" +
                                      server.baseUrl() + "/\nPATCH_LOCK_WAIT_MS=200\n");
    qztest::HttpFault slow;
    slow.throttleBytesPerSecond = 1000;
    for (int k = 1; k <= model.options().packCount; ++k) {
      server.setFault("/client/" + model.installBuildName() + "/" + model.packFileName(k), slow);
    }
    for (int v = 103; v <= 104; ++v) server.setFault("/patch/" + std::to_string(v) + ".QZP", slow);
    const std::string exe = (fs::path(QZ_BINARY_DIR) / "bin" / "qzpatch").string();
    const pid_t a = qztest::startProgram({exe, "--yes", "--log"}, gameDir, box / "a.out");
    EXPECT_GT(a, 0);
    // "[FLOW] Install FullClient" is logged once the first run holds the folder.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (readFile(box / "a.out").find("[FLOW] Install FullClient") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const pid_t b = qztest::startProgram({exe, "--yes", "--log"}, gameDir, box / "b.out");
    EXPECT_GT(b, 0);
    const int resultA = qztest::waitProgram(a, 60000);
    const int resultB = qztest::waitProgram(b, 60000);
    server.clearFaults();
    const std::string outA = readFile(box / "a.out");
    const std::string outB = readFile(box / "b.out");
    const std::string& loser = outB;
    EXPECT_EQ(resultA, 0) << outA;
    EXPECT_EQ(resultB, 1) << outB;
    const std::string busy = "Another launcher is already updating this game folder.";
    EXPECT_NE(loser.find(busy), std::string::npos) << loser;
    EXPECT_NE(loser.find("the game folder is in use by another patch run"), std::string::npos) << loser;
    // The refused run asked the server nothing: its output holds no request line.
    EXPECT_EQ(loser.find("REQ_URL"), std::string::npos) << loser;
    fs::remove(game("config.ini"));
    return resultA == 0;
  }

  void expectState(const FolderState& state) {
    const std::map<std::string, std::string> files = qztest::readTree(gameDir);
    if (state.version == 0 && state.installPending) {
      EXPECT_TRUE(exists("install_version"));
      EXPECT_FALSE(QZPatcherUtil::checkClientInstalled()) << "an unfinished install is no client";
      return;
    }
    if (state.version == 0) {
      EXPECT_FALSE(exists("Qzz")) << "nothing is installed";
      return;
    }
    for (const auto& [name, bytes] : model.gameFiles(state.version)) {
      const auto found = files.find(name);
      ASSERT_NE(found, files.end()) << name;
      if ((state.repairPending || state.repairFlagged) && name == "Qzz/qzd00000.meta") continue;
      EXPECT_TRUE(found->second == bytes) << name << " is not that of version " << state.version;
    }
    if (state.repairFlagged) {
      EXPECT_TRUE(exists("cleanup")) << "the next run repairs the folder";
      EXPECT_FALSE(exists("csvi")) << "no version is recorded for the folder";
    }
    if (state.repairPending) {
      EXPECT_TRUE(exists("cleanup"));
      std::string meta = read("Qzz/qzd00000.meta");
      ASSERT_GE(meta.size(), 4u);
      EXPECT_EQ(static_cast<unsigned char>(meta[3]) & 0x10, 0x10) << "the metadata carries the repair flag";
      meta[3] = static_cast<char>(meta[3] & ~0x10);
      EXPECT_TRUE(meta == model.metaBytes(model.options().installVersion));
    }
  }

  // Byte-identical to the latest version, and nothing left of an unfinished step.
  void expectLatestAndClean() {
    const int latest = model.options().latestVersion;
    const std::map<std::string, std::string> files = qztest::readTree(gameDir);
    for (const auto& [name, bytes] : model.gameFiles(latest)) {
      const auto found = files.find(name);
      ASSERT_NE(found, files.end()) << name;
      EXPECT_TRUE(found->second == bytes) << name << " differs from version " << latest;
    }
    for (const auto& [name, bytes] : files) {
      for (const char* leftover : {".tmp", ".download", ".writing", "qzx~", "install_version", "bin_files", "bin_path"}) {
        EXPECT_EQ(name.find(leftover), std::string::npos) << name << " left behind";
      }
      EXPECT_NE(name, "cleanup");
      EXPECT_NE(name, "csvi");
    }
  }

  std::wstring lastStatus() const {
    std::wstring last;
    for (const auto& m : pushed()) {
      if (m.channel == 0 && m.id == ePatcherMessage_Status && !m.data.status.empty()) last = m.data.status;
    }
    return last;
  }

  qztest::FakeDiskSpace disk;

 protected:
  void SetUp() override {
    FlowTestBase::SetUp();
    model.options().latestVersion = 104;
    model.options().installVersion = 102;
    buildServer(true);
    writeFile(game("patcher_version"), "1\n1");
    config().setSilentMode(true);
    disk.setFreeBytes(std::uint64_t{100} << 30);
    plantOutsideWitnesses();
  }
};

const FaultRow kRows[] = {
    // A patch whose bytes are wrong though its size is right: fetched once more from zero; the
    // sound copy then applies within the same run.
    {"PatchBitFlippedOnce",
     [](FlowFaultTest& t) {
       t.buildGame(101);
       t.serveFlippedOnce("patch/103.QZP");
     },
     [](FlowFaultTest& t) { return t.patch(); }, true, nullptr, {104, false}},
    // Served damaged for the whole run: the run stops after the patches that applied, without
    // the damaged file, and the next run (served correctly) fetches it anew.
    {"PatchBitFlippedForTheWholeRun",
     [](FlowFaultTest& t) {
       t.buildGame(101);
       t.flipServerFile("patch/103.QZP");
     },
     [](FlowFaultTest& t) {
       const bool result = t.patch();
       EXPECT_FALSE(t.exists("patch_temp/103.QZP")) << "a patch file that does not apply is not kept";
       t.buildServer(true);
       return result;
     },
     false, L"UI53", {102, false}},
    // A damaged patch file of the right size left in "patch_temp" by an earlier run: kept and
    // resumed first, then fetched from zero when it does not apply.
    {"LeftoverDamagedPatchFile",
     [](FlowFaultTest& t) {
       t.buildGame(102);
       t.leaveDamagedPatchFile();
     },
     [](FlowFaultTest& t) { return t.patch(); }, true, nullptr, {104, false}},
    // The same leftover under a pending repair: the repair's closing patch run must not fail on it.
    {"LeftoverDamagedPatchFileUnderARepair",
     [](FlowFaultTest& t) {
       t.buildGame(104);
       writeFile(t.game("cleanup"), "");
       t.leaveDamagedPatchFile();
     },
     [](FlowFaultTest& t) { return t.patch(); }, true, nullptr, {104, false}},
    // A run stopped between a commit and its version record: the metadata (committed with the
    // files) at 103, "csvi" still at 102 and the patch to 103 kept. The folder's version is taken;
    // the patch is never applied to a folder already at its version.
    {"MetadataAheadOfTheVersionRecord",
     [](FlowFaultTest& t) {
       t.buildGame(103);
       writeFile(t.game("csvi"), "102");
       writeFile(t.game("patch_temp/103.QZP"), readFile(t.serverRoot / "patch" / "103.QZP"));
     },
     [](FlowFaultTest& t) {
       const bool result = t.patch();
       EXPECT_FALSE(t.logged("applyPatch() : 7")) << t.log();
       return result;
     },
     true, nullptr, {104, false}},
    // A patch built wrongly: patch 103 brings the metadata of 104. The run never takes the number
    // for a patch done (it would skip patch 104 and call the folder current): it fails naming the
    // patch and both versions, and the next run repairs the folder (against the mended server).
    {"PatchBringsTheMetadataOfALaterVersion",
     [](FlowFaultTest& t) {
       t.buildGame(102);
       t.servePatchWithMetadataOf(103, 104);
     },
     [](FlowFaultTest& t) {
       const bool result = t.patch();
       EXPECT_FALSE(t.logged("is not applied again")) << t.log();
       EXPECT_EQ(t.server.requestCount("GET", "/patch/104.QZP"), 1u) << "downloaded, never taken as applied";
       const std::wstring cause = QZPatcherUtil::failureCause();
       EXPECT_NE(cause.find(L"patch_temp/103.QZP"), std::wstring::npos) << cause;
       EXPECT_NE(cause.find(L"names version 104 instead of 103"), std::wstring::npos) << cause;
       t.buildServer(true);
       return result;
     },
     false, L"UI56", {103, false, true}},
    // An apply marker (the version about to be applied, the version before it) that the launcher
    // cannot have written: the folder cannot be vouched for, and the run ends with the repair
    // arranged, naming the cause; the next run repairs the folder.
    {"UnreadableApplyMarker",
     [](FlowFaultTest& t) {
       t.buildGame(103);
       writeFile(t.game("csvi"), "103");
       writeFile(t.game("patch_temp/applying"), "not a version\n");
     },
     [](FlowFaultTest& t) {
       const bool result = t.patch();
       const std::wstring cause = QZPatcherUtil::failureCause();
       EXPECT_NE(cause.find(L"the game folder needs a repair: an apply (its marker unreadable) was interrupted, and "
                            L"the package metadata names version 103"),
                 std::wstring::npos)
           << cause;
       EXPECT_EQ(t.server.requestCount("GET", "/patch/104.QZP"), 0u) << "nothing is fetched or applied";
       return result;
     },
     false, L"UI94", {103, false, true}},
    // A folder at the marker's name: the marker cannot be written, so nothing is applied; the run
    // fails naming the patch and the marker, the folder stays at its version.
    {"FolderAtTheApplyMarker",
     [](FlowFaultTest& t) {
       t.buildGame(102);
       fs::create_directories(t.game("patch_temp/applying"));
     },
     [](FlowFaultTest& t) {
       const bool result = t.patch();
       const std::wstring cause = QZPatcherUtil::failureCause();
       EXPECT_NE(cause.find(L"cannot record the apply of patch_temp/103.QZP in patch_temp/applying"),
                 std::wstring::npos)
           << cause;
       EXPECT_FALSE(t.exists("cleanup"));
       fs::remove(t.game("patch_temp/applying"));
       return result;
     },
     false, L"UI54", {102, false}},
    // Files a user put in "patch_temp" stay: in a run with nothing to do, and in one that applies
    // patches (which removes only the launcher's own files there, and the folder only when empty).
    {"UserFilesInPatchTempOfACurrentGame",
     [](FlowFaultTest& t) {
       t.buildGame(104);
       t.putUserFilesInPatchTemp();
     },
     [](FlowFaultTest& t) {
       const bool result = t.patch();
       t.expectUserFilesInPatchTemp();
       return result;
     },
     true, nullptr, {104, false}},
    {"UserFilesInPatchTempWhilePatching",
     [](FlowFaultTest& t) {
       t.buildGame(102);
       t.putUserFilesInPatchTemp();
       writeFile(t.game("patch_temp/101.QZP"), "a patch of a version the folder has");
     },
     [](FlowFaultTest& t) {
       const bool result = t.patch();
       t.expectUserFilesInPatchTemp();
       EXPECT_FALSE(t.exists("patch_temp/101.QZP"));
       EXPECT_FALSE(t.exists("patch_temp/103.QZP"));
       EXPECT_FALSE(t.exists("patch_temp/104.QZP"));
       return result;
     },
     true, nullptr, {104, false}},
    // A patch announced at 1 TiB, far beyond the free space: the run fails at once with the
    // disk-space text and fetches nothing; against the mended server the next run completes.
    {"PatchAnnouncedBeyondTheFreeSpace",
     [](FlowFaultTest& t) {
       t.buildGame(102);
       qztest::HttpFault huge;
       huge.announceLength = std::int64_t{1} << 40;
       t.server.setFault("/patch/103.QZP", huge);
     },
     [](FlowFaultTest& t) {
       const bool result = t.patch();
       EXPECT_EQ(t.server.requestCount("GET", "/patch/103.QZP"), 0u);
       EXPECT_NE(QZPatcherUtil::failureCause().find(L"not enough disk space"), std::wstring::npos);
       return result;
     },
     false, L"UI85", {102, false}},
    // A partial patch file larger than the server now announces (left by a server that announced
    // more): removed at the start, before the additional files or anything else is fetched.
    {"PartialPatchLargerThanAnnounced",
     [](FlowFaultTest& t) {
       t.buildGame(102);
       writeFile(t.game("patch_temp/103.QZP"), readFile(t.serverRoot / "patch" / "103.QZP") + std::string(65536, 'x'));
     },
     [](FlowFaultTest& t) {
       const bool result = t.patch();
       const std::string log = t.log();
       const size_t removed = log.find("more than the");
       EXPECT_NE(removed, std::string::npos) << log;
       EXPECT_LT(removed, log.find("[FLOW] Patch Addition files")) << "removed before anything else";
       return result;
     },
     true, nullptr, {104, false}},
    // The engine's own leftovers that no run can use (a patch of a version the folder has, the
    // launcher's temporary file) are removed when a run starts.
    {"UnusableLeftovers",
     [](FlowFaultTest& t) {
       t.buildGame(103);
       writeFile(t.game("patch_temp/102.QZP"), "applied long ago");
       writeFile(t.game("StonemarrowLauncher.exe.temp"), "half a launcher");
     },
     [](FlowFaultTest& t) {
       const bool result = t.patch();
       EXPECT_FALSE(t.exists("StonemarrowLauncher.exe.temp"));
       EXPECT_TRUE(t.logged("[FLOW] removing a leftover: patch_temp/102.QZP")) << t.log();
       return result;
     },
     true, nullptr, {104, false}},
    // Two drivers started together on one folder: one runs, the other is refused.
    {"TwoRunsStartedTogether", [](FlowFaultTest&) {}, [](FlowFaultTest& t) { return t.twoDrivers(); }, true,
     nullptr, {104, false}},
    // A garbage answer for the install build name is never stored; the next install asks again.
    {"GarbageInstallBuildName",
     [](FlowFaultTest& t) {
       writeFile(t.serverRoot / "install_client_version", "<html><body>502 Bad Gateway</body></html>\n");
     },
     [](FlowFaultTest& t) {
       const bool result = t.installAndPatch();
       EXPECT_FALSE(t.exists("install_version"));
       t.buildServer(true);
       return result;
     },
     false, L"UI71", {0, false}},
    // A well-formed name of a build the server does not have: stored, then fetched again by the
    // next install when that build cannot be found.
    {"UnknownInstallBuildName",
     [](FlowFaultTest& t) { writeFile(t.serverRoot / "install_client_version", "build999\n"); },
     [](FlowFaultTest& t) {
       const bool result = t.installAndPatch();
       t.buildServer(true);
       return result;
     },
     false, L"UI71", {0, false}},
    // The server moved its full copy to another build after an install stopped: the stored name
    // is stale, fetched again, and the install completes in the same run.
    {"ServerMovedItsFullCopy",
     [](FlowFaultTest& t) { writeFile(t.game("install_version"), "build101\n"); },
     [](FlowFaultTest& t) { return t.installAndPatch(); }, true, nullptr, {104, false}},
    // A repair on a disk without room for the packs it must fetch deletes nothing.
    {"RepairOnAFullDisk",
     [](FlowFaultTest& t) {
       t.buildGame(104);
       t.disk.setFreeBytes(100);  // less than one pack
     },
     [](FlowFaultTest& t) {
       const bool result = t.repair();
       EXPECT_TRUE(t.logged("not enough disk space for the repair")) << t.log();
       t.disk.setFreeBytes(std::uint64_t{100} << 30);
       return result;
     },
     false, L"UI85", {104, true}},
    // A binary and a pack whose bodies come without a length and end early once: each is a failed
    // attempt (their sizes were announced), fetched again within the install.
    {"BinaryBodyWithoutLengthCutOnce",
     [](FlowFaultTest& t) { t.cutOnceWithoutLength("client/" + t.model.installBuildName() + "/bin64/Game.exe"); },
     [](FlowFaultTest& t) { return t.installAndPatch(); }, true, nullptr, {104, false}},
    {"PackBodyWithoutLengthCutOnce",
     [](FlowFaultTest& t) {
       t.cutOnceWithoutLength("client/" + t.model.installBuildName() + "/" + t.model.packFileName(1));
     },
     [](FlowFaultTest& t) { return t.installAndPatch(); }, true, nullptr, {104, false}},
    // A pack whose complete answer is one byte longer than the metadata says: asked for twice in
    // all (not a hundred times, nor again by the pack loop), then the install fails at once with
    // a cause naming the pack and both sizes.
    {"PackAnswerOfAnotherSize",
     [](FlowFaultTest& t) {
       const fs::path pack = t.serverRoot / "client" / t.model.installBuildName() / t.model.packFileName(1);
       writeFile(pack, readFile(pack) + "x");
     },
     [](FlowFaultTest& t) {
       const bool result = t.installAndPatch();
       const std::string path = "/client/" + t.model.installBuildName() + "/" + t.model.packFileName(1);
       EXPECT_EQ(t.server.requestCount("GET", path), 2u);
       const std::string size = std::to_string(fs::file_size(t.serverRoot / path.substr(1)));
       const std::string announced = std::to_string(std::stoll(size) - 1);
       EXPECT_EQ(platform::wideToUtf8(QZPatcherUtil::failureCause()),
                 t.server.baseUrl() + path + ": the server sent a file of " + size + " bytes where " + announced +
                     " bytes were announced");
       EXPECT_FALSE(t.exists(t.model.packFileName(1) + ".tmp"));
       t.buildServer(true);
       return result;
     },
     false, L"UI74", {0, false, false, true}},
    // Links planted where the install and the repair write: each is removed, never followed.
    {"DanglingLinkAtPackTempFile",
     [](FlowFaultTest& t) { t.plantLink(t.model.packFileName(1) + ".tmp", t.outside() / "pack"); },
     [](FlowFaultTest& t) { return t.installAndPatch(); }, true, nullptr, {104, false}},
    {"DanglingLinkAtBinaryTempFile",
     [](FlowFaultTest& t) { t.plantLink("bin64/Game.exe.tmp", t.outside() / "Game.exe"); },
     [](FlowFaultTest& t) { return t.installAndPatch(); }, true, nullptr, {104, false}},
    {"LinkAtBinaryFolder",
     [](FlowFaultTest& t) { t.plantLink("bin64", t.outside()); },
     [](FlowFaultTest& t) { return t.installAndPatch(); }, true, nullptr, {104, false}},
    // A FIFO at the package metadata: read as a file that cannot be opened (the client counts as
    // not installed, and the install lays the metadata down anew) instead of blocking the run.
    {"FifoAtPackageMetadata",
     [](FlowFaultTest& t) {
       t.buildGame(103);
       t.plantFifo("Qzz/qzd00000.meta");
     },
     [](FlowFaultTest& t) { return t.installAndPatch(); }, true, nullptr, {104, false}},
    {"DanglingLinkAtRepairFlagFile",
     [](FlowFaultTest& t) {
       t.buildGame(104);
       t.plantLink("cleanup", t.outside() / "cleanup");
     },
     [](FlowFaultTest& t) { return t.repair(); }, true, nullptr, {104, false}},
};

TEST_P(FlowFaultTest, FaultThenNextRunCompletes) {
  const FaultRow& row = GetParam();
  row.arrange(*this);
  qztest::FifoHangGuard hangGuard(fifos);
  EXPECT_EQ(row.firstRun(*this), row.firstResult) << log();
  ASSERT_FALSE(hangGuard.end()) << "a FIFO in the game folder held the run";
  if (row.status) {
    EXPECT_EQ(lastStatus(), row.status);
  }
  expectState(row.after);
  EXPECT_EQ(QZPatcherUtil::_g_patchHalted.load(), 0);

  server.clearFaults();
  server.setBeforeResponse({});
  clearPushed();
  ASSERT_TRUE(installAndPatch()) << log();
  expectLatestAndClean();
  expectOutsideUntouched();
}

INSTANTIATE_TEST_SUITE_P(Rows, FlowFaultTest, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<FaultRow>& info) { return std::string(info.param.name); });

}  // namespace
