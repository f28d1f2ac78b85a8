// The root window's server choice and service configuration on the recording engine with the local
// patch server: the two server choices and the "region" file, the selected server sent to the page,
// the service file of a stored choice by title and country, the client language with its resource
// file, the region refresh before a patch (each branch once per process), and the UI thread's
// downloads, which never wait for a patch download and give up on a stalled server in time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "QZLauncherCEF/cefclient/browser/service_region.h"
#include "QZLauncherCEF/environment/GlobalCurlConfig.h"
#include "QZPatcherLib/QZCurlFileDownloader.h"
#include "QZPatcherLib/QZPatchRunState.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"
#include "QZPatcherLib/QZPatcherUtilLanguage.h"
#include "tests/cefclient/RootWindowSandbox.h"
#include "tests/support/LocalHttpServer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using shelltest::WindowSandbox;
using shelltest::WindowSandboxOptions;
using Strings = std::vector<std::string>;

std::string ServiceText(const std::string& type) { return "[SERVICE]\nTYPE=" + type + "\n"; }

// A launcher window on the fake engine whose PATCH_URL is a local server offering the service and
// resource files of a few types.
struct ServerShell {
  explicit ServerShell(const wchar_t* country = L"NA", const wchar_t* title = L"STONEMARROW")
      : shell(WindowSandboxOptions{.country = country,
                                   .title = title,
                                   .config_lines = "PATCH_URL=" + server.baseUrl() + "/\nTLS_VERIFY=0\n"}) {
    for (const char* type : {"NA", "EU", "AS", "TW1", "OLD", "NEW"}) {
      server.setFile(std::string("/") + type + "_service.ini", ServiceText(type));
    }
    for (const char* code : {"KOR", "ENG", "CHI", "TUR"}) {
      server.setFile(std::string("/") + code + "_Resource.ini", std::string("[SERVICE]\nRES = _") + code + "_\n");
    }
    window = shell.OpenMainWindow();
    server.clearRequests();
  }

  fs::path cwd() const { return shell.options.box.cwd; }
  // The service file in the working folder, or nothing.
  std::optional<std::string> ServiceIni() const {
    if (!fs::exists(cwd() / "service.ini")) return std::nullopt;
    return qztest::readFile(cwd() / "service.ini");
  }
  Strings RequestedPaths() const {
    Strings paths;
    for (const auto& request : server.requests()) paths.push_back(request.path);
    return paths;
  }
  std::string Log() const { return qztest::readFile(cwd() / "update.log"); }
  std::string LastScript() {
    const Strings scripts = shell.Scripts(window);
    return scripts.empty() ? std::string() : scripts.back();
  }

  qztest::LocalHttpServer server;
  WindowSandbox shell;
  std::shared_ptr<client::RootWindowWin> window;
};

// ---- server choice ---------------------------------------------------------------------------------------

TEST(RootWindowServer, SelectServerStoresAppliesAndSavesANewNameOnly) {
  ServerShell s(L"KR", L"CINDERFIELD");
  const fs::path game_file = s.shell.options.gameFile("Cinder Field");
  s.window->SelectServer("eu");
  EXPECT_EQ(s.shell.game_option->getSelectedServer(), "eu");
  EXPECT_EQ(s.RequestedPaths(), (Strings{"/EU_service.ini"}));
  EXPECT_EQ(s.ServiceIni(), ServiceText("EU"));
  EXPECT_NE(qztest::readFile(game_file).find("selectedServer = eu\n"), std::string::npos);

  // The same name again: nothing fetched, nothing written.
  fs::remove(game_file);
  s.server.clearRequests();
  s.window->SelectServer("eu");
  EXPECT_TRUE(s.RequestedPaths().empty());
  EXPECT_FALSE(fs::exists(game_file));
}

