// Telemetry over a real socket: records POSTed to a loopback collector, failures, tracing,
// time-outs and shutdown during a POST.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "QZLauncherCEF/environment/GlobalCurlConfig.h"
#include "QZLauncherCEF/environment/TelemetryPost.h"
#include "tests/environment/TelemetryTestUtil.h"
#include "tests/support/LocalHttpServer.h"
#include "tools/fixtures/Ports.h"

namespace {

using namespace std::chrono_literals;
using envtest::parseRecord;


// Holds the collector's answer until released (or for at most 10 s), in small steps so the
// server's threads can always be joined.
class AnswerGate {
 public:
  explicit AnswerGate(qztest::LocalHttpServer& server) : _server(server) {
    auto released = _released;
    server.setBeforeResponse([released](const qztest::HttpRequestRecord&) {
      for (int i = 0; i < 1000 && !released->load(); ++i) std::this_thread::sleep_for(10ms);
    });
  }
  ~AnswerGate() {
    release();
    _server.setBeforeResponse({});
  }
  void release() { _released->store(true); }

 private:
  qztest::LocalHttpServer& _server;
  std::shared_ptr<std::atomic<bool>> _released = std::make_shared<std::atomic<bool>>(false);
};

class TelemetryPostTest : public envtest::TelemetryTest {
 protected:
  void installCollector(const std::string& baseUrl) { installSettings("TELEMETRY_URL=" + baseUrl + "\n"); }

  TelemetryRequest requestTo(const std::string& baseUrl, const std::wstring& body = L"{\"a\":1}") const {
    return {platform::utf8ToWide(baseUrl) + L"/logstash", body};
  }

