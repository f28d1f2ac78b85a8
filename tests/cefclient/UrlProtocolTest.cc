// The launcher's URL protocol registered the XDG way, with HOME and the XDG folders in a temporary
// folder: the name by region and service, the first start, the unchanged second start, a moved
// installation, a second service beside the live one, a user's mimeapps.list kept, what the
// desktop's own tools (xdg-mime, gio) make of the registration, and names or folders that fail.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "Platform/UrlProtocolStore.h"
#include "QZLauncherCEF/cefclient/browser/url_protocol.h"
#include "QZLauncherCEF/environment/PatchLog.h"
#include "tests/support/ScopedLauncherConfig.h"
#include "tools/fixtures/TempDir.h"
#include "tests/support/UrlHandlerProbe.h"

namespace fs = std::filesystem;

namespace {

constexpr char kLauncher[] = "StonemarrowLauncher.exe";

// Settings, log and XDG folders of one test (each test runs in its own process).
struct ProtocolSandbox {
  explicit ProtocolSandbox(const std::string& country = "NA", const std::string& service = "LIVE")
      : config(std::make_unique<qztest::ScopedLauncherConfig>(dir / "settings", Settings(country, service))) {
    setenv("HOME", (dir / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    // The desktop's tools look at the system folders too: keep them out.
    setenv("XDG_DATA_DIRS", (dir / "none").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (dir / "none").c_str(), 1);
    unsetenv("XDG_CURRENT_DESKTOP");
    setLogFilePath((dir / "update.log").wstring().c_str());
  }
  ~ProtocolSandbox() { setLogFilePath(nullptr); }

  static std::string Settings(const std::string& country, const std::string& service) {
    return "[CONFIG]\nTITLE=STONEMARROW\nCOUNTRY=" + country + "\nSERVICE=" + service + "\n";
  }
  void UseSettings(const std::string& country, const std::string& service) {
    config.reset();
    config = std::make_unique<qztest::ScopedLauncherConfig>(dir / "settings", Settings(country, service));
  }
  // An installation folder whose companion launcher records what it is started with.
  fs::path Installation(const std::string& name) {
    const fs::path folder = dir / name;
    fs::create_directories(folder);
    qztest::writeArgumentRecorder(folder / kLauncher, Record());
    return folder;
  }
  fs::path Record() const { return dir / "record.txt"; }
  fs::path Entry(const std::string& protocol) const {
    return dir / "data/applications" / (protocol + ".desktop");
  }
  fs::path List() const { return dir / "config/mimeapps.list"; }
  std::string Log() const {
    std::error_code ec;
    return fs::exists(dir / "update.log", ec) ? qztest::readFile(dir / "update.log") : std::string();
  }

  qztest::TempDir dir;
  std::unique_ptr<qztest::ScopedLauncherConfig> config;
};

std::string Command(const fs::path& folder) { return (folder / kLauncher).string() + " %u"; }

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(UrlProtocol, NameFollowsRegionAndService) {
  const struct {
    const char* country;
    const char* service;
    const char* name;
  } rows[] = {
      {"NA", "LIVE", "lumenforge-smw-NA"},       {"ID", "LIVE", "lumenforge-smw-SEA"},
      {"NA", "ALPHA", "lumenforge-smw-NA-ALPHA"}, {"ID", "ALPHA", "lumenforge-smw-SEA-ALPHA"},
      {"KR", "live", "lumenforge-smw-KR-live"},  // exact comparison with "LIVE"
  };
  ProtocolSandbox sandbox;
  for (const auto& row : rows) {
    sandbox.UseSettings(row.country, row.service);
    EXPECT_EQ(client::UrlProtocolName(), row.name);
  }
}

// First start: the entry, its scheme types and the default handler, and "Create ..."; the same
// start again: nothing written, nothing logged; a moved installation: the command rewritten and
// both commands logged, the rest of the entry kept.
TEST(UrlProtocol, CreatedOnceKeptAndRewrittenWhenTheInstallationMoves) {
  ProtocolSandbox sandbox;
  const fs::path first = sandbox.Installation("first");
  client::registerUrlProtocol(first);
  const fs::path entry = sandbox.Entry("lumenforge-smw-NA");
  EXPECT_EQ(qztest::readFile(entry),
            "[Desktop Entry]\nType=Application\nName=lumenforge-smw-NA\nNoDisplay=true\n"
            "MimeType=x-scheme-handler/lumenforge-smw-NA;x-scheme-handler/lumenforge-smw-na;\n"
            "Exec=" + Command(first) + "\n");
  EXPECT_EQ(qztest::readFile(sandbox.List()),
            "[Default Applications]\n"
            "x-scheme-handler/lumenforge-smw-NA=lumenforge-smw-NA.desktop\n"
            "x-scheme-handler/lumenforge-smw-na=lumenforge-smw-NA.desktop\n");
  EXPECT_TRUE(Has(sandbox.Log(), "Create Custom Registry [ new: " + Command(first) + " ]"));

  struct stat before_entry {}, before_list {}, after_entry {}, after_list {};
  ASSERT_EQ(::stat(entry.c_str(), &before_entry), 0);
  ASSERT_EQ(::stat(sandbox.List().c_str(), &before_list), 0);
  const std::string log = sandbox.Log();
  client::registerUrlProtocol(first);
  ASSERT_EQ(::stat(entry.c_str(), &after_entry), 0);
  ASSERT_EQ(::stat(sandbox.List().c_str(), &after_list), 0);
  EXPECT_EQ(after_entry.st_ino, before_entry.st_ino);  // an atomic write would make a new file
  EXPECT_EQ(after_list.st_ino, before_list.st_ino);
  EXPECT_EQ(sandbox.Log(), log);

  const fs::path moved = sandbox.Installation("moved");
  client::registerUrlProtocol(moved);
  const std::string rewritten = qztest::readFile(entry);
  EXPECT_TRUE(Has(rewritten, "\nExec=" + Command(moved) + "\n"));
  EXPECT_TRUE(Has(rewritten, "MimeType=x-scheme-handler/lumenforge-smw-NA;"));
  EXPECT_FALSE(Has(rewritten, Command(first)));
  EXPECT_TRUE(Has(sandbox.Log(), "Rewrite Custom Registry [ old: " + Command(first) + " , new: " +
                                     Command(moved) + " ]"));
  EXPECT_FALSE(Has(sandbox.Log().substr(log.size()), "Create Custom Registry"));
}

TEST(UrlProtocol, SecondServiceAddsItsOwnEntryBesideTheLiveOne) {
  ProtocolSandbox sandbox;
  const fs::path installation = sandbox.Installation("game");
  client::registerUrlProtocol(installation);
  const std::string live = qztest::readFile(sandbox.Entry("lumenforge-smw-NA"));

  sandbox.UseSettings("NA", "ALPHA");
  client::registerUrlProtocol(installation);
  EXPECT_EQ(qztest::readFile(sandbox.Entry("lumenforge-smw-NA")), live);
  EXPECT_TRUE(Has(qztest::readFile(sandbox.Entry("lumenforge-smw-NA-ALPHA")), "Exec=" + Command(installation)));
  const std::string list = qztest::readFile(sandbox.List());
  EXPECT_TRUE(Has(list, "x-scheme-handler/lumenforge-smw-NA=lumenforge-smw-NA.desktop\n"));
  EXPECT_TRUE(Has(list, "x-scheme-handler/lumenforge-smw-NA-ALPHA=lumenforge-smw-NA-ALPHA.desktop\n"));

  sandbox.UseSettings("ID", "LIVE");
  client::registerUrlProtocol(installation);
  EXPECT_TRUE(fs::exists(sandbox.Entry("lumenforge-smw-SEA")));
}

// A user's mimeapps.list keeps every other line: comments, other groups, other defaults; a
// stale default of our scheme is replaced in place.
TEST(UrlProtocol, ExistingMimeAppsListKeepsItsOtherLines) {
  ProtocolSandbox sandbox;
  const std::string before =
      "# my associations\n"
      "[Added Associations]\n"
      "x-scheme-handler/lumenforge-smw-NA=other.desktop;\n"
      "\n"
      "[Default Applications]\n"
      "text/html=firefox-esr.desktop\n"
      "x-scheme-handler/lumenforge-smw-NA = old-launcher.desktop\n"
      "x-scheme-handler/mailto=thunderbird.desktop\n"
      "\n"
      "[Removed Associations]\r\n"
      "image/png=gimp.desktop\r\n";
  qztest::writeFile(sandbox.List(), before);
  client::registerUrlProtocol(sandbox.Installation("game"));
  EXPECT_EQ(qztest::readFile(sandbox.List()),
            "# my associations\n"
            "[Added Associations]\n"
            "x-scheme-handler/lumenforge-smw-NA=other.desktop;\n"
            "\n"
            "[Default Applications]\n"
            "text/html=firefox-esr.desktop\n"
            "x-scheme-handler/lumenforge-smw-NA=lumenforge-smw-NA.desktop\n"
            "x-scheme-handler/mailto=thunderbird.desktop\n"
            "x-scheme-handler/lumenforge-smw-na=lumenforge-smw-NA.desktop\n"
            "\n"
            "[Removed Associations]\r\n"
            "image/png=gimp.desktop\r\n");
}

// The desktop's tools: xdg-mime names our entry as the scheme's default, and a link opened through
// the desktop (gio, which looks the scheme up in lower case) starts the companion launcher of an
// installation in a folder with blanks and shell characters with the link as its one argument.
TEST(UrlProtocol, DesktopToolsFindTheEntryAndOpenLinksWithIt) {
  ProtocolSandbox sandbox;
  const fs::path installation = sandbox.Installation("Stone Marrow $(touch pwned); \"x\"");
  client::registerUrlProtocol(installation);

  for (const char* type : {"x-scheme-handler/lumenforge-smw-NA", "x-scheme-handler/lumenforge-smw-na"}) {
    std::string output;
    EXPECT_EQ(qztest::runProgramWithOutput({"/usr/bin/xdg-mime", "query", "default", type}, output), 0) << output;
    EXPECT_EQ(output, "lumenforge-smw-NA.desktop\n") << type;
  }

  const std::string url = "lumenforge-smw-NA://login?token=a b&next=\"x\";$(touch pwned) --FORCE_HTTP";
  std::string output;
  ASSERT_EQ(qztest::runProgramWithOutput({"/usr/bin/gio", "open", url}, output), 0) << output;
  EXPECT_EQ(qztest::waitForRecord(sandbox.Record()), qztest::argumentRecord({url}));
  EXPECT_FALSE(fs::exists(installation / "pwned"));
  EXPECT_FALSE(fs::exists(sandbox.dir / "pwned"));
}

// A COUNTRY or SERVICE that makes no scheme name registers nothing; a store that cannot be written
// still logs the attempt, then why it failed.
TEST(UrlProtocol, BadNamesAndUnwritableFoldersFailWithALogLine) {
  {
    ProtocolSandbox sandbox("NA", "../../../evil");
    client::registerUrlProtocol(sandbox.Installation("game"));
    EXPECT_FALSE(fs::exists(sandbox.dir / "data"));
    EXPECT_FALSE(fs::exists(sandbox.List()));
    EXPECT_TRUE(Has(sandbox.Log(), "URL protocol not registered"));
    EXPECT_FALSE(Has(sandbox.Log(), "Custom Registry"));
  }
  {
    ProtocolSandbox sandbox;
    client::registerUrlProtocol(fs::path("relative/folder"));
    EXPECT_FALSE(fs::exists(sandbox.dir / "data"));
    EXPECT_TRUE(Has(sandbox.Log(), "URL protocol not registered"));
  }
  {
    ProtocolSandbox sandbox;
    qztest::writeFile(sandbox.dir / "data", "not a folder");
    const fs::path installation = sandbox.Installation("game");
    client::registerUrlProtocol(installation);
    EXPECT_FALSE(fs::exists(sandbox.List()));
    const std::string log = sandbox.Log();
    EXPECT_TRUE(Has(log, "Create Custom Registry [ new: " + Command(installation) + " ]"));
    EXPECT_TRUE(Has(log, "URL protocol lumenforge-smw-NA: cannot create")) << log;
  }
}

}  // namespace
