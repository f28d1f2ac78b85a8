#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "QZLauncherCEF/environment/GlobalCurlConfig.h"
#include "QZPatcherLib/QZCurlFileDownloader.h"
#include "QZPatcherLib/QZPatchRunState.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"
#include "QZPatcherLib/QZPatcherUtilServer.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/PatcherRecorder.h"
#include "tests/support/ScopedLauncherConfig.h"
#include "tools/fixtures/TempDir.h"

namespace fs = std::filesystem;
using namespace QZPatcherUtil;

namespace {

class ServerTest : public ::testing::Test {
 protected:
  ServerTest() { resetGlobalCurlStateForTest(); }
  ~ServerTest() override { resetGlobalCurlStateForTest(); }
  void SetUp() override { QZPatcherUtil::_g_patchHalted = 0; }

  qztest::LocalHttpServer server;
  qztest::TempDir dir;
  qztest::ScopedCurrentDir cwd{dir.path()};
  qztest::ScopedLauncherConfig settings{
      dir.path(), "[CONFIG]\nTITLE=STONEMARROW\nCOUNTRY=NA\nLANGUAGE=EN\nPATCH_URL=" + server.baseUrl() +
                      "/\n[EN]\n81=service file could not be replaced\n"};
  qztest::PatcherRecorder report;

