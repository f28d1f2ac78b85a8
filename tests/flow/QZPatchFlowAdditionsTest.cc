// Additional files and the up-to-date question, end to end against the local patch server serving a
// tree built from the game-content model.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "Platform/TextCodec.h"
#include "QZPatcherLib/QZPatchFlow.h"
#include "QZPatcherLib/QZPatchRunState.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"
#include "tests/support/FlowTestBase.h"

namespace {

namespace fs = std::filesystem;
using qztest::readFile;
using qztest::writeFile;

class AdditionFilesTest : public qztest::FlowTestBase {
 protected:
  void SetUp() override {
    FlowTestBase::SetUp();
    buildServer();
  }
  // Requests for additional files (below "/ads/").
  std::vector<std::string> fileRequests() const {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) {
      if (r.method == "GET" && r.path.rfind("/ads/", 0) == 0) out.push_back(r.path);
    }
    return out;
  }
  // Each local file must hold the model's bytes, and both local lists must equal the server's
  // copies.
  void expectStateMatchesServer() {
    for (const auto& f : model.options().additionFiles) EXPECT_EQ(read("ads/" + f.name), model.additionFileBytes(f)) << f.name;
    EXPECT_EQ(read("ads_version"), readFile(serverRoot / "ads_version"));
    EXPECT_EQ(read("ads_files"), readFile(serverRoot / "ads_files"));
  }
  // The temporary list names must never outlive a run, successful or not.
  void expectNoTemporaryLists() {
    for (const char* name : {"ads_version_tmp", "ads_files_tmp", "ads_version_tmp.tmp", "ads_files_tmp.tmp"})
      EXPECT_FALSE(exists(name)) << name;
  }
  bool pushedId(int id) const {
    const auto ids = pushedIds(0);
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  }
  QZPatchFlow flow;
};

TEST_F(AdditionFilesTest, FirstRunFetchesEveryListedFile) {
  // An empty working path puts everything directly in the game folder.
  ASSERT_TRUE(flow.patchAdditionFiles(L""));
  expectStateMatchesServer();
  expectNoTemporaryLists();
  auto requests = fileRequests();
  // Sorted because this comparison checks which files were fetched; the order is checked through
  // the begin messages below.
  std::sort(requests.begin(), requests.end());
  EXPECT_EQ(requests, (std::vector<std::string>{"/ads/.png/7/banner01.png", "/ads/.txt/3/notice.txt", "/ads/webm/2/intro.webm"}));
  EXPECT_TRUE(telemetry().contains(eTelemetry_StartDownloadLocFiles));
  EXPECT_TRUE(telemetry().contains(eTelemetry_CompleteDownloadLocFiles));
  const auto ids = pushedIds(0);
  EXPECT_EQ(ids.front(), ePatcherMessage_AdditionsBegin);
  EXPECT_EQ(ids.back(), ePatcherMessage_AdditionsEnd);
  // Per file: begin (5), progress with the size the server announced (8), done (40).
  std::vector<std::wstring> begun;
  std::uint64_t lastDone = 0, total = 0;
  // Only the last progress message is kept; its total is the sum of all three file sizes, so
  // progress counts across the whole batch, and the last done value reaches that sum.
  for (const auto& m : pushed()) {
    if (m.id == ePatcherMessage_FileBegin) begun.push_back(m.data.detail);
    if (m.id == ePatcherMessage_FileProgress) {
      lastDone = m.data.bytesDone;
      total = m.data.bytesTotal;
    }
  }
  EXPECT_EQ(begun, (std::vector<std::wstring>{L"banner01.png", L"intro.webm", L"notice.txt"}));  // list order: by name
  std::uint64_t expectedTotal = 0;
  for (const auto& f : model.options().additionFiles) expectedTotal += model.additionFileBytes(f).size();
  EXPECT_EQ(total, expectedTotal);
  EXPECT_EQ(lastDone, expectedTotal);
}

TEST_F(AdditionFilesTest, SameListFetchesNothingAndStillReplacesTheLists) {
  // Writes local lists and files matching the server, so nothing needs fetching.
  writeAdditionState(model, gameDir);
  ASSERT_TRUE(flow.patchAdditionFiles(L""));
  // No file request and no start or complete telemetry, yet the lists still end up equal to the
  // server's.
  EXPECT_TRUE(fileRequests().empty());
  EXPECT_FALSE(telemetry().contains(eTelemetry_StartDownloadLocFiles));
  EXPECT_FALSE(telemetry().contains(eTelemetry_CompleteDownloadLocFiles));
  expectStateMatchesServer();
  expectNoTemporaryLists();
}

