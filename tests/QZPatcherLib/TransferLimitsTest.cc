// What every kind of transfer does with a server that misbehaves: one that never answers, stalls
// or drips is given up after the low-speed limit (shortened here); the user's cancel ends the
// shared downloader's transfers and the size queries while they wait; only http and https are
// spoken, also after a redirect, and redirect loops end; credentials in PATCH_URL are used but
// never logged.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "QZPatcherLib/QZCurlFileDownloader.h"
#include "QZPatcherLib/QZPatchRunState.h"
#include "QZPatcherLib/QZPatcherUtilSizes.h"
#include "tests/QZPatcherLib/DownloaderTestFixture.h"

namespace {

using dltest::patternBytes;
using qztest::HttpFault;
using Clock = std::chrono::steady_clock;

enum class Kind { Download, OneTimeDownload, SizeRequest, SizeQuery };

const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::Download: return "shared download";
    case Kind::OneTimeDownload: return "one-time download";
    case Kind::SizeRequest: return "size request";
    case Kind::SizeQuery: return "concurrent size query";
  }
  return "?";
}

class TransferLimitsTest : public dltest::DownloaderFixture {
 protected:
  void SetUp() override {
    DownloaderFixture::SetUp();
    // A transfer that moves less than 1 KiB/s for a second fails.
    GlobalCurlConfig settings = getGlobalCurlConfig();
    settings._lowSpeedTimeSeconds = 1;
    setGlobalCurlConfig(settings);
  }

  // One transfer of the kind for the server file `name` (saved under the same name); true when it
  // succeeded.
  bool transfer(Kind kind, const std::string& name) {
    const std::wstring wide = platform::utf8ToWide(name);
    switch (kind) {
      case Kind::Download:
        return downloader.download(L"", wide.c_str(), wide.c_str(), true);
      case Kind::OneTimeDownload: {
        QZCurlFileOneTimeDownloader once;
        return once.download(L"", wide.c_str(), wide.c_str(), true);
      }
      case Kind::SizeRequest: {
        double size = -1;
        return downloader.getSize(L"", wide.c_str(), &size) && size >= 0;
      }
      case Kind::SizeQuery: {
        FileSizeMap sizes;
        double total = 0;
        QZPatcherUtil::getFileSizesConcurrently(L"", {platform::utf8ToWide(base() + name)}, sizes, total);
        return sizes.size() == 1;
      }
    }
    return false;
  }

  std::string base() const { return config->getConfigValueA("PATCH_URL", ""); }

  QZCurlFileDownloader downloader;
};

// A server that takes the request and never answers holds no transfer for long.
TEST_F(TransferLimitsTest, EveryTransferGivesUpOnAServerThatNeverAnswers) {
  server.setFile("/silent", patternBytes(5000));
  HttpFault silent;
  silent.neverAnswerMethod = "*";
  server.setFault("/silent", silent);
  for (const Kind kind : {Kind::Download, Kind::OneTimeDownload, Kind::SizeRequest, Kind::SizeQuery}) {
    SCOPED_TRACE(kindName(kind));
    const auto start = Clock::now();
    EXPECT_FALSE(transfer(kind, "silent"));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(QZPatcherUtil::_g_patchHalted.load(), 0) << "a stall is a failure, not a cancel";
  }
}