  bool exists(const std::string& name) const { return fs::exists(dir / name); }
  std::string read(const std::string& name) const { return qztest::readFile(dir / name); }
};

TEST_F(ServerTest, ReplaceSwapsInTheNewFile) {
  server.setFile("/client/7/Qzz/qzd00000.meta", "new meta");
  fs::create_directories(dir / "Qzz");
  qztest::writeFile(dir / "Qzz/qzd00000.meta", "old meta");
  qztest::writeFile(dir / "Qzz/qzd00000.meta.tmp", "stale partial download");

  ASSERT_TRUE(downloadAndReplaceFile(L"client/7/Qzz/qzd00000.meta", L"Qzz/qzd00000.meta")) << report.dump();
  EXPECT_EQ(read("Qzz/qzd00000.meta"), "new meta");
  EXPECT_FALSE(exists("Qzz/qzd00000.meta.tmp"));
  EXPECT_TRUE(report.logged(1, L"[FLOW] file updated: Qzz/qzd00000.meta"));
  // A missing target is simply created.
  server.setFile("/ads_files", "a.png 1\n");
  ASSERT_TRUE(downloadAndReplaceFile(L"ads_files", L"ads_files_tmp"));
  EXPECT_EQ(read("ads_files_tmp"), "a.png 1\n");
}

TEST_F(ServerTest, FailedReplaceKeepsTheOldFile) {
  qztest::writeFile(dir / "bin_files", "old list");
  struct Row {
    const char* name;
    qztest::HttpFault fault;
  } rows[] = {
      {"not found", {}},
      {"server error", [] {
         qztest::HttpFault f;
         f.forcedStatus = 500;
         return f;
       }()},
      {"closed without answer", [] {
         qztest::HttpFault f;
         f.closeWithoutAnswer = true;
         return f;
       }()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qztest::PatcherRecorder rec;
    server.clearFaults();
    if (std::string(row.name) == "not found") server.removeFile("/client/7/bin_files");
    else server.setFile("/client/7/bin_files", "new list");
    server.setFault("/client/7/bin_files", row.fault);
    EXPECT_FALSE(downloadAndReplaceFile(L"client/7/bin_files", L"bin_files"));
    EXPECT_EQ(read("bin_files"), "old list");
    EXPECT_FALSE(exists("bin_files.tmp"));
    EXPECT_TRUE(rec.logged(3, L"failed to download file: bin_files.tmp")) << rec.dump();
    ASSERT_EQ(rec.statuses().size(), 1u);
    EXPECT_EQ(rec.statuses()[0].status, 25);
    EXPECT_EQ(rec.statuses()[0].detail.text, "if( !downloader->download( L, sourceFile, tmpFileName, true ) )");
    EXPECT_EQ(rec.statuses()[0].detail.context, L"bin_files.tmp");
  }
}

TEST_F(ServerTest, DownloadFromPatchServer) {
  server.setFile("/patch/201.QZP", "patch bytes");
  fs::create_directories(dir / "patch_temp");
  EXPECT_TRUE(downloadFileFromPatchServer(L"patch/", L"201.QZP", L"patch_temp/201.QZP", true));
  EXPECT_EQ(read("patch_temp/201.QZP"), "patch bytes");
  EXPECT_TRUE(report.logged(1, L"[FLOW] Download completed - patch_temp/201.QZP"));

  EXPECT_FALSE(downloadFileFromPatchServer(L"patch/", L"202.QZP", L"patch_temp/202.QZP", true));
  EXPECT_TRUE(report.logged(3, L"failed to download file: patch_temp/202.QZP"));
  ASSERT_EQ(report.statuses().size(), 1u);
  EXPECT_EQ(report.statuses()[0].detail.text,
            "if( !downloader->download( location_path, filename, download_location_path, overwrite ) )");
}

TEST_F(ServerTest, ResourceIniIsReplacedOnlyByACompleteCopy) {
  qztest::writeFile(dir / "Resource.ini", "[SERVICE]\nRES=OLD\n");
  server.setFile("/EN_Resource.ini", "[SERVICE]\nRES=_EN\n");
  ASSERT_TRUE(downloadResourceIni(L"", L"EN")) << report.dump();
  EXPECT_EQ(read("Resource.ini"), "[SERVICE]\nRES=_EN\n");
  EXPECT_FALSE(exists("Resource.ini.tmp"));

  EXPECT_FALSE(downloadResourceIni(L"", L"DE"));
  EXPECT_EQ(read("Resource.ini"), "[SERVICE]\nRES=_EN\n");
  EXPECT_FALSE(exists("Resource.ini.tmp"));
  EXPECT_TRUE(report.logged(3, L"failed to download Resource ini file"));
}

TEST_F(ServerTest, ServiceIniRegionRules) {
  server.setFile("/LIVE_service.ini", "[SERVICE]\nTYPE=LIVE\n");
  struct Row {
    const wchar_t* title;
    const wchar_t* country;
    bool downloads;
  } rows[] = {
      {L"STONEMARROW", L"KR", false}, {L"STONEMARROW", L"", false},  {L"STONEMARROW", L"na", false},
      {L"STONEMARROW", L"NA", true},  {L"STONEMARROW", L"SEA", true}, {L"STONEMARROW", L"GT", true},
      {L"OTHERGAME", L"KR", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::wstring(row.title) + L"/" + row.country);
    settings.config().setTitle(row.title);
    settings.config().setCountry(row.country);
    fs::remove(dir / "service.ini");
    server.clearRequests();
    EXPECT_TRUE(downloadServiceIni(L"LIVE")) << report.dump();
    EXPECT_EQ(server.requestCount(), row.downloads ? 1u : 0u);
    EXPECT_EQ(exists("service.ini"), row.downloads);
  }
}

TEST_F(ServerTest, ServiceIniReplacesTheOldFile) {
  qztest::writeFile(dir / "service.ini", "old");
  server.setFile("/NEW_service.ini", "new");
  server.setFile("/OLD_service.ini", "older");
  ASSERT_TRUE(downloadServiceIniByIndex(1));
  EXPECT_EQ(read("service.ini"), "new");
  ASSERT_TRUE(downloadServiceIniByIndex(0));
  EXPECT_EQ(read("service.ini"), "older");
  EXPECT_FALSE(exists("service.ini.tmp"));

  EXPECT_FALSE(downloadServiceIniByIndex(2));
  EXPECT_TRUE(report.logged(3, L"invaild param value(2)"));

  // A failed download keeps the old file.
  EXPECT_FALSE(downloadServiceIni(L"MISSING"));
  EXPECT_EQ(read("service.ini"), "older");
  EXPECT_FALSE(exists("service.ini.tmp"));
  EXPECT_TRUE(report.logged(3, L"failed to download service ini file"));
}

TEST_F(ServerTest, ServiceTypeFromThePageIsRestricted) {
  for (const wchar_t* type : {L"", L"../admin", L"a/b", L"LIVE?x=1", L"LIVE#", L"LI VE", L"LIVE\\x", L"%2e%2e",
                              L"\u00e9t\u00e9"}) {
    SCOPED_TRACE(type);
    EXPECT_FALSE(downloadServiceIni(type));
  }
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_TRUE(report.logged(3, L"invalid service type: ../admin"));
  for (const wchar_t* type : {L"LIVE", L"test_2", L"qa-1"}) EXPECT_TRUE(isValidServiceType(type)) << type;
}

TEST_F(ServerTest, ServiceIniThatCannotBeRenamedFailsAfterRetries) {
  setServiceIniRetryWaitForTest(1);
  server.setFile("/LIVE_service.ini", "new");
  fs::create_directories(dir / "service.ini" / "busy");  // a folder in the way: every rename fails
  EXPECT_FALSE(downloadServiceIni(L"LIVE"));
  EXPECT_TRUE(report.logged(3, L"service file could not be replaced")) << report.dump();
  EXPECT_TRUE(fs::is_directory(dir / "service.ini" / "busy"));
}

TEST_F(ServerTest, CollectPatchFilesWithFallbackAndMissingFiles) {
  server.setFile("/patch/201.QZP", std::string(3000, 'a'));
  server.setFile("/patch/202.PBP", std::string(500, 'b'));
  server.setFile("/patch/204.QZP", std::string(20, 'd'));
  qztest::HttpFault flaky;
  flaky.failFirst = 1;
  flaky.failStatus = 503;
  server.setFault("/patch/204.QZP", flaky);  // the second try answers

  double total = 0;
  std::vector<double> sizes;
  ASSERT_TRUE(collectPatchFiles(L"patch/", {L"201", L"202", L"203", L"204"}, total, sizes));
  EXPECT_EQ(sizes, (std::vector<double>{3000, 500, -1, 20}));
  EXPECT_EQ(total, 3519);
  EXPECT_EQ(QZCurlFileDownloader::getTotalDownloadSize(), 3519u);
  EXPECT_EQ(server.requestsFor("/patch/203.QZP").size(), 2u);
  EXPECT_EQ(server.requestsFor("/patch/203.PBP").size(), 2u);
  EXPECT_EQ(server.requestsFor("/patch/201.PBP").size(), 0u);
  EXPECT_TRUE(report.logged(3, L"failed to get size file: 203.QZP"));
  EXPECT_TRUE(report.logged(1, L"[FLOW] Patch File Size(2)[202.QZP] : 500 bytes"));
  EXPECT_TRUE(report.logged(1, L"[FLOW] Patch File Size(3)[203.QZP] : -1 bytes"));
  EXPECT_TRUE(report.logged(1, L"[FLOW] download file count : 4"));
  EXPECT_TRUE(report.logged(1, L"[FLOW] download file size  : 3 KB"));

  ASSERT_EQ(report.statuses().size(), 1u);
  EXPECT_EQ(report.statuses()[0].status, 14);
  EXPECT_EQ(report.statuses()[0].detail.value, 3519);
  EXPECT_EQ(report.statuses()[0].detail.text, "3.4 KB");
  EXPECT_EQ(report.statuses()[0].detail.context, L"download file count : 4");

  // Only missing files: the total is negative, the run's download size stays a byte count.
  double missingTotal = 0;
  std::vector<double> missingSizes;
  ASSERT_TRUE(collectPatchFiles(L"patch/", {L"300"}, missingTotal, missingSizes));
  EXPECT_EQ(missingTotal, -1);
  EXPECT_EQ(QZCurlFileDownloader::getTotalDownloadSize(), 0u);
}

}  // namespace