TEST(RootWindowServer, SelectServerFileWritesTheRegionFileTheWindowSendsBack) {
  ServerShell s(L"NA");
  s.window->SendSelectedServer();
  EXPECT_EQ(s.LastScript(), "GetSelectServer()");  // no "region" yet

  s.window->SelectServerFile("eu");
  EXPECT_EQ(s.shell.game_option->getSelectedServer2(), "eu");
  EXPECT_EQ(s.RequestedPaths(), (Strings{"/EU_service.ini"}));
  EXPECT_EQ(s.ServiceIni(), ServiceText("EU"));
  EXPECT_EQ(qztest::readFile(s.cwd() / "region"), "eu");
  s.window->SendSelectedServer();
  EXPECT_EQ(s.LastScript(), "GetSelectServer('eu')");

  // The same name again does nothing; a new one replaces the file.
  s.server.clearRequests();
  fs::remove(s.cwd() / "region");
  s.window->SelectServerFile("eu");
  EXPECT_TRUE(s.RequestedPaths().empty());
  EXPECT_FALSE(fs::exists(s.cwd() / "region"));
  s.window->SelectServerFile("na");
  EXPECT_EQ(qztest::readFile(s.cwd() / "region"), "na");
  EXPECT_EQ(s.ServiceIni(), ServiceText("NA"));
  for (const auto& entry : fs::directory_iterator(s.cwd())) {
    EXPECT_EQ(entry.path().filename().string().find("region."), std::string::npos) << entry.path();
  }
}

TEST(RootWindowServer, ServerNamesOutsideTheServiceTypeRuleAreRefused) {
  ServerShell s(L"NA", L"CINDERFIELD");
  qztest::writeFile(s.cwd() / "region", "eu");
  const std::string second_before = s.shell.game_option->getSelectedServer2();
  for (const char* name : {"../eu", "eu/../../x", "eu?x=1", "e u", "eu'", "", "\xc3\xa9u"}) {
    SCOPED_TRACE(name);
    s.window->SelectServer(name);
    s.window->SelectServerFile(name);
  }
  EXPECT_TRUE(s.RequestedPaths().empty());
  EXPECT_EQ(s.shell.game_option->getSelectedServer(), "");
  EXPECT_EQ(s.shell.game_option->getSelectedServer2(), second_before);
  EXPECT_EQ(qztest::readFile(s.cwd() / "region"), "eu");
  EXPECT_NE(s.Log().find("server name refused"), std::string::npos);
}

TEST(RootWindowServer, TheRegionFileIsReadUpTo255BytesAndTheFirstZero) {
  ServerShell s(L"NA");
  struct Row {
    std::string file;
    std::string call;
  } rows[] = {
      {"eu", "GetSelectServer('eu')"},
      {std::string(300, 'a'), "GetSelectServer('" + std::string(255, 'a') + "')"},
      {std::string("na\0tail", 7), "GetSelectServer('na')"},
      {"", "GetSelectServer('')"},
      {"x'); alert(1); ('", "GetSelectServer('x\\'); alert(1); (\\'')"},
  };
  for (const Row& row : rows) {
    qztest::writeFile(s.cwd() / "region", row.file);
    s.window->SendSelectedServer();
    EXPECT_EQ(s.LastScript(), row.call);
  }
}

TEST(RootWindowServer, TheStoredChoiceFetchesByTitleAndCountry) {
  ServerShell s(L"KR");
  ASSERT_TRUE(s.shell.game_option->setSelectedServer("as"));
  s.shell.game_option->setSelectedServer2("tw1");
  struct Row {
    const wchar_t* title;
    const wchar_t* country;
    Strings fetched;
  } rows[] = {
      {L"CINDERFIELD", L"KR", {"/AS_service.ini"}},  // the second game: its server
      {L"STONEMARROW", L"JP", {"/TW1_service.ini"}},  // these countries: the second choice
      {L"STONEMARROW", L"TW", {"/TW1_service.ini"}},
      {L"STONEMARROW", L"GT", {"/TW1_service.ini"}},
      {L"STONEMARROW", L"NA", {"/TW1_service.ini"}},
      {L"STONEMARROW", L"RU", {"/TW1_service.ini"}},
      {L"STONEMARROW", L"KR", {}},  // any other country: nothing
      {L"STONEMARROW", L"SA", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::wstring(row.title) + L"/" + row.country);
    s.shell.config().setTitle(row.title);
    s.shell.config().setCountry(row.country);
    s.server.clearRequests();
    s.shell.game_option->applySelectedServer();
    EXPECT_EQ(s.RequestedPaths(), row.fetched);
  }
}

