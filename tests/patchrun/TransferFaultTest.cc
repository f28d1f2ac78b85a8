// The patch run from 101 to 104 against a patch server that misbehaves on the way: each row names
// the fault, the version the game folder holds after the run that met it (the old or the new one,
// never a mix), and the next run, which must complete with the folder byte-identical to 104.
// Time limits are shortened (a transfer below 1 KiB/s for a second fails).
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/TextCodec.h"
#include "QZLauncherCEF/environment/GlobalCurlConfig.h"
#include "QZPatcherLib/QZCurlFileDownloader.h"
#include "QZPatcherLib/QZPatchFlow.h"
#include "QZPatcherLib/QZPatchRunState.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"
#include "tests/support/DriverProcess.h"
#include "tests/support/FifoHangGuard.h"
#include "tests/support/FlowTestBase.h"
#include "tools/fixtures/RunProgram.h"

namespace {

namespace fs = std::filesystem;
using qztest::HttpFault;
using qztest::readFile;
using qztest::writeFile;

constexpr int kOld = 101;
constexpr int kNew = 104;

class TransferFaultTest : public qztest::FlowTestBase {
 protected:
  void SetUp() override {
    FlowTestBase::SetUp();
    model.options().latestVersion = kNew;
    model.options().installVersion = kNew;
    buildServer(true);
    buildGame(kOld);
    writeLauncherVersion();
    config().setSilentMode(true);
    plantOutsideWitnesses();
  }

  // The time limits a run uses (the HTTP settings are read from "config.ini" as the driver does).
  void shortenTimeLimits() {
    GlobalCurlConfig settings = getGlobalCurlConfig();
    settings._lowSpeedTimeSeconds = 1;
    setGlobalCurlConfig(settings);
  }

  static bool runPatch() {
    QZPatchFlow flow;
    return flow.doPatch(L"", 0, true);
  }

 public:
  bool isLink(const std::string& name) const { return fs::is_symlink(fs::symlink_status(game(name))); }

  // What the rows of the fault table arrange and check.
  using FlowTestBase::expectOutsideUntouched;
  using FlowTestBase::outside;
  using FlowTestBase::plantFifo;
  using FlowTestBase::plantLink;
  using FlowTestBase::sentinel;
  using FlowTestBase::config;
  using FlowTestBase::game;
  using FlowTestBase::model;
  using FlowTestBase::read;
  using FlowTestBase::exists;
  using FlowTestBase::log;
  using FlowTestBase::logged;
  using FlowTestBase::server;
  using FlowTestBase::serverRoot;
  using FlowTestBase::box;

  // Bytes of a file in the game folder (0 when it is missing).
  std::uintmax_t fileSize(const std::string& name) const {
    std::error_code ec;
    const auto size = fs::file_size(game(name), ec);
    return ec ? 0 : size;
  }

  std::string patchSize(int version) const {
    return std::to_string(fs::file_size(serverRoot / "patch" / (std::to_string(version) + ".QZP")));
  }
  std::string serverPatch(int version) const {
    return readFile(serverRoot / "patch" / (std::to_string(version) + ".QZP"));
  }

  // A file beside the game folder (outside it) with known bytes and mode 0644; the row's run must
  // leave both as they are (checked after every row).
  fs::path besideFile(const std::string& name, const std::string& bytes) {
    const fs::path path = box / ("beside-" + name);
    writeFile(path, bytes);
    fs::permissions(path, fs::perms(0644), fs::perm_options::replace);
    beside[path] = bytes;
    return path;
  }
  // A hard link at a name in the game folder to a file beside it.
  void plantHardLink(const std::string& name, const fs::path& target) {
    fs::create_directories(game(name).parent_path());
    fs::remove(game(name));
    fs::create_hard_link(target, game(name));
  }
  // Runs action once, on the patch server's connection thread just before it answers the first
  // `method` request of `path`: the run is then waiting for that answer, so the action lands
  // between the run's checks and its use of the answer.
  void beforeFirstAnswer(const std::string& method, const std::string& path, std::function<void()> action) {
    auto done = std::make_shared<std::once_flag>();
    server.setBeforeResponse([=](const qztest::HttpRequestRecord& r) {
      if (r.method == method && r.path == path) std::call_once(*done, action);
    });
  }
  bool isFifo(const std::string& name) const { return fs::is_fifo(fs::symlink_status(game(name))); }

