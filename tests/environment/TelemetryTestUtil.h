// Helpers shared by the telemetry tests: a fixture with settings and a log file in a sandbox, the
// telemetry and HTTP state reset around each test, and a parser that keeps a record's key order.
#pragma once

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/TextCodec.h"
#include "QZLauncherCEF/environment/GlobalCurlConfig.h"
#include "QZLauncherCEF/environment/PatchLog.h"
#include "QZLauncherCEF/environment/Telemetry.h"
#include "tests/environment/EnvironmentTestUtil.h"

namespace envtest {

// The deployment's salt, used here as test data for the known signature.
inline const std::string kTestSalt = "5B0E93C7A2D1486FB07C2E9D41A3F856";

class TelemetryTest : public testing::Test {
 protected:
  void SetUp() override {
    resetTelemetryForTest();
    resetGlobalCurlStateForTest();
    setLogFilePath(logPath().wstring().c_str());
  }

  void TearDown() override {
    resetTelemetryForTest();
    LauncherConfig::setInstanceForTest(nullptr);
    setLogFilePath(nullptr);
    resetGlobalCurlStateForTest();
  }

  // Installs settings: region values, the salt (unless withSalt is false) and extra CONFIG lines.
  void installSettings(const std::string& extraLines = "", bool withSalt = true) {
    std::string ini = "[CONFIG]\nTITLE=STONEMARROW\nCOUNTRY=NA\nLANGUAGE=EN\nSERVICE=LIVE\nTLS_VERIFY=0\n";
    if (withSalt) ini += "TELEMETRY_SALT=" + kTestSalt + "\n";
    ini += extraLines;
    qztest::writeFile(box.exe / "config.ini", ini);
    LauncherConfig::setInstanceForTest(nullptr);
    config = box.make();
    LauncherConfig::setInstanceForTest(config.get());
    initGlobalCurlConfig(L"TEST");  // reads TLS_VERIFY=0 for the loopback collector
  }

  std::filesystem::path logPath() const { return box.cwd / "update.log"; }
  std::string log() const {
    std::error_code ec;
    return std::filesystem::exists(logPath(), ec) ? qztest::readFile(logPath()) : std::string();
  }
  static size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
  }

  Sandbox box;
  std::unique_ptr<LauncherConfig> config;
};

// A record's keys in order, its string values, and its "StatusID".
struct ParsedRecord {
  bool valid = false;
  std::vector<std::string> keys;
  std::map<std::string, std::string> values;
  int statusId = -1;

  std::string operator[](const std::string& key) const {
    const auto it = values.find(key);
    return it == values.end() ? std::string("<missing>") : it->second;
  }
};

inline ParsedRecord parseRecord(const std::string& utf8) {
  ParsedRecord out;
  rapidjson::Document doc;
  doc.Parse(utf8.c_str(), utf8.size());
  if (doc.HasParseError() || !doc.IsObject()) return out;
  out.valid = true;
  for (auto it = doc.MemberBegin(); it != doc.MemberEnd(); ++it) {
    const std::string key(it->name.GetString(), it->name.GetStringLength());
    out.keys.push_back(key);
    if (it->value.IsString()) out.values[key] = std::string(it->value.GetString(), it->value.GetStringLength());
    if (key == "StatusID" && it->value.IsInt()) out.statusId = it->value.GetInt();
  }
  return out;
}

inline ParsedRecord parseRecord(const std::wstring& body) { return parseRecord(platform::wideToUtf8(body)); }

// The keys of every record, in order (without "Special").
inline const std::vector<std::string> kBasicKeys = {
    "trelproduct", "trelbranch", "trelsign", "Status", "StatusID", "PreStatusID", "CPUID", "Time",
    "OS",          "Language",   "Country",  "Title",  "Service",  "IsFamily "};

}  // namespace envtest
