// What qzpatch tells a user, started as a user starts it in a game folder: the cause of a failure
// on the line after its status text, problems with the folder or its "config.ini" before the run,
// and progress lines that never go backwards and end at 100.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tools/fixtures/GameContent.h"
#include "tests/support/LocalHttpServer.h"
#include "tools/fixtures/NginxServer.h"
#include "tools/fixtures/Ports.h"
#include "tools/fixtures/RunProgram.h"
#include "tools/fixtures/TempDir.h"

namespace {

namespace fs = std::filesystem;

const fs::path kDriver = fs::path(QZ_BINARY_DIR) / "bin" / "qzpatch";

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A game folder and a patch server for the driver, with the English texts appended to its
// "config.ini" as a user would.
class DriverOutputTest : public testing::Test {
 public:
  DriverOutputTest() {
    qztest::GameContentOptions options;
    options.firstVersion = 100;
    options.latestVersion = 101;
    options.oldestPatchable = 100;
    options.installVersion = 101;
    options.packCount = 2;
    model = qztest::GameContentModel(options);
    fs::create_directories(game);
    server.setDocumentRoot(www);
  }

  // The game installed at the latest version, its launcher versions equal to the server's.
  void installGame() {
    qztest::writeGameFolder(model, game, model.options().latestVersion);
    qztest::writeFile(game / "patcher_version", "1\n1");
  }

  void writeConfig(const std::string& patchUrl) {
    qztest::writeFile(game / "config.ini", "[CONFIG]\nLANGUAGE=EN\nCONNECT_TIMEOUT=2\nPATCH_URL=" + patchUrl + "\n\n" +
                                               qztest::readFile(fs::path(QZ_SOURCE_DIR) / "tools" / "ui-texts-en.ini"));
  }