  void expectBesideUnchanged() const {
    for (const auto& [path, bytes] : beside) {
      EXPECT_TRUE(readFile(path) == bytes) << path << " beside the game folder changed";
      EXPECT_EQ(fs::status(path).permissions(), fs::perms(0644)) << path << ": its mode changed";
      EXPECT_EQ(fs::hard_link_count(path), 1u) << path << " is still a file of the game folder";
    }
  }

  std::map<fs::path, std::string> beside;
};

struct FaultRow {
  const char* name;
  std::function<void(TransferFaultTest&)> arrange;
  int versionAfter;            // kOld: the run failed and changed nothing; kNew: it completed
  const wchar_t* failureText;  // the status the user sees when it failed
  std::function<void(TransferFaultTest&)> check;  // what else the row shows (may be empty)
};

// What a row's download progress callback does when the launcher's download reports its last byte
// (the file is complete; it is then closed, made runnable and renamed over the launcher).
std::function<void()>& atLauncherDownloaded() {
  static std::function<void()> action;
  return action;
}
void onLauncherProgress(std::uint64_t total, std::uint64_t, std::uint64_t done, std::uint64_t, const char* name) {
  const bool launcher = std::string(name ? name : "") == "StonemarrowLauncher.exe.temp";
  if (done < total || !launcher || !atLauncherDownloaded()) return;
  std::function<void()> action;
  std::swap(action, atLauncherDownloaded());
  action();
}

HttpFault headNeverAnswered(int times) {
  HttpFault fault;
  fault.neverAnswerMethod = "HEAD";
  fault.failFirst = times;
  return fault;
}

// A body sent without a length that ends after `bytes` (libcurl sees a clean end); the size request
// still answers the true length. times 0: every time.
HttpFault cutWithoutLength(int64_t bytes, int times) {
  HttpFault fault;
  fault.noContentLength = true;
  fault.cutAfterBytes = bytes;
  fault.failFirst = times;
  fault.onlyMethod = "GET";
  return fault;
}

// The size request announces `length` instead of the file's size; the answer itself is whole.
HttpFault announced(int64_t length) {
  HttpFault fault;
  fault.announceLength = length;
  return fault;
}

// The answer of a GET differs from the honest size request: its body four times over (with that
// length), or chunks that do not end.
HttpFault fourTimesTheBody() {
  HttpFault fault;
  fault.bodyRepeat = 4;
  return fault;
}
HttpFault endlessChunks() {
  HttpFault fault;
  fault.chunked = true;
  fault.endlessBytes = int64_t{8} << 20;
  return fault;
}

// The old launcher in the folder and a launcher version that differs from the server's: the run
// fetches the server's launcher first.
void launcherUpdatePending(TransferFaultTest& t) {
  writeFile(t.game("patcher_version"), std::to_string(t.model.options().patcherVersion) + "\n0");
  writeFile(t.game("StonemarrowLauncher.exe"), "old launcher");
}

HttpFault redirectTo(const std::string& location) {
  HttpFault fault;
  fault.forcedStatus = 302;
  fault.location = location;
  return fault;
}

const std::vector<FaultRow>& faultRows() {
  static const std::vector<FaultRow> rows = {
      {"HeadNeverAnsweredOnce",
       [](TransferFaultTest& t) { t.server.setFault("/patch/103.QZP", headNeverAnswered(1)); }, kNew, nullptr,
       [](TransferFaultTest& t) {
         EXPECT_EQ(t.server.requestCount("HEAD", "/patch/103.QZP"), 2u) << "the size request is asked again";
         EXPECT_TRUE(t.logged("[FLOW] Patch File Size(2)[103.QZP] : " + t.patchSize(103) + " bytes")) << t.log();
       }},
      {"HeadNeverAnswered",
       [](TransferFaultTest& t) { t.server.setFault("/patch/103.QZP", headNeverAnswered(0)); }, kNew, nullptr,
       [](TransferFaultTest& t) {
         // The size stays unknown, which never fails the run: the file is fetched all the same.
         EXPECT_TRUE(t.logged("[FLOW] Patch File Size(2)[103.QZP] : -1 bytes")) << t.log();
       }},
      {"GetStallsHalfway",
       [](TransferFaultTest& t) {
         HttpFault stall;
         stall.stallAfterBytes = static_cast<int64_t>(fs::file_size(t.serverRoot / "patch" / "103.QZP") / 2);
         t.server.setFault("/patch/103.QZP", stall);
       },
       kOld, L"UI52",
       [](TransferFaultTest& t) {
         EXPECT_TRUE(t.logged("failed to curl-perform: [28]")) << t.log();
         EXPECT_TRUE(t.exists("patch_temp/103.QZP")) << "what arrived is kept for the next run";
       }},
      {"GetDripsOneByteASecond",
       [](TransferFaultTest& t) {
         HttpFault drip;
         drip.throttleBytesPerSecond = 1;
         t.server.setFault("/patch/103.QZP", drip);
       },
       kOld, L"UI52", [](TransferFaultTest& t) { EXPECT_TRUE(t.logged("failed to curl-perform: [28]")) << t.log(); }},
      {"PatchUrlWithUserAndPassword",
       [](TransferFaultTest& t) {
         enableCurlTraceMode(L"TEST");
         t.config().setPatchUrl(
             ("http://patcher:s3cr3t-pw@127.0.0.1:" + std::to_string(t.server.port()) + "/").c_str());
       },
       kNew, nullptr,
       [](TransferFaultTest& t) {
         ASSERT_FALSE(t.server.requestsFor("/client_version").empty());
         EXPECT_FALSE(t.server.requestsFor("/client_version")[0].header("authorization").empty());
         const std::string log = t.log();
         EXPECT_NE(log.find("CDN URL : http://127.0.0.1:"), std::string::npos);
         EXPECT_NE(log.find("=> Send header"), std::string::npos) << "the trace is on";
         for (const char* secret : {"s3cr3t", "cGF0Y2hlcjpzM2NyM3QtcHc", "Authorization", "authorization"}) {
           EXPECT_EQ(log.find(secret), std::string::npos) << secret << " reached update.log";
         }
       }},
      {"RedirectToFtp",
       [](TransferFaultTest& t) {
         t.server.setFault("/patch/103.QZP",
                           redirectTo("ftp://127.0.0.1:" + std::to_string(t.server.port()) + "/103.QZP"));
       },
       kOld, L"UI52",
       [](TransferFaultTest& t) {
         EXPECT_TRUE(t.logged("failed to curl-perform: [1]")) << t.log();
         EXPECT_FALSE(t.exists("patch_temp/103.QZP"));
       }},
      {"RedirectLoop",
       [](TransferFaultTest& t) {
         t.server.setFault("/patch/103.QZP", redirectTo(t.server.baseUrl() + "/patch/103.QZP"));
       },
       kOld, L"UI52",
       [](TransferFaultTest& t) {
         EXPECT_TRUE(t.logged("failed to curl-perform: [47]")) << t.log();
         EXPECT_LE(t.server.requestCount("GET", "/patch/103.QZP"), static_cast<size_t>(kMaxTransferRedirects + 1));
       }},
      {"PatchBodyWithoutLengthCutOnce",
       [](TransferFaultTest& t) {
         t.server.setFault("/patch/103.QZP", cutWithoutLength(std::stoll(t.patchSize(103)) / 2, 1));
       },
       kNew, nullptr,
       [](TransferFaultTest& t) {
         EXPECT_TRUE(t.logged("bytes where " + t.patchSize(103) + " were announced")) << t.log();
         EXPECT_EQ(t.server.requestCount("GET", "/patch/103.QZP"), 2u) << "fetched once more within the run";
       }},
      {"PatchBodyWithoutLengthAlwaysCut",
       [](TransferFaultTest& t) {
         t.server.setFault("/patch/103.QZP", cutWithoutLength(std::stoll(t.patchSize(103)) / 2, 0));
       },
       kOld, L"UI52",
       [](TransferFaultTest& t) { EXPECT_FALSE(t.logged("[FLOW] Applying - patch_temp/103.QZP")) << t.log(); }},
      {"AdditionBodyWithoutLengthCutOnce",
       [](TransferFaultTest& t) {
         const auto& file = t.model.options().additionFiles.front();
         const std::string path = "/" + qztest::GameContentModel::additionServerLocation(file);
         const auto size = static_cast<int64_t>(t.model.additionFileBytes(file).size());
         t.server.setFault(path, cutWithoutLength(size / 2, 1));
       },
       kNew, nullptr,
       [](TransferFaultTest& t) {
         const auto& file = t.model.options().additionFiles.front();
         EXPECT_TRUE(t.read("ads/" + file.name) == t.model.additionFileBytes(file)) << "kept cut short";
       }},
      // A complete answer one byte short of the announced size is no cut: asked for once more,
      // then the run fails at once, its cause naming the file and both sizes.
      {"PatchAnswerShorterThanAnnounced",
       [](TransferFaultTest& t) {
         t.server.setFault("/patch/103.QZP", announced(std::stoll(t.patchSize(103)) + 1));
       },
       kOld, L"UI52",
       [](TransferFaultTest& t) {
         EXPECT_EQ(t.server.requestCount("GET", "/patch/103.QZP"), 2u);
         const std::string cause = platform::wideToUtf8(QZPatcherUtil::failureCause());
         EXPECT_EQ(cause, t.server.baseUrl() + "/patch/103.QZP: the server sent a file of " + t.patchSize(103) +
                              " bytes where " + std::to_string(std::stoll(t.patchSize(103)) + 1) +
                              " bytes were announced");
       }},
      // Bodies longer than the honest size request announced: stopped at the size, nothing of
      // them kept, asked for once more.
      {"PatchLengthFourTimesTheSize",
       [](TransferFaultTest& t) { t.server.setFault("/patch/103.QZP", fourTimesTheBody()); }, kOld, L"UI52",
       [](TransferFaultTest& t) {
         EXPECT_EQ(t.server.requestCount("GET", "/patch/103.QZP"), 2u);
         EXPECT_EQ(t.fileSize("patch_temp/103.QZP"), 0u);
         EXPECT_NE(QZPatcherUtil::failureCause().find(L"103.QZP: the server sent a file of " +
                                                      std::to_wstring(4 * std::stoll(t.patchSize(103))) + L" bytes"),
                   std::wstring::npos);
       }},
      {"PatchEndlessChunkedBody",
       [](TransferFaultTest& t) { t.server.setFault("/patch/103.QZP", endlessChunks()); }, kOld, L"UI52",
       [](TransferFaultTest& t) {
         EXPECT_EQ(t.server.requestCount("GET", "/patch/103.QZP"), 2u);
         EXPECT_EQ(t.fileSize("patch_temp/103.QZP"), 0u);
         EXPECT_NE(QZPatcherUtil::failureCause().find(L"103.QZP: the server sent more than the " +
                                                      platform::utf8ToWide(t.patchSize(103)) + L" bytes announced"),
                   std::wstring::npos);
       }},
      // An additional file's size only shows progress: a complete answer one byte off the
      // announced size is taken at the first request.
      {"AdditionAnnouncedOneByteOff",
       [](TransferFaultTest& t) {
         const auto& file = t.model.options().additionFiles.front();
         const auto size = static_cast<int64_t>(t.model.additionFileBytes(file).size());
         t.server.setFault("/" + qztest::GameContentModel::additionServerLocation(file), announced(size + 1));
       },
       kNew, nullptr,
       [](TransferFaultTest& t) {
         const auto& file = t.model.options().additionFiles.front();
         const std::string path = "/" + qztest::GameContentModel::additionServerLocation(file);
         EXPECT_EQ(t.server.requestCount("GET", path), 1u);
         EXPECT_TRUE(t.read("ads/" + file.name) == t.model.additionFileBytes(file));
       }},
      // The launcher's answer without a length, closed after 11 of its bytes: fetched again; cut
      // every time, it never replaces the launcher and its version is not recorded.
      {"LauncherBodyWithoutLengthCutOnce",
       [](TransferFaultTest& t) {
         launcherUpdatePending(t);
         t.server.setFault("/StonemarrowLauncher.exe", cutWithoutLength(11, 1));
       },
       kNew, nullptr,
       [](TransferFaultTest& t) {
         EXPECT_EQ(t.server.requestCount("GET", "/StonemarrowLauncher.exe"), 2u);
         EXPECT_TRUE(t.read("StonemarrowLauncher.exe") == t.model.launcherBytes());
       }},
      {"LauncherBodyWithoutLengthAlwaysCut",
       [](TransferFaultTest& t) {
         launcherUpdatePending(t);
         t.server.setFault("/StonemarrowLauncher.exe", cutWithoutLength(11, 0));
       },
       kOld, L"UI41",
       [](TransferFaultTest& t) {
         EXPECT_EQ(t.read("StonemarrowLauncher.exe"), "old launcher");
         EXPECT_EQ(t.read("patcher_version"), std::to_string(t.model.options().patcherVersion) + "\n0");
         EXPECT_TRUE(t.logged("failed to download launcher file")) << t.log();
       }},
      {"LinkAtResumedPatchFile",
       [](TransferFaultTest& t) { t.plantLink("patch_temp/103.QZP", t.sentinel()); }, kNew, nullptr,
       [](TransferFaultTest& t) {
         // A link is no partial download: it goes with the run's first clean-up.
         EXPECT_TRUE(t.logged("removing a leftover: patch_temp/103.QZP")) << t.log();
       }},
      {"DanglingLinkAtResumedPatchFile",
       [](TransferFaultTest& t) { t.plantLink("patch_temp/103.QZP", t.outside() / "103.QZP"); }, kNew, nullptr, {}},
      {"LinkAtServerVersionFile",
       [](TransferFaultTest& t) { t.plantLink("patch_temp/ssvi", t.outside() / "ssvi"); }, kNew, nullptr, {}},
      {"LinkAtClientVersionFile",
       [](TransferFaultTest& t) { t.plantLink("csvi", t.sentinel()); }, kNew, nullptr,
       [](TransferFaultTest& t) { EXPECT_FALSE(t.exists("csvi")); }},
      {"LinkAtLauncherVersionDownload",
       [](TransferFaultTest& t) { t.plantLink("patcher_version_tmp", t.outside() / "patcher_version_tmp"); }, kNew,
       nullptr, {}},
      {"LinkAtPatchTempFolder",
       [](TransferFaultTest& t) { t.plantLink("patch_temp", t.outside()); }, kNew, nullptr,
       [](TransferFaultTest& t) {
         EXPECT_FALSE(t.isLink("patch_temp"));
         EXPECT_TRUE(t.logged("removed a link where a folder goes")) << t.log();
       }},
      {"LinkAtAdditionFolder",
       [](TransferFaultTest& t) { t.plantLink("ads", t.outside()); }, kNew, nullptr,
       [](TransferFaultTest& t) {
         EXPECT_FALSE(t.isLink("ads"));
         EXPECT_TRUE(t.exists("ads/banner01.png")) << t.log();
       }},
      {"LinkAtLauncherTempFile",
       [](TransferFaultTest& t) {
         // The server has another launcher: it is fetched into the temporary file, made executable
         // and renamed over the old one.
         writeFile(t.game("patcher_version"), std::to_string(t.model.options().patcherVersion) + "\n0");
         t.plantLink("StonemarrowLauncher.exe.temp", t.sentinel());
       },
       kNew, nullptr,
       [](TransferFaultTest& t) {
         ASSERT_FALSE(t.isLink("StonemarrowLauncher.exe")) << "the launcher became a link";
         EXPECT_TRUE(t.read("StonemarrowLauncher.exe") == t.model.launcherBytes());
         const fs::perms perms = fs::status(t.game("StonemarrowLauncher.exe")).permissions();
         EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none) << "the launcher stays runnable";
         EXPECT_FALSE(t.exists("StonemarrowLauncher.exe.temp"));
       }},
      {"DanglingLinkAtLauncherTempFile",
       [](TransferFaultTest& t) {
         writeFile(t.game("patcher_version"), std::to_string(t.model.options().patcherVersion) + "\n0");
         t.plantLink("StonemarrowLauncher.exe.temp", t.outside() / "launcher");
       },
       kNew, nullptr,
       [](TransferFaultTest& t) {
         ASSERT_FALSE(t.isLink("StonemarrowLauncher.exe"));
         EXPECT_TRUE(t.read("StonemarrowLauncher.exe") == t.model.launcherBytes());
       }},
      {"HardLinkAtResumedPatchFile",
       [](TransferFaultTest& t) {
         // An outside copy of the patch's first 60 %, linked where the run resumes from.
         const std::string patch = t.serverPatch(103);
         t.plantHardLink("patch_temp/103.QZP", t.besideFile("103.QZP", patch.substr(0, patch.size() * 6 / 10)));
       },
       kNew, nullptr,
       [](TransferFaultTest& t) {
         EXPECT_TRUE(t.logged("replaced a file with other names where a download goes (not written): "
                              "patch_temp/103.QZP"))
             << t.log();
       }},
      {"HardLinkAtResumedPatchFileToAnUnrelatedFile",
       [](TransferFaultTest& t) {
         t.plantHardLink("patch_temp/103.QZP", t.besideFile("unrelated", "an unrelated file beside the game"));
       },
       kNew, nullptr, {}},
      {"HardLinkPlantedAtServerVersionFile",
       [](TransferFaultTest& t) {
         const fs::path outsideFile = t.besideFile("ssvi", "outside version text");
         t.beforeFirstAnswer("GET", "/client_version",
                             [&t, outsideFile] { t.plantHardLink("patch_temp/ssvi", outsideFile); });
       },
       kNew, nullptr, {}},
      {"HardLinkPlantedAtResumedPatchFile",
       [](TransferFaultTest& t) {
         const std::string patch = t.serverPatch(103);
         const fs::path outsideFile = t.besideFile("103.QZP", patch.substr(0, patch.size() * 6 / 10));
         // Planted while the run asks the patch's size, after its start-up checks of patch_temp.
         t.beforeFirstAnswer("HEAD", "/patch/103.QZP",
                             [&t, outsideFile] { t.plantHardLink("patch_temp/103.QZP", outsideFile); });
       },
       kNew, nullptr, {}},
      {"HardLinkPlantedAtLauncherTempFile",
       [](TransferFaultTest& t) {
         // The server has another launcher; while it is asked for, its temporary file becomes a
         // second name of a file beside the game folder.
         writeFile(t.game("patcher_version"), std::to_string(t.model.options().patcherVersion) + "\n0");
         const fs::path outsideFile = t.besideFile("launcher", "an outside program");
         t.beforeFirstAnswer("GET", "/StonemarrowLauncher.exe",
                             [&t, outsideFile] { t.plantHardLink("StonemarrowLauncher.exe.temp", outsideFile); });
       },
       kNew, nullptr,
       [](TransferFaultTest& t) {
         EXPECT_TRUE(t.read("StonemarrowLauncher.exe") == t.model.launcherBytes());
         EXPECT_EQ(fs::hard_link_count(t.game("StonemarrowLauncher.exe")), 1u) << "the launcher has another name";
         const fs::perms perms = fs::status(t.game("StonemarrowLauncher.exe")).permissions();
         EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none) << "the launcher stays runnable";
       }},
      {"HardLinkPlantedAtLauncherTempFileOnceDownloaded",
       [](TransferFaultTest& t) {
         // The launcher's temporary file is complete; before it is made runnable and renamed, its
         // name becomes a second name of a file beside the game folder.
         writeFile(t.game("patcher_version"), std::to_string(t.model.options().patcherVersion) + "\n0");
         const fs::path outsideFile = t.besideFile("launcher", "an outside program");
         atLauncherDownloaded() = [&t, outsideFile] { t.plantHardLink("StonemarrowLauncher.exe.temp", outsideFile); };
         QZCurlFileDownloader::getInstance()->setProgressCallback(&onLauncherProgress);
       },
       kOld, L"UI41",
       [](TransferFaultTest& t) {
         EXPECT_FALSE(atLauncherDownloaded()) << "the launcher's download never reported its last byte";
         EXPECT_TRUE(t.logged("failed to set launcher file permissions: StonemarrowLauncher.exe.temp, (31)"))
             << t.log();
         std::error_code ec;  // no launcher before the run: none after it either
         EXPECT_NE(fs::hard_link_count(t.game("StonemarrowLauncher.exe"), ec), 2u) << "the launcher has another name";
       }},
      {"PatchTempSwappedForALinkDuringADownload",
       [](TransferFaultTest& t) {
         // While 102.QZP is asked for, "patch_temp" is moved away and a link to an outside folder
         // put in its place; that folder holds a "103.QZP" that would become the next patch.
         const std::string patch = t.serverPatch(103);
         const fs::path target = t.box / "swap-target";
         fs::create_directories(target);
         t.beside[target / "103.QZP"] = patch.substr(0, patch.size() / 2);
         writeFile(target / "103.QZP", patch.substr(0, patch.size() / 2));
         fs::permissions(target / "103.QZP", fs::perms(0644), fs::perm_options::replace);
         t.beforeFirstAnswer("GET", "/patch/102.QZP", [&t, target] {
           fs::rename(t.game("patch_temp"), t.box / "moved-patch_temp");
           fs::create_directory_symlink(target, t.game("patch_temp"));
         });
       },
       kOld, L"UI52",
       [](TransferFaultTest& t) {
         size_t entries = 0;
         for (const auto& e : fs::directory_iterator(t.box / "swap-target")) {
           entries += e.path().filename() != "103.QZP";
         }
         EXPECT_EQ(entries, 0u) << "something was written into the folder behind the link";
         EXPECT_FALSE(t.logged("[FLOW] Applying")) << t.log();
       }},
      // FIFOs where the run reads a file of its own: each is taken as a damaged file, never waited on.
      {"FifoAtClientVersionFile", [](TransferFaultTest& t) { t.plantFifo("csvi"); }, kNew, nullptr,
       [](TransferFaultTest& t) { EXPECT_FALSE(t.isFifo("csvi")); }},
      {"FifoAtAdditionVersionFile", [](TransferFaultTest& t) { t.plantFifo("ads_version"); }, kNew, nullptr,
       [](TransferFaultTest& t) { EXPECT_FALSE(t.isFifo("ads_version")); }},
      {"FifoAtAdditionList", [](TransferFaultTest& t) { t.plantFifo("ads_files"); }, kNew, nullptr,
       [](TransferFaultTest& t) { EXPECT_FALSE(t.isFifo("ads_files")); }},
  };
  return rows;
}