// A body that stops or drips fails the attempt and keeps what arrived; the next attempt resumes.
TEST_F(TransferLimitsTest, StalledOrDrippingBodyFailsAndTheNextAttemptResumes) {
  const std::string body = patternBytes(50000);
  server.setFile("/patch/7.QZP", body);
  struct Case {
    const char* name;
    HttpFault fault;
  };
  HttpFault stall;
  stall.stallAfterBytes = 500;   // few enough that the speed over the last seconds drops at once
  HttpFault drip;
  drip.throttleBytesPerSecond = 1;
  for (const Case& c : {Case{"stall", stall}, Case{"one byte a second", drip}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(game("7.QZP"));
    server.setFault("/patch/7.QZP", c.fault);
    EXPECT_FALSE(downloader.download(L"patch/", L"7.QZP", L"7.QZP", true));
    EXPECT_NE(log().find("failed to curl-perform: [28]"), std::string::npos) << "the low-speed limit ended it";
    const auto kept = std::filesystem::file_size(game("7.QZP"));
    EXPECT_LT(kept, body.size());
    server.clearFaults();
    server.clearRequests();
    ASSERT_TRUE(downloader.download(L"patch/", L"7.QZP", L"7.QZP", false));
    EXPECT_EQ(qztest::readFile(game("7.QZP")), body);
    if (kept > 1) {
      const auto gets = server.requestsFor("/patch/7.QZP");
      ASSERT_EQ(gets.size(), 1u);
      EXPECT_EQ(gets[0].header("range"), "bytes=" + std::to_string(kept - 1) + "-");
    }
  }
}

// The cancel reaches transfers that wait for an answer, long before any time limit would.
TEST_F(TransferLimitsTest, CancelEndsAWaitingTransferAtOnce) {
  GlobalCurlConfig settings = getGlobalCurlConfig();
  settings._lowSpeedTimeSeconds = 60;
  setGlobalCurlConfig(settings);
  server.setFile("/silent", patternBytes(5000));
  HttpFault silent;
  silent.neverAnswerMethod = "*";
  server.setFault("/silent", silent);
  for (const Kind kind : {Kind::Download, Kind::SizeRequest, Kind::SizeQuery}) {
    SCOPED_TRACE(kindName(kind));
    QZPatcherUtil::_g_patchHalted = 0;
    std::filesystem::remove(logPath());
    server.clearRequests();
    std::thread cancel([this] {
      if (server.waitForRequests(1, 5000)) QZPatcherMessageQueue::getInstance().push(1, ePatcherMessage_Cancel);
    });
    const auto start = Clock::now();
    EXPECT_FALSE(transfer(kind, "silent"));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    cancel.join();
    EXPECT_EQ(QZPatcherUtil::_g_patchHalted.load(), 1);
    EXPECT_NE(log().find("//// user aborted(downloading)(1)"), std::string::npos);
  }
}

// Only http and https, also after a redirect; a redirect loop ends after a handful of requests.
TEST_F(TransferLimitsTest, OnlyHttpAndHttpsAndFewRedirects) {
  qztest::writeFile(gameDir / "target", "local file a redirect must not reach");
  server.setFile("/loop", "x");
  server.setFile("/to-ftp", "x");
  HttpFault loop;
  loop.forcedStatus = 302;
  loop.location = server.baseUrl() + "/loop";
  server.setFault("/loop", loop);
  HttpFault toFtp;
  toFtp.forcedStatus = 302;
  toFtp.location = "ftp://127.0.0.1:" + std::to_string(server.port()) + "/file";
  server.setFault("/to-ftp", toFtp);
  HttpFault toFile = toFtp;
  toFile.location = "file://" + (gameDir / "target").string();
  server.setFile("/to-file", "x");
  server.setFault("/to-file", toFile);

  for (const Kind kind : {Kind::Download, Kind::OneTimeDownload, Kind::SizeRequest, Kind::SizeQuery}) {
    for (const char* name : {"loop", "to-ftp", "to-file"}) {
      SCOPED_TRACE(std::string(kindName(kind)) + ", " + name);
      server.clearRequests();
      std::filesystem::remove(game(name));
      std::filesystem::remove(logPath());
      EXPECT_FALSE(transfer(kind, name));
      EXPECT_FALSE(exists(name)) << "nothing is saved";
      if (std::string(name) == "loop") {
        EXPECT_GE(server.requestsFor("/loop").size(), 2u) << "redirects are followed";
        EXPECT_LE(server.requestsFor("/loop").size(), static_cast<size_t>(kMaxTransferRedirects + 1));
      } else {
        // Refused as an unsupported protocol (CURLE_UNSUPPORTED_PROTOCOL), not tried and timed out.
        const std::string text = log();
        EXPECT_TRUE(text.find("[1] - ") != std::string::npos || text.find("error code(1)") != std::string::npos)
            << text;
      }
    }
  }
  // A base address of another scheme is refused before anything is sent.
  config->setPatchUrl(("ftp://127.0.0.1:" + std::to_string(server.port()) + "/").c_str());
  server.clearRequests();
  for (const Kind kind : {Kind::Download, Kind::OneTimeDownload, Kind::SizeRequest, Kind::SizeQuery}) {
    SCOPED_TRACE(kindName(kind));
    EXPECT_FALSE(transfer(kind, "loop"));
  }
  EXPECT_EQ(server.requestCount(), 0u);
}

class CredentialsInPatchUrlTest : public TransferLimitsTest {
 protected:
  std::string configText() const override {
    return "[CONFIG]\nTITLE=STONEMARROW\nPATCH_URL=http://patcher:s3cr3t-pw@127.0.0.1:" +
           std::to_string(server.port()) + "/\n";
  }
};

// The credentials are sent to the server, but neither they nor the authorization header reach the
// log, also with the trace on.
TEST_F(CredentialsInPatchUrlTest, AreUsedButNeverLogged) {
  enableCurlTraceMode(L"TEST");
  server.setFile("/client_version", "104\n100\n");
  HttpFault moved;
  moved.forcedStatus = 302;
  moved.location = "http://other:pw2@127.0.0.1:" + std::to_string(server.port()) + "/client_version";
  server.setFile("/moved", "x");
  server.setFault("/moved", moved);
  for (const Kind kind : {Kind::Download, Kind::OneTimeDownload, Kind::SizeRequest, Kind::SizeQuery}) {
    SCOPED_TRACE(kindName(kind));
    EXPECT_TRUE(transfer(kind, "client_version"));
    transfer(kind, "moved");
  }
  const auto requests = server.requestsFor("/client_version");
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].header("authorization"), "Basic cGF0Y2hlcjpzM2NyM3QtcHc=");  // patcher:s3cr3t-pw

  const std::string text = log();
  EXPECT_NE(text.find("REQ_URL(QZCurlFileDownloader QZCurlFileDownloader::download_real):http://127.0.0.1:"),
            std::string::npos);
  EXPECT_NE(text.find("=> Send header"), std::string::npos) << "the trace is on";
  for (const char* secret : {"s3cr3t", "cGF0Y2hlcjpzM2NyM3QtcHc", "pw2", "Authorization", "authorization"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " reached the log";
  }
}

}  // namespace