  qztest::ProgramOutput run(const std::vector<std::string>& args = {"--yes"}) {
    std::vector<std::string> argv = {kDriver.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return qztest::runProgramCaptured(argv, game, {}, 60000);
  }

  std::string log() const {
    std::error_code ec;
    return fs::exists(game / "update.log", ec) ? qztest::readFile(game / "update.log") : std::string();
  }

  qztest::TempDir box;
  fs::path game = box / "game";
  fs::path www = box / "www";
  qztest::GameContentModel model;
  qztest::LocalHttpServer server;
  std::unique_ptr<qztest::NginxServer> nginx;
};

// Makes the game folder read-only for this process, also for root; false when the system does not
// let the test do that.
bool makeReadOnly(const fs::path& folder, bool on) {
  if (geteuid() != 0) {
    fs::permissions(folder, on ? fs::perms::owner_read | fs::perms::owner_exec : fs::perms::owner_all);
    return true;
  }
  return qztest::runProgram({"/usr/bin/chattr", on ? "+i" : "-i", folder.string()}) == 0;
}

struct CauseRow;
void PrintTo(const CauseRow& row, std::ostream* out);

struct CauseRow {
  const char* name;
  // Prepares the folder and the server; returns PATCH_URL (empty: the row wrote "config.ini").
  std::function<std::string(DriverOutputTest&)> arrange;
  int exitCode;
  const char* lastStatus;            // the last progress line ends with it (empty: no line)
  std::vector<std::string> errLines;  // the lines standard error must start with, in order
};

void PrintTo(const CauseRow& row, std::ostream* out) { *out << row.name; }

class DriverCauseTest : public DriverOutputTest, public testing::WithParamInterface<CauseRow> {
 public:
  std::string base() const { return server.baseUrl(); }
};

std::vector<CauseRow> causeRows() {
  static const std::string refused = "http://127.0.0.1:" + std::to_string(qztest::unusedLoopbackPort());
  return {
      {"ServerDown",
       [](DriverOutputTest&) { return refused + "/"; },
       1, "The launcher could not be updated",
       {"qzpatch: cause: " + refused + "/patcher_version: Failed to connect to 127.0.0.1 port ",
        "qzpatch: the run failed; the patch log is update.log"}},
      {"NotFound",
       [](DriverOutputTest& t) { return t.server.baseUrl() + "/"; },  // nothing is served
       1, "The launcher could not be updated",
       {"qzpatch: cause: ", "qzpatch: the run failed; the patch log is update.log"}},
      {"DnsFailure",
       [](DriverOutputTest&) { return std::string("http://nosuch.invalid/"); },
       1, "The launcher could not be updated",
       {"qzpatch: cause: http://nosuch.invalid/patcher_version: ", "qzpatch: the run failed"}},
      {"HttpsToAPlainHttpPort",
       [](DriverOutputTest& t) {
         // A real web server answers the TLS greeting at once (the test server would wait for a
         // request line).
         fs::create_directories(t.www);
         t.nginx = std::make_unique<qztest::NginxServer>(t.www);
         if (!t.nginx->running()) return std::string("skip: ") + t.nginx->error();
         return "https://127.0.0.1:" + std::to_string(t.nginx->port()) + "/";
       },
       1, "The launcher could not be updated",
       {"qzpatch: cause: https://127.0.0.1:", "qzpatch: the run failed"}},
      {"NoTrailingSlash",
       [](DriverOutputTest& t) {
         qztest::writeServerTree(t.model, t.www / "game", false);
         return t.server.baseUrl() + "/game";
       },
       0, "Patch complete", {}},
      {"ReadOnlyFolder",
       [](DriverOutputTest& t) {
         qztest::writeServerTree(t.model, t.www, false);
         return t.server.baseUrl() + "/";
       },
       1, "The launcher could not be updated",
       {"qzpatch: cannot write update.log in ", "qzpatch: cause: cannot write patcher_version_tmp: ",
        "qzpatch: the run failed"}},
      {"Utf16ConfigIni",
       [](DriverOutputTest& t) {
         const std::string text = "[CONFIG]\nPATCH_URL=" + t.server.baseUrl() + "/\n";
         std::string utf16 = "\xFF\xFE";
         for (char c : text) utf16 += std::string{c, '\0'};
         qztest::writeFile(t.game / "config.ini", utf16);
         return std::string();
       },
       1, "", {"qzpatch: "}},
      {"ConfigIniIsAFolder",
       [](DriverOutputTest& t) {
         fs::create_directories(t.game / "config.ini");
         return std::string();
       },
       1, "", {"qzpatch: "}},
  };
}

TEST_P(DriverCauseTest, TheStatusTextIsFollowedByItsCause) {
  const CauseRow& row = GetParam();
  installGame();
  const std::string patchUrl = row.arrange(*this);
  if (patchUrl.rfind("skip: ", 0) == 0) GTEST_SKIP() << patchUrl;
  if (!patchUrl.empty()) writeConfig(patchUrl);
  const bool readOnly = std::string(row.name) == "ReadOnlyFolder";
  if (readOnly && !makeReadOnly(game, true)) GTEST_SKIP() << "cannot make a read-only folder here";
  const auto result = run();
  if (readOnly) makeReadOnly(game, false);

  EXPECT_EQ(result.exitCode, row.exitCode) << result.out << result.err;
  const auto out = lines(result.out);
  if (*row.lastStatus) {
    ASSERT_FALSE(out.empty()) << result.err;
    const std::string& last = out.back();
    EXPECT_EQ(last.substr(last.size() - std::min(last.size(), std::strlen(row.lastStatus))), row.lastStatus) << last;
  } else {
    EXPECT_TRUE(out.empty()) << result.out;
  }
  const auto err = lines(result.err);
  ASSERT_EQ(err.size(), row.errLines.size()) << result.err;
  for (size_t i = 0; i < err.size(); ++i) EXPECT_EQ(err[i].rfind(row.errLines[i], 0), 0u) << err[i];
  EXPECT_EQ(result.err.find("cause: \n"), std::string::npos);

  // The rows' particular words.
  const std::string name = row.name;
  if (name == "NotFound") {
    EXPECT_NE(result.err.find(base() + "/patcher_version: HTTP status 404"), std::string::npos);
  }
  // Without a name server the resolver times out instead; either way the cause says so.
  if (name == "DnsFailure") {
    EXPECT_TRUE(result.err.find("resolve host: nosuch.invalid") != std::string::npos ||
                result.err.find("Resolving timed out") != std::string::npos)
        << result.err;
  }
  if (name == "HttpsToAPlainHttpPort") {
    EXPECT_NE(result.err.find("/patcher_version: SSL connect error"), std::string::npos) << result.err;
  }
  if (name == "NoTrailingSlash") {
    EXPECT_NE(log().find("PATCH_URL has no trailing \"/\": using " + base() + "/game/"), std::string::npos) << log();
    for (const auto& request : server.requests()) EXPECT_EQ(request.path.rfind("/game/", 0), 0u) << request.path;
  }
  if (name == "ReadOnlyFolder") {
    EXPECT_EQ(result.err.find("update.log;"), std::string::npos) << "no log to point at";
    EXPECT_FALSE(fs::exists(game / "update.log"));
  }
  if (name == "Utf16ConfigIni") {
    EXPECT_NE(result.err.find("config.ini is UTF-16 text: save it as UTF-8"), std::string::npos) << result.err;
    EXPECT_EQ(server.requestCount(), 0u);
  }
  if (name == "ConfigIniIsAFolder") {
    EXPECT_NE(result.err.find("config.ini is a folder"), std::string::npos) << result.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, DriverCauseTest, testing::ValuesIn(causeRows()),
                         [](const testing::TestParamInfo<CauseRow>& info) { return std::string(info.param.name); });

// A whole run, off a terminal: one line per step, the overall percentage never goes backwards, the
// last line is the final status at 100, a file is named only while it is worked on, and a
// throttled download shows a real speed and the time left.
TEST_F(DriverOutputTest, ProgressLinesOfARunNeverGoBackwardsAndEndAt100) {
  qztest::GameContentOptions options = model.options();
  options.latestVersion = 102;
  options.packBodySize = 300 * 1024;
  model = qztest::GameContentModel(options);
  qztest::writeServerTree(model, www, true);
  qztest::writeFile(game / "patcher_version", "1\n1");
  writeConfig(server.baseUrl() + "/");
  qztest::HttpFault slow;
  slow.throttleBytesPerSecond = 256 * 1024;
  server.setFault("/client/build101/Qzz/QZD00001.QZZ", slow);

  const auto result = run({"--yes", "--verify"});
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  const auto out = lines(result.out);
  ASSERT_GE(out.size(), 10u) << result.out;
  const std::regex shape(R"(^\[ *(\d+)%\] (.*)$)");
  int previous = 0;
  for (const auto& line : out) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, shape)) << line;
    const int percent = std::stoi(match[1]);
    EXPECT_GE(percent, previous) << line << "\n" << result.out;
    EXPECT_LE(percent, 100);
    previous = percent;
  }
  EXPECT_EQ(out.back(), "[100%] Patch complete");
  EXPECT_EQ(std::count(out.begin(), out.end(), out.back()), 1) << "the final status is shown once";
  for (size_t i = 0; i + 1 < out.size(); ++i) EXPECT_EQ(out[i].find("[100%]"), std::string::npos) << out[i];

  // The second pack's line comes after the throttled first one: a real speed, never above the
  // throttle's (how far below it depends on the machine's load), and a time left.
  const auto second = std::find_if(out.begin(), out.end(),
                                   [](const std::string& l) { return l.find("file 2/2 Qzz/QZD00002.QZZ") != std::string::npos; });
  ASSERT_NE(second, out.end()) << result.out;
  std::smatch speed;
  ASSERT_TRUE(std::regex_search(*second, speed, std::regex(R"(\| ([0-9.]+) KiB/s)"))) << *second;
  EXPECT_GT(std::stod(speed[1]), 0.0) << *second;
  EXPECT_LT(std::stod(speed[1]), 512.0) << *second;
  EXPECT_NE(second->find(" left"), std::string::npos) << *second;
  EXPECT_NE(second->find("300.0 KiB / 600.0 KiB"), std::string::npos) << *second;
  // The final line names no file: the last one is done.
  EXPECT_EQ(out.back().find("file "), std::string::npos);
}

}  // namespace