// The run logs the HTTP library's version and SSL support. Asking libcurl for its full version
// string (curl_version) starts the directory-access library, which reads its configuration files
// and loads every SASL plugin: a mebibyte kept for the whole run, for one log line.
TEST_F(TransferFaultTest, LogsTheHttpLibraryVersionWithoutStartingItsDirectoryAccess) {
  ASSERT_TRUE(runPatch()) << log();
  const std::string version = curl_version_info(CURLVERSION_NOW)->version;
  EXPECT_TRUE(logged("CURL VERSION: " + version + "(libcurl/" + version + " ")) << log();
  EXPECT_TRUE(logged("PATCHER SSL SUPPORT")) << log();
  std::ifstream maps("/proc/self/maps");
  const std::string mapped((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
  EXPECT_EQ(mapped.find("/sasl2/"), std::string::npos) << "SASL plugins were loaded";
}

class TransferFaultTableTest : public TransferFaultTest, public testing::WithParamInterface<size_t> {};

TEST_P(TransferFaultTableTest, RunMeetsTheFaultThenTheNextRunCompletes) {
  const FaultRow& row = faultRows()[GetParam()];
  shortenTimeLimits();
  row.arrange(*this);

  const auto start = std::chrono::steady_clock::now();
  qztest::FifoHangGuard hangGuard(fifos);
  const bool completed = runPatch();
  EXPECT_FALSE(hangGuard.end()) << "a FIFO in the game folder held the run";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15)) << "the fault held the run";
  EXPECT_EQ(completed, row.versionAfter == kNew) << log();
  expectGameAt(row.versionAfter);
  if (row.failureText) {
    EXPECT_TRUE(statusShown(row.failureText)) << log();
  }
  EXPECT_EQ(QZPatcherUtil::_g_patchHalted.load(), 0) << "a fault is not a cancel";
  if (row.check) row.check(*this);
  expectOutsideUntouched();
  expectBesideUnchanged();

  server.clearFaults();
  server.setBeforeResponse({});
  clearPushed();
  ASSERT_TRUE(runPatch()) << log();
  expectGameAt(kNew);
  if (completed) {
    EXPECT_TRUE(statusShown(L"UI47")) << "already current";
  }
  expectOutsideUntouched();
  expectBesideUnchanged();
}

