#include <gtest/gtest.h>

#include <map>

#include "QZLauncherCEF/environment/GlobalCurlConfig.h"
#include "QZLauncherCEF/environment/PatchLog.h"
#include "tests/environment/EnvironmentTestUtil.h"

namespace {

using qztest::readFile;
using qztest::writeFile;

std::map<CURLoption, long> asMap(const std::vector<CurlOptionSetting>& options) {
  std::map<CURLoption, long> out;
  for (const auto& o : options) out[o.option] = o.value;
  return out;
}

class GlobalCurlConfigTest : public testing::Test {
 protected:
  void SetUp() override { resetGlobalCurlStateForTest(); }
  void TearDown() override {
    LauncherConfig::setInstanceForTest(nullptr);
    setLogFilePath(nullptr);
    resetGlobalCurlStateForTest();
  }

  // Settings with the given config.ini text installed as the process's.
  void installSettings(const std::string& ini) {
    writeFile(box.exe / "config.ini", ini);
    config = box.make();
    LauncherConfig::setInstanceForTest(config.get());
  }

  envtest::Sandbox box;
  std::unique_ptr<LauncherConfig> config;
};

// Option values a case expects; kNotSet: the option is not set at all.
constexpr long kNotSet = -1;

// At program start the transfers verify TLS and use HTTP/1.1; the launcher's init switches to HTTP/2,
// keeps the verification on and logs every field.
TEST_F(GlobalCurlConfigTest, VerifiesTlsAtProgramStartAndAfterInit) {
  struct Case {
    const char* when;
    bool init;  // after initGlobalCurlConfig
    long httpVersion;
    std::map<CURLoption, long> options;
  } cases[] = {
      {"program start", false, CURL_HTTP_VERSION_1_1,
       {{CURLOPT_SSL_VERIFYPEER, 1}, {CURLOPT_SSL_VERIFYHOST, 2}, {CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1},
        {CURLOPT_FOLLOWLOCATION, 1}, {CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1}, {CURLOPT_DNS_CACHE_TIMEOUT, 300},
        {CURLOPT_VERBOSE, kNotSet}}},
      {"after init", true, CURL_HTTP_VERSION_2TLS,
       {{CURLOPT_SSL_VERIFYPEER, 1}, {CURLOPT_SSL_VERIFYHOST, 2}, {CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    if (c.init) {
      installSettings("[CONFIG]\nTITLE=STONEMARROW\n");
      setLogFilePath((box.cwd / "update.log").wstring().c_str());
      initGlobalCurlConfig(L"CEF CLIENT");
    }
    const GlobalCurlConfig config = getGlobalCurlConfig();
    EXPECT_TRUE(config._enabledSSLVerify);
    EXPECT_EQ(config._httpVersion, c.httpVersion);
    const auto options = asMap(buildCurlOptions(config, false));
    for (const auto& [option, value] : c.options) {
      if (value == kNotSet) {
        EXPECT_EQ(options.count(option), 0u) << option;
      } else {
        EXPECT_EQ(options.at(option), value) << option;
      }
    }
  }

  const std::string log = readFile(box.cwd / "update.log");
  EXPECT_NE(log.find("OS VERSION(CEF CLIENT):"), std::string::npos);
  const char* fields[] = {"_enabledSSLVerify:1", "_enabledFollowLocation:1", "_enabledALPN:1", "_enabledNPN:1",
                          "_sslVersion:1", "_httpVersion:4", "_dnsCacheTimeoutSeconds:300",
                          "_connectTimeoutSeconds:30", "_lowSpeedLimitBytesPerSecond:1024", "_lowSpeedTimeSeconds:60"};
  size_t at = 0;
  for (const char* field : fields) {
    const auto found = log.find(std::string("[GlobalCurlConfig] ") + field, at);
    ASSERT_NE(found, std::string::npos) << field;
    at = found;
  }
}

TEST_F(GlobalCurlConfigTest, ConfigKeyTurnsVerificationOffForLocalTests) {
  struct Case {
    const char* value;
    bool verify;
  } cases[] = {{"0", false}, {"false", false}, {"OFF", false}, {"no", false}, {"1", true}, {"yes", true}, {"", true}};
  for (const auto& c : cases) {
    installSettings(std::string("[CONFIG]\nTLS_VERIFY=") + c.value + "\n");
    initGlobalCurlConfig(L"TEST");
    EXPECT_EQ(getGlobalCurlConfig()._enabledSSLVerify, c.verify) << c.value;
    const auto options = asMap(buildCurlOptions(getGlobalCurlConfig(), false));
    EXPECT_EQ(options.at(CURLOPT_SSL_VERIFYPEER), c.verify ? 1 : 0) << c.value;
    EXPECT_EQ(options.at(CURLOPT_SSL_VERIFYHOST), c.verify ? 2 : 0) << c.value;
  }
}

TEST_F(GlobalCurlConfigTest, ConfigKeysSetTheTransferTimeLimits) {
  struct Case {
    const char* lines;
    long connect, lowSpeed, lowSpeedTime;
  } cases[] = {
      {"", 30, 1024, 60},
      {"CONNECT_TIMEOUT=5\nLOW_SPEED_LIMIT=100\nLOW_SPEED_TIME=2\n", 5, 100, 2},
      // Unusable values keep the defaults: no limit can be switched off by accident.
      {"CONNECT_TIMEOUT=0\nLOW_SPEED_LIMIT=-1\nLOW_SPEED_TIME=1s\n", 30, 1024, 60},
      {"CONNECT_TIMEOUT=99999999999\nLOW_SPEED_LIMIT=\nLOW_SPEED_TIME= \n", 30, 1024, 60},
  };
  for (const auto& c : cases) {
    installSettings(std::string("[CONFIG]\n") + c.lines);
    initGlobalCurlConfig(L"TEST");
    const auto options = asMap(buildTransferLimitOptions(getGlobalCurlConfig()));
    EXPECT_EQ(options.at(CURLOPT_CONNECTTIMEOUT), c.connect) << c.lines;
    EXPECT_EQ(options.at(CURLOPT_LOW_SPEED_LIMIT), c.lowSpeed) << c.lines;
    EXPECT_EQ(options.at(CURLOPT_LOW_SPEED_TIME), c.lowSpeedTime) << c.lines;
    EXPECT_EQ(options.at(CURLOPT_MAXREDIRS), kMaxTransferRedirects);
  }
  for (const auto& setting : buildTransferLimitOptions(GlobalCurlConfig{})) {
    if (setting.option == CURLOPT_PROTOCOLS_STR || setting.option == CURLOPT_REDIR_PROTOCOLS_STR) {
      EXPECT_STREQ(setting.text, "http,https");
    }
  }
  CURL* handle = curl_easy_init();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(applyCurlTransferLimits(handle), CURLE_OK);
  EXPECT_EQ(applyCurlTransferLimits(nullptr), 0);
  curl_easy_cleanup(handle);
}

TEST_F(GlobalCurlConfigTest, OptionOrderAndTraceMode) {
  GlobalCurlConfig config;
  config._enabledFollowLocation = false;
  const auto plain = buildCurlOptions(config, false);
  EXPECT_EQ(asMap(plain).count(CURLOPT_FOLLOWLOCATION), 0u);
  EXPECT_EQ(plain.back().option, CURLOPT_DNS_CACHE_TIMEOUT) << "the result is that of the DNS option";

  const auto traced = buildCurlOptions(GlobalCurlConfig{}, true);
  ASSERT_GE(traced.size(), 3u);
  EXPECT_EQ(traced[0].option, CURLOPT_FOLLOWLOCATION);
  EXPECT_EQ(traced[1].option, CURLOPT_VERBOSE);
  EXPECT_EQ(traced[2].option, CURLOPT_DEBUGFUNCTION);
  EXPECT_EQ(traced[2].function, reinterpret_cast<void*>(&curlTraceCallback));
}

TEST_F(GlobalCurlConfigTest, ApplyToARealHandle) {
  EXPECT_EQ(applyGlobalCurlConfig(nullptr), 0);
  CURL* handle = curl_easy_init();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(applyGlobalCurlConfig(handle), CURLE_OK);
  enableCurlTraceMode(L"TEST");
  EXPECT_EQ(applyGlobalCurlConfig(handle), CURLE_OK);
  curl_easy_cleanup(handle);
}

TEST_F(GlobalCurlConfigTest, SwitchesAndTheirLogLines) {
  setLogFilePath((box.cwd / "update.log").wstring().c_str());
  EXPECT_FALSE(isCurlTraceMode());
  EXPECT_FALSE(isHttpMode());
  enableCurlTraceMode(nullptr);
  enableHttpMode(L"CEF CLIENT");
  EXPECT_TRUE(isCurlTraceMode());
  EXPECT_TRUE(isHttpMode());
  const std::string log = readFile(box.cwd / "update.log");
  EXPECT_NE(log.find("[TREL] ENABLED(use Trace Mode)(Unknown)\n"), std::string::npos);
  EXPECT_NE(log.find("[TREL] ENABLED(use HTTP Mode)(CEF CLIENT)\n"), std::string::npos);
}

TEST_F(GlobalCurlConfigTest, TraceNextRequestArmsOnlyOnce) {
  EXPECT_FALSE(isTraceNextRequest());
  armTraceNextRequestOnce();
  EXPECT_TRUE(isTraceNextRequest());
  clearTraceNextRequest();
  armTraceNextRequestOnce();
  EXPECT_FALSE(isTraceNextRequest()) << "only the first arming in the process counts";
}

TEST_F(GlobalCurlConfigTest, TraceCallbackLogsInformationalTextUpToTheLastLineFeed) {
  setLogFilePath((box.cwd / "update.log").wstring().c_str());
  struct Case {
    curl_infotype type;
    std::string data;
  } cases[] = {
      {CURLINFO_TEXT, "Connected to host\n"},
      {CURLINFO_TEXT, "first\nsecond"},
      {CURLINFO_TEXT, "no line feed"},
      {CURLINFO_HEADER_IN, "HTTP/1.1 200 OK\r\n"},
      {CURLINFO_DATA_OUT, "secret body\n"},
      {CURLINFO_TEXT, "Issue another request to this URL: 'http://user:pass@host/x'\n"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(curlTraceCallback(nullptr, c.type, c.data.data(), c.data.size(), nullptr), 0);
  }
  const std::string log = readFile(box.cwd / "update.log");
  EXPECT_NE(log.find("[TREL] Trace: Connected to host\n"), std::string::npos);
  EXPECT_NE(log.find("[TREL] Trace: first\n"), std::string::npos);
  EXPECT_NE(log.find("[TREL] Trace: no line feed\n"), std::string::npos);
  EXPECT_EQ(log.find("second"), std::string::npos);
  EXPECT_EQ(log.find("200 OK"), std::string::npos);
  EXPECT_EQ(log.find("secret"), std::string::npos);
  EXPECT_NE(log.find("[TREL] Trace: Issue another request to this URL: 'http://host/x'\n"), std::string::npos);
  EXPECT_EQ(log.find("pass"), std::string::npos);
}

}  // namespace