TEST(RootWindowServer, ServiceFilesForAServerAndByIndexAnswerWhetherFetched) {
  ServerShell s(L"NA");
  EXPECT_TRUE(s.window->DownloadServiceIniForServer("EU"));
  EXPECT_EQ(s.ServiceIni(), ServiceText("EU"));
  EXPECT_FALSE(s.window->DownloadServiceIniForServer("XX"));  // the server has none
  EXPECT_FALSE(s.window->DownloadServiceIniForServer("../EU"));
  EXPECT_EQ(s.ServiceIni(), ServiceText("EU"));
  EXPECT_TRUE(s.window->DownloadServiceIniByIndex(1));
  EXPECT_EQ(s.ServiceIni(), ServiceText("NEW"));
  EXPECT_TRUE(s.window->DownloadServiceIniByIndex(0));
  EXPECT_EQ(s.ServiceIni(), ServiceText("OLD"));
  EXPECT_FALSE(s.window->DownloadServiceIniByIndex(3));
  EXPECT_EQ(s.RequestedPaths(), (Strings{"/EU_service.ini", "/XX_service.ini", "/NEW_service.ini", "/OLD_service.ini"}));
  EXPECT_NE(s.Log().find("failed download(service.ini - type(XX))"), std::string::npos);
}

// ---- client language ---------------------------------------------------------------------------------------

TEST(RootWindowServer, ServiceLanguageFetchesTheResourceFileByTheCodeTable) {
  struct Row {
    const wchar_t* title;
    const wchar_t* country;
    int language_index;
    bool download;
    Strings fetched;
    const wchar_t* language;
  } rows[] = {
      {L"STONEMARROW", L"KR", 0, true, {"/KOR_Resource.ini"}, L"KR"},
      {L"STONEMARROW", L"KR", 1, true, {"/ENG_Resource.ini"}, L"EN"},
      {L"STONEMARROW", L"TW", 2, true, {"/CHI_Resource.ini"}, nullptr},  // index 2 is TW's resource type
      {L"STONEMARROW", L"TR", 5, true, {"/TUR_Resource.ini"}, L"TR"},
      {L"STONEMARROW", L"KR", 0, false, {}, L"KR"},                      // no download asked
      {L"STONEMARROW", L"NA", 1, true, {}, L"EN"},                       // NA never fetches
      {L"CINDERFIELD", L"KR", 0, true, {}, L"KR"},                       // nor the second game
      {L"STONEMARROW", L"KR", 10, true, {}, nullptr},                    // no resource type, no code
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.language_index) + (row.download ? " download" : ""));
    ServerShell s(row.country, row.title);
    s.shell.config().setLanguage(L"XX");
    s.window->SetServiceLanguage(row.language_index, row.download);
    EXPECT_EQ(s.RequestedPaths(), row.fetched);
    const std::wstring expected =
        row.language ? row.language : QZPatcherUtil::languageCodeForIndex(static_cast<unsigned>(row.language_index));
    EXPECT_EQ(s.shell.config().getLanguage(), expected);
    if (!row.fetched.empty()) {
      EXPECT_NE(qztest::readFile(s.cwd() / "Resource.ini").find("RES = _"), std::string::npos);
    }
  }
}

TEST(RootWindowServer, OptionLanguageGoesThroughTheResourceType) {
  ServerShell s(L"TR");
  s.window->ApplyOptionLanguage(14, true);  // Turkish
  EXPECT_EQ(s.RequestedPaths(), (Strings{"/TUR_Resource.ini"}));
  EXPECT_EQ(s.shell.config().getLanguage(), L"TR");
  s.server.clearRequests();
  s.window->ApplyOptionLanguage(2, false);
  EXPECT_TRUE(s.RequestedPaths().empty());
  EXPECT_EQ(s.shell.config().getLanguage(), L"EN");
}

// ---- region refresh --------------------------------------------------------------------------------------