INSTANTIATE_TEST_SUITE_P(Faults, TransferFaultTableTest, testing::Range<size_t>(0, faultRows().size()),
                         [](const testing::TestParamInfo<size_t>& info) { return faultRows()[info.param].name; });

// A FIFO at the launcher's own version file: the file cannot be read, which fails the run at once
// with its cause (as a missing one does) instead of blocking it.
TEST_F(TransferFaultTest, FifoAtTheLauncherVersionFileFailsTheRunWithoutBlocking) {
  plantFifo("patcher_version");
  qztest::FifoHangGuard hangGuard(fifos);
  EXPECT_FALSE(runPatch());
  EXPECT_FALSE(hangGuard.end()) << "the FIFO held the run";
  EXPECT_TRUE(logged("failed to update patcher version")) << log();
  EXPECT_EQ(QZPatcherUtil::failureCause(), L"cannot read patcher_version in the game folder: Invalid argument");
  expectGameAt(kOld);
  expectOutsideUntouched();
}

// The headless driver stopped by a signal while a size request hangs (the server never answers it,
// and the time limits are the long defaults): it ends at once with status 1, says it was
// cancelled and changes nothing; the next run completes.
class SignalDuringHangingRequestTest : public TransferFaultTest, public testing::WithParamInterface<int> {
 protected:
  pid_t startDriver(const std::string& outName) {
    return qztest::startDriver(gameDir, {"--yes", "--quiet", "--log"}, box / outName);
  }
};