// Lists that did not change stay the files they were (nothing for the disk to write); a changed
// one is replaced, whichever of the two it is.
TEST_F(AdditionFilesTest, OnlyChangedListsAreReplaced) {
  // Answers the file's inode, or 0 when it is missing; a file replaced by another gets a new
  // inode, one left alone keeps it.
  auto inode = [&](const char* name) {
    struct stat st {};
    return ::lstat((gameDir / name).c_str(), &st) == 0 ? st.st_ino : 0;
  };
  writeAdditionState(model, gameDir);
  // Taken before the run so an untouched list can be told from a rewritten one with equal
  // contents.
  const auto versionInode = inode("ads_version"), listInode = inode("ads_files");
  ASSERT_TRUE(flow.patchAdditionFiles(L""));
  EXPECT_EQ(inode("ads_version"), versionInode);
  EXPECT_EQ(inode("ads_files"), listInode);
  expectStateMatchesServer();
  expectNoTemporaryLists();

  // Only the file list on the server changes; ads_version keeps its contents, so only ads_files
  // may get a new inode.
  model.options().additionFiles[1].version = 4;  // the list changes, the version stays
  buildServer();
  ASSERT_TRUE(flow.patchAdditionFiles(L""));
  EXPECT_EQ(inode("ads_version"), versionInode);
  EXPECT_NE(inode("ads_files"), listInode);
  expectStateMatchesServer();
  expectNoTemporaryLists();
}

TEST_F(AdditionFilesTest, OneChangedVersionFetchesOneFile) {
  writeAdditionState(model, gameDir);
  model.options().additionFiles[1].version = 4;  // notice.txt
  // notice.txt moves to version 4 and the list version to 2, so the only request is
  // "/ads/.txt/4/notice.txt": the folder is the name's last four characters, then 4.
  model.options().additionVersion = 2;
  buildServer();
  ASSERT_TRUE(flow.patchAdditionFiles(L""));
  EXPECT_EQ(fileRequests(), std::vector<std::string>{"/ads/.txt/4/notice.txt"});
  expectStateMatchesServer();
  EXPECT_EQ(read("ads_version"), "2\n");
}

TEST_F(AdditionFilesTest, NamesWithFoldersLandInFoldersBelowAds) {
  // The backslash and the slash both become a subfolder below ads; these are entries 3 and 4 after
  // the three defaults.
  model.options().additionFiles.push_back({"event\\summer.jpg", 5});
  model.options().additionFiles.push_back({"event/winter.jpg", 6});
  buildServer();
  ASSERT_TRUE(flow.patchAdditionFiles(L""));
  EXPECT_EQ(read("ads/event/summer.jpg"), model.additionFileBytes(model.options().additionFiles[3]));
  EXPECT_EQ(read("ads/event/winter.jpg"), model.additionFileBytes(model.options().additionFiles[4]));
  const auto requests = fileRequests();
  // The backslash name is requested with a forward slash in the URL.
  EXPECT_NE(std::find(requests.begin(), requests.end(), "/ads/.jpg/5/event/summer.jpg"), requests.end());
}

TEST_F(AdditionFilesTest, AWorkingPathPutsEverythingBelowIt) {
  // The working path "sub/" prefixes every local path, so nothing is written to the game folder's
  // own ads.
  fs::create_directories(game("sub"));
  ASSERT_TRUE(flow.patchAdditionFiles(L"sub/"));
  EXPECT_EQ(read("sub/ads/banner01.png"), model.additionFileBytes(model.options().additionFiles[0]));
  EXPECT_TRUE(exists("sub/ads_files"));
  EXPECT_FALSE(exists("ads"));
}