TEST(RootWindowServer, NaServiceTypeFromTheTradeMarketAddress) {
  struct Row {
    const char* type;
    const char* url;
    const char* fetched;
  } rows[] = {
      {"LIVE", "https://na-market.example.com", "NA"},       // "https://na" loses its first 8
      {"LIVE", "https://eu-market.example.com", "EU"},
      {"LIVE", "https://Eu-market", "EU"},                   // upper-cased
      {"LIVE", "https://as-market.example.com", "NA"},       // neither NA nor EU: the fallback
      {"LIVE", "https://market.example.com", "NA"},          // no "-": the whole text, not a code
      {"LIVE", "NA", "NA"},                                  // the default: too short to cut
      {"LIVE", "eu", "EU"},                                  // short texts are not cut
      {"LIVE", "", "NA"},
      {"LIVE", "-eu-x", "NA"},                               // an empty first piece
      {"BETA_US", "https://x-eu-market", "EU"},              // test services: the second piece
      {"ALPHA", "https://x-na", "NA"},
      {"BETA", "https://eu-market", "NA"},                   // second piece "market"
      {"BETA", "https://eu", "NA"},                          // no second piece
      {"beta", "https://x-eu-market", "NA"},                 // "beta" is not "BETA": the first piece, "X"
  };
  for (const Row& row : rows) {
    EXPECT_EQ(client::NaServiceTypeOf(row.type, row.url), row.fetched) << row.type << " " << row.url;
  }
}

TEST(RootWindowServer, ServiceFileValuesWithTheirDefaults) {
  qztest::TempDir dir;
  struct Row {
    std::optional<std::string> file;
    bool loads;
    std::string type;
    std::string value;
  } rows[] = {
      {"[SERVICE]\nTYPE=LIVE\n[LIVE]\nviewTradeMarketUrl=https://eu-x\n", true, "LIVE", "https://eu-x"},
      {"[SERVICE]\nTYPE=LIVE\n", true, "LIVE", "NA"},      // no [LIVE] section
      {"[LIVE]\nviewTradeMarketUrl=https://eu-x\n", true, "NA", "NA"},  // no TYPE: [NA] is read
      {"", true, "NA", "NA"},
      {std::nullopt, false, "", ""},                    // no file
  };
  for (const Row& row : rows) {
    const fs::path file = dir / "service.ini";
    fs::remove(file);
    if (row.file) qztest::writeFile(file, *row.file);
    std::string type, value;
    EXPECT_EQ(client::ReadServiceTypeValue(file, "NA", "viewTradeMarketUrl", "NA", type, value), row.loads);
    EXPECT_EQ(type, row.type);
    EXPECT_EQ(value, row.value);
  }
}

TEST(RootWindowServer, NaRegionRefreshFetchesOncePerProcess) {
  ServerShell s(L"NA");
  qztest::writeFile(s.cwd() / "service.ini",
                    "[SERVICE]\nTYPE=LIVE\n[LIVE]\nviewTradeMarketUrl=https://eu-market.example.com\n");
  s.window->RefreshRegionServiceIni();
  EXPECT_EQ(s.RequestedPaths(), (Strings{"/EU_service.ini"}));
  EXPECT_EQ(s.ServiceIni(), ServiceText("EU"));
  s.server.clearRequests();
  s.window->RefreshRegionServiceIni();
  EXPECT_TRUE(s.RequestedPaths().empty());
}

TEST(RootWindowServer, NaRegionRefreshWithoutServiceFileFetchesNothingAndIsNotRetried) {
  ServerShell s(L"NA");
  s.window->RefreshRegionServiceIni();
  qztest::writeFile(s.cwd() / "service.ini", ServiceText("LIVE"));
  s.window->RefreshRegionServiceIni();
  EXPECT_TRUE(s.RequestedPaths().empty());
}

TEST(RootWindowServer, SecondGameRegionRefreshFetchesTheTrelRegionOncePerProcess) {
  ServerShell s(L"KR", L"CINDERFIELD");
  qztest::writeFile(s.cwd() / "service.ini", "[SERVICE]\nTYPE=LIVE\n[LIVE]\nTrelRegion=EU\n");
  s.window->RefreshRegionServiceIni();
  s.window->RefreshRegionServiceIni();
  EXPECT_EQ(s.RequestedPaths(), (Strings{"/EU_service.ini"}));
}