TEST_P(SignalDuringHangingRequestTest, DriverStopsAtOnceAndTheNextRunCompletes) {
  writeFile(game("config.ini"), "[CONFIG]\nTITLE=STONEMARROW\nCOUNTRY=KR\nLANGUAGE=EN\nSERVICE=LIVE\nPATCH_URL=" +
                                    server.baseUrl() + "/\n");
  server.setFault("/patch/103.QZP", headNeverAnswered(0));
  const pid_t first = startDriver("first.out");
  ASSERT_GT(first, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (server.requestCount("HEAD", "/patch/103.QZP") == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(server.requestCount("HEAD", "/patch/103.QZP"), 1u) << readFile(box / "first.out");
  const auto signalled = std::chrono::steady_clock::now();
  kill(first, GetParam());
  EXPECT_EQ(qztest::waitProgram(first, 10000), 1) << readFile(box / "first.out");
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(3));
  EXPECT_NE(readFile(box / "first.out").find("qzpatch: the run was cancelled\n"), std::string::npos)
      << readFile(box / "first.out");
  EXPECT_EQ(server.requestCount("HEAD", "/patch/103.QZP"), 1u) << "nothing more was asked after the cancel";
  expectGameAt(kOld);

  server.clearFaults();
  const pid_t second = startDriver("second.out");
  ASSERT_GT(second, 0);
  ASSERT_EQ(qztest::waitProgram(second, 60000), 0) << readFile(box / "second.out");
  expectGameAt(kNew);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringHangingRequestTest, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGINT ? "Interrupt" : "Terminate");
                         });

}  // namespace
