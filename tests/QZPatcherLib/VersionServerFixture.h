// A game folder made current, launcher settings whose PATCH_URL points at a local patch server
// (with UI text 46 in English), and a record of the patch engine's log lines, failure statuses and
// queued messages, for the tests of the version files and the launcher self-update.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/TextCodec.h"
#include "QZLauncherCEF/environment/GlobalCurlConfig.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "QZLauncherCEF/environment/Telemetry.h"
#include "QZPatcherLib/QZPatchRunState.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"
#include "QZPatcherLib/QZPatcherUtilFilesReport.h"
#include "tests/QZPatcherLib/DownloaderTestFixture.h"
#include "tests/support/PlatformFakes.h"
#include "tests/support/LocalHttpServer.h"
#include "tools/fixtures/TempDir.h"

namespace versiontest {

constexpr char kCsviFailedText[] = "Client version info could not be built";

struct LogLine {
  int level;
  std::wstring text;
};
struct Status {
  int id;
  std::string condition;
  std::wstring context;
};

class VersionServerFixture : public dltest::DownloaderFixture {
 protected:
  void SetUp() override {
    drainChannel(0);
    drainChannel(1);
    DownloaderFixture::SetUp();
    _previousLog = QZPatcherUtil::setFileLogFunction([this](int level, const std::wstring& text) {
      std::lock_guard<std::mutex> lock(_mutex);
      _lines.push_back({level, text});
    });
    _previousStatus = QZPatcherUtil::setFileStatusFunction(
        [this](int id, const std::string& condition, const std::wstring& context) {
          std::lock_guard<std::mutex> lock(_mutex);
          _statuses.push_back({id, condition, context});
        });
  }

  std::string configText() const override {
    return "[CONFIG]\nTITLE=STONEMARROW\nLANGUAGE=EN\nPATCH_URL=" + server.baseUrl() + "/\n[EN]\n46=" +
           kCsviFailedText + "\n";
  }

  void TearDown() override {
    QZPatcherUtil::setFileLogFunction(_previousLog);
    QZPatcherUtil::setFileStatusFunction(_previousStatus);
    drainChannel(0);
    drainChannel(1);
    DownloaderFixture::TearDown();
    QZPatcherUtil::_g_patchHalted = 0;
  }

  void write(const std::string& name, const std::string& bytes) const { qztest::writeFile(game(name), bytes); }
  std::string read(const std::string& name) const { return qztest::readFile(game(name)); }

  // Ids of a channel, oldest first, with the state record as of the last pop.
  static std::vector<int> drainChannel(int channel, QZPatcherMessage* last = nullptr) {
    std::vector<int> ids;
    QZPatcherMessage state;
    while (int id = QZPatcherMessageQueue::getInstance().pop(channel, &state)) ids.push_back(id);
    if (last) *last = state;
    return ids;
  }

  std::vector<LogLine> lines() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _lines;
  }
  std::vector<Status> statuses() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _statuses;
  }
  // Whether a line of the level is exactly the text.
  bool logged(int level, const std::wstring& text) const {
    for (const LogLine& line : lines())
      if (line.level == level && line.text == text) return true;
    return false;
  }
  std::string dump() const {
    std::string out;
    for (const LogLine& line : lines()) out += std::to_string(line.level) + " " + platform::wideToUtf8(line.text) + "\n";
    return out;
  }

 private:
  mutable std::mutex _mutex;
  std::vector<LogLine> _lines;
  std::vector<Status> _statuses;
  QZPatcherUtil::FileLogFunction _previousLog;
  QZPatcherUtil::FileStatusFunction _previousStatus;
};

}  // namespace versiontest