TEST(RootWindowServer, SecondGameRegionRefreshDefaultsToAs) {
  ServerShell s(L"NA", L"CINDERFIELD");
  qztest::writeFile(s.cwd() / "service.ini", "[SERVICE]\nTYPE=LIVE\n");
  s.window->RefreshRegionServiceIni();
  // The second-game branch fetches the default region; the NA branch then reads the new file.
  EXPECT_EQ(s.RequestedPaths(), (Strings{"/AS_service.ini", "/NA_service.ini"}));
}

TEST(RootWindowServer, NoRefreshForOtherTitlesAndCountries) {
  ServerShell s(L"KR");
  qztest::writeFile(s.cwd() / "service.ini", "[SERVICE]\nTYPE=LIVE\n[LIVE]\nTrelRegion=EU\n");
  s.window->RefreshRegionServiceIni();
  EXPECT_TRUE(s.RequestedPaths().empty());
}

// ---- the UI thread's downloads ----------------------------------------------------------------------------

// A patch download holds the shared downloader for a whole file; the window's service downloads use
// their own transfer: they neither wait for it nor outlast their own low-speed limit on a server
// that stalls, and the window's timer goes on ticking afterwards.
TEST(RootWindowServer, UiThreadDownloadsNeverWaitForThePatchDownload) {
  ServerShell s(L"NA");
  const GlobalCurlConfig saved = getGlobalCurlConfig();
  GlobalCurlConfig limits = saved;
  limits._lowSpeedLimitBytesPerSecond = 100;
  limits._lowSpeedTimeSeconds = 1;
  setGlobalCurlConfig(limits);

  // The patch thread's download: alive (above the low-speed limit) but far from done.
  s.server.setFile("/patch/big.QZP", std::string(40000, 'p'));
  qztest::HttpFault slow;
  slow.throttleBytesPerSecond = 4000;
  s.server.setFault("/patch/big.QZP", slow);
  qztest::HttpFault stall;
  stall.stallAfterBytes = 5;
  s.server.setFault("/STALL_service.ini", stall);
  s.server.setFile("/STALL_service.ini", ServiceText("STALL"));

  std::atomic<bool> patch_done{false};
  std::thread patch([&] {
    QZCurlFileDownloader::getInstance()->download(L"patch/", L"big.QZP", L"big.QZP", true);
    patch_done = true;
  });
  ASSERT_TRUE(s.server.waitForRequests(1, 5000));
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (!(fs::exists(s.cwd() / "big.QZP") && fs::file_size(s.cwd() / "big.QZP") > 0) && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  auto started = Clock::now();
  EXPECT_TRUE(s.window->DownloadServiceIniForServer("EU"));
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(2));
  EXPECT_EQ(s.ServiceIni(), ServiceText("EU"));

  started = Clock::now();
  EXPECT_FALSE(s.window->DownloadServiceIniForServer("STALL"));
  const auto stalled_for = Clock::now() - started;
  EXPECT_GE(stalled_for, std::chrono::milliseconds(900));
  EXPECT_LT(stalled_for, std::chrono::seconds(5));
  EXPECT_EQ(s.ServiceIni(), ServiceText("EU"));  // the old file stays
  EXPECT_FALSE(patch_done.load());              // the patch download is still running

  // The window's timer was never stopped and ticks on.
  EXPECT_EQ(s.shell.fake.ActiveTimerCount(), 1u);
  s.shell.fake.AdvanceClock(100);

  // The user's cancel ends the patch download at its next report (the tick clock is a test's).
  QZPatcherMessageQueue::getInstance().push(1, ePatcherMessage_Cancel);
  s.shell.clock.advance(1000);
  started = Clock::now();
  patch.join();
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(3));
  QZPatcherUtil::_g_patchHalted = 0;
  while (QZPatcherMessageQueue::getInstance().pop(1) != 0) {
  }
  setGlobalCurlConfig(saved);
}

}  // namespace