TEST_F(AdditionFilesTest, AMissingServerFileFailsAndKeepsTheOldState) {
  struct Case {
    const char* path;
    const char* condition;
  };
  // Each case makes one server path answer 404; the condition is text that must appear in a
  // PatcherError telemetry record.
  const Case cases[] = {
      {"/ads_version", "QZAdditionFiles::failed to downloadAndReplaceFile"},
      {"/ads_files", "kServerSideAdditionFilesListFileNameW"},
      {"/ads/.txt/4/notice.txt", "severFileLocation, clientFileLocation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    fs::remove_all(gameDir / "ads");
    // Restores the same old local state before every case so the cases do not affect each other.
    writeAdditionState(model, gameDir);
    const std::string oldList = read("ads_files");
    qztest::GameContentModel changed = model;
    changed.options().additionFiles[1].version = 4;
    // The changed list makes one download necessary; false writes no patch folder.
    qztest::writeServerTree(changed, serverRoot, false);
    // Drops the previous case's fault so only this path fails.
    server.clearFaults();
    qztest::HttpFault notFound;
    notFound.forcedStatus = 404;
    server.setFault(c.path, notFound);
    telemetry().clear();
    QZPatchFlow fresh;
    EXPECT_FALSE(fresh.patchAdditionFiles(L""));
    // A failed run leaves the old local list as it was.
    EXPECT_EQ(read("ads_files"), oldList);
    expectNoTemporaryLists();
    bool reported = false;
    for (const auto& r : telemetry().records()) {
      if (r.id == eTelemetry_PatcherError && r.body.find(platform::utf8ToWide(c.condition)) != std::wstring::npos)
        reported = true;
    }
    EXPECT_TRUE(reported);
    // The failure is reported through telemetry only, with no status message pushed.
    EXPECT_FALSE(pushedId(ePatcherMessage_Status));  // telemetry only, no status text
  }
}

TEST_F(AdditionFilesTest, BadNamesInTheListAreRejected) {
  // Each list must be refused before any file is fetched or any list is stored.
  for (const char* list : {"abc 1\n", "../../escape.png 1\n", "ads/../../x.png 2\n"}) {
    SCOPED_TRACE(list);
    writeFile(serverRoot / "ads_files", list);
    QZPatchFlow fresh;
    EXPECT_FALSE(fresh.patchAdditionFiles(L""));
    EXPECT_TRUE(fileRequests().empty());
    EXPECT_FALSE(exists("ads_files"));
    expectNoTemporaryLists();
    // box is the sandbox root; the climbing name must not create a file there.
    EXPECT_FALSE(fs::exists(box / "escape.png"));
  }
}

TEST_F(AdditionFilesTest, ACancelBeforeOrDuringTheDownloadsStopsTheRun) {
  // A cancel already queued stops the run before any file request.
  queueCancel();
  EXPECT_FALSE(flow.patchAdditionFiles(L""));
  EXPECT_TRUE(fileRequests().empty());
  expectNoTemporaryLists();

  // Now the user closes the window while the first additional file is fetched.
  QZPatcherUtil::_g_patchHalted = 0;
  // Runs before the server answers each request; the first additional-file GET pushes a cancel, as
  // if the window were closed during that download.
  server.setBeforeResponse([](const qztest::HttpRequestRecord& r) {
    if (r.method == "GET" && r.path.rfind("/ads/", 0) == 0) QZPatcherMessageQueue::getInstance().push(1, ePatcherMessage_Cancel);
  });
  QZPatchFlow second;
  EXPECT_FALSE(second.patchAdditionFiles(L""));
  // Removes the hook so later requests are answered normally.
  server.setBeforeResponse(nullptr);
  // The cancel raised the halted flag reset to 0 above.
  EXPECT_EQ(QZPatcherUtil::_g_patchHalted.load(), 1);
  // Only the file in progress was requested; no further downloads started after the cancel.
  EXPECT_EQ(fileRequests().size(), 1u);
  // Neither list is written, so the next run starts from the old state.
  EXPECT_FALSE(exists("ads_files"));  // the state did not move forward
  EXPECT_FALSE(exists("ads_version"));
  expectNoTemporaryLists();
}

class UpToDateTest : public qztest::FlowTestBase {
 protected:
  void SetUp() override {
    FlowTestBase::SetUp();
    buildServer();
  }
  // True when any pushed status message carries exactly this text.
  bool postedStatus(const std::wstring& text) const {
    for (const auto& m : pushed()) {
      if (m.id == ePatcherMessage_Status && m.data.status == text) return true;
    }
    return false;
  }
  QZPatchFlow flow;
};

TEST_F(UpToDateTest, EqualVersionsAnswerTrueAndDropTheClientVersionFile) {
  // 103 matches the newest version on the server.
  buildGame(103);
  ASSERT_FALSE(exists("patch_temp"));
  EXPECT_TRUE(flow.isClientUpToDate());
  // When the versions agree, the local version file csvi is removed again and the downloaded ssvi
  // is removed.
  EXPECT_FALSE(exists("csvi"));
  EXPECT_TRUE(exists("patch_temp"));  // made for the download
  EXPECT_FALSE(exists("patch_temp/ssvi"));
}

TEST_F(UpToDateTest, ABehindClientAnswersFalseAndKeepsItsVersionFile) {
  buildGame(101);
  EXPECT_FALSE(flow.isClientUpToDate());
  // Behind the server, csvi stays with the version and no trailing newline.
  EXPECT_EQ(read("csvi"), "101");
  EXPECT_FALSE(exists("patch_temp/ssvi"));
}

TEST_F(UpToDateTest, AnUnreachableOrUnreadableServerVersionShowsItsText) {
  buildGame(103);
  qztest::HttpFault notFound;
  notFound.forcedStatus = 404;
  server.setFault("/client_version", notFound);
  EXPECT_FALSE(flow.isClientUpToDate());
  // The fixture's UI texts read "UI<n>", so this is UI text 44, shown when the server version
  // cannot be fetched.
  EXPECT_TRUE(postedStatus(L"UI44"));
  EXPECT_FALSE(exists("patch_temp/ssvi"));

  server.clearFaults();
  // A version file that cannot be parsed shows UI text 45 instead.
  writeFile(serverRoot / "client_version", "not a version\n");
  EXPECT_FALSE(flow.isClientUpToDate());
  EXPECT_TRUE(postedStatus(L"UI45"));
  EXPECT_FALSE(exists("patch_temp/ssvi"));
}

}  // namespace