  qztest::LocalHttpServer server;
};

TEST_F(TelemetryPostTest, QueuedRecordsArriveAsJsonPostsInOrder) {
  installCollector(server.baseUrl() + "/");  // a trailing slash is not doubled
  EXPECT_EQ(getTelemetryCollectorUrl(), platform::utf8ToWide(server.baseUrl()) + L"/logstash");
  sendTelemetryEvent(eTelemetry_StartLauncher);
  sendTelemetryEvent(eTelemetry_DownloadPatchListStart);
  const TelemetryErrorDetail detail{7, "rename failed", L"\u00e9t\u00e9"};
  noteTelemetryStatus(eTelemetry_PatcherError, &detail);
  ASSERT_TRUE(server.waitForRequests(3, 10000));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  const int expectedIds[] = {0, 20, 25};
  for (size_t i = 0; i < requests.size(); ++i) {
    const auto& r = requests[i];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/logstash");
    EXPECT_EQ(r.header("accept"), "application/json");
    EXPECT_EQ(r.header("content-type"), "application/json");
    EXPECT_EQ(r.header("charset"), "utf-8");
    EXPECT_EQ(r.header("user-agent"), "libcurl-agent/1.0");
    const auto record = parseRecord(r.body);
    ASSERT_TRUE(record.valid) << r.body;
    EXPECT_EQ(record.statusId, expectedIds[i]);
    EXPECT_EQ(record["trelbranch"], "LIVE");
    EXPECT_EQ(r.body.find(envtest::kTestSalt), std::string::npos);
  }
  EXPECT_EQ(parseRecord(requests[2].body)["ErrorWString"], "\xc3\xa9t\xc3\xa9");  // UTF-8 on the wire
}

TEST_F(TelemetryPostTest, FinalEventIsPostedBeforeSendTelemetryEventReturns) {
  installCollector(server.baseUrl());
  sendTelemetryEvent(eTelemetry_StartPatcher);
  ASSERT_TRUE(server.waitForRequests(1, 10000));
  sendTelemetryEvent(eTelemetry_StartGame);
  // No waiting: the POST ran on this thread.
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(parseRecord(requests[1].body).statusId, eTelemetry_StartGame);
  EXPECT_EQ(parseRecord(requests[1].body)["PreStatusID"], "Start Patcher");
}

TEST_F(TelemetryPostTest, HttpErrorAnswerIsAFailure) {
  installCollector(server.baseUrl());
  server.setPostStatus(500);
  EXPECT_FALSE(postTelemetryRequest(requestTo(server.baseUrl())));
  EXPECT_NE(log().find("[TREL] request(1138) rejected(HTTP 500)"), std::string::npos) << log();
  server.setPostStatus(200);
  EXPECT_TRUE(postTelemetryNow(requestTo(server.baseUrl())));
  EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(TelemetryPostTest, OnlyHttpAndHttpsUrlsAreUsed) {
  installCollector(server.baseUrl());
  const std::string file = (box.cwd / "secret.txt").string();
  qztest::writeFile(file, "x");
  EXPECT_FALSE(postTelemetryNow({platform::utf8ToWide("file://" + file), L"{}"}));
  EXPECT_NE(log().find("failed1(1)"), std::string::npos) << log();  // CURLE_UNSUPPORTED_PROTOCOL

  // Also after a redirect; and a redirect loop ends after a handful of requests.
  qztest::HttpFault toFile;
  toFile.forcedStatus = 302;
  toFile.location = "file://" + file;
  server.setFault("/logstash", toFile);
  EXPECT_FALSE(postTelemetryNow(requestTo(server.baseUrl())));
  EXPECT_EQ(countOf(log(), "failed1(1)"), 2u) << log();
  qztest::HttpFault loop = toFile;
  loop.location = server.baseUrl() + "/logstash";
  server.setFault("/logstash", loop);
  server.clearRequests();
  EXPECT_FALSE(postTelemetryNow(requestTo(server.baseUrl())));
  EXPECT_NE(log().find("failed1(47)"), std::string::npos) << log();  // CURLE_TOO_MANY_REDIRECTS
  EXPECT_LE(server.requestCount(), static_cast<size_t>(kMaxTransferRedirects + 1));
}

TEST_F(TelemetryPostTest, CollectorUrlIsLoggedWithoutItsUserInformation) {
  installCollector(server.baseUrl());
  server.setPostStatus(500);
  const std::string withUser = "http://collector:pa55word@127.0.0.1:" + std::to_string(server.port());
  EXPECT_FALSE(postTelemetryNow(requestTo(withUser)));
  ASSERT_EQ(server.requestCount(), 1u);
  EXPECT_FALSE(server.requests()[0].header("authorization").empty()) << "the credentials are used";
  EXPECT_NE(log().find("rejected(HTTP 500): " + server.baseUrl() + "/logstash"), std::string::npos) << log();
  EXPECT_EQ(log().find("pa55word"), std::string::npos) << log();
}

TEST_F(TelemetryPostTest, UnreachableCollectorFailsFastAndTracesOnlyTheNextPost) {
  installCollector(server.baseUrl());
  const std::string dead = "http://127.0.0.1:" + std::to_string(qztest::unusedLoopbackPort());

  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(postTelemetryNow(requestTo(dead)));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);  // refused, not waited out
  const std::string afterFailure = log();
  EXPECT_NE(afterFailure.find("[TREL] request(858) failed1(7): "), std::string::npos) << afterFailure;
  EXPECT_NE(afterFailure.find(dead + "/logstash"), std::string::npos);
  EXPECT_EQ(countOf(afterFailure, "[TREL] Trace: "), 0u);

  EXPECT_TRUE(isTraceNextRequest());
  EXPECT_TRUE(postTelemetryRequest(requestTo(server.baseUrl())));
  const std::string afterTraced = log();
  const size_t traced = countOf(afterTraced, "[TREL] Trace: ");
  EXPECT_GT(traced, 0u) << afterTraced;
  EXPECT_FALSE(isTraceNextRequest());

  // Later POSTs, and even later failures, are not traced again.
  EXPECT_FALSE(postTelemetryRequest(requestTo(dead)));
  EXPECT_TRUE(postTelemetryRequest(requestTo(server.baseUrl())));
  const std::string afterMore = log();
  EXPECT_EQ(countOf(afterMore, "[TREL] Trace: "), traced);
  EXPECT_NE(afterMore.find("[TREL] request(1138) failed2(7): "), std::string::npos) << afterMore;
}

TEST_F(TelemetryPostTest, SilentCollectorIsGivenUpAfterTheTotalTimeOut) {
  const TelemetryPostTimeouts defaults = getTelemetryPostTimeouts();
  EXPECT_EQ(defaults.connectTimeoutSeconds, 2);
  EXPECT_EQ(defaults.totalTimeoutMs, 10000);

  installCollector(server.baseUrl());
  AnswerGate gate(server);
  setTelemetryPostTimeoutsForTest({2, 300});
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(postTelemetryNow(requestTo(server.baseUrl())));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  EXPECT_NE(log().find("failed1(28)"), std::string::npos) << log();  // CURLE_OPERATION_TIMEDOUT
  gate.release();
}

TEST_F(TelemetryPostTest, ShutdownDuringAHangingPostReturnsWithinASecond) {
  installCollector(server.baseUrl());
  AnswerGate gate(server);
  sendTelemetryEvent(eTelemetry_StartLauncher);
  sendTelemetryEvent(eTelemetry_RunPatcher);
  ASSERT_TRUE(server.waitForRequests(1, 10000));  // the first POST now waits for its answer

  const auto started = std::chrono::steady_clock::now();
  shutdownTelemetryQueue();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  EXPECT_FALSE(hasTelemetryQueueForTest());
  gate.release();
  // The aborted POST is logged as such; the queued record was dropped, not sent.
  EXPECT_NE(log().find("failed2(42)"), std::string::npos) << log();  // CURLE_ABORTED_BY_CALLBACK
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(server.requestCount(), 1u);
}

}  // namespace
