// The test server itself, exercised with plain sockets so that its behaviour is known before the
// downloader and telemetry tests rely on it.
#include "tests/support/LocalHttpServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>

#include "tools/fixtures/Ports.h"

namespace {

// One request on a fresh connection; returns everything the server sent until it closed or waitMs
// passed.
std::string roundTrip(uint16_t port, const std::string& request, int waitMs = 2000) {
  const int fd = qztest::connectToLoopback(port);
  if (fd < 0) return "connect failed";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string out;
  for (int waited = 0; waited < waitMs;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) == 0) {
      waited += 50;
      continue;
    }
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

std::string get(uint16_t port, const std::string& path, const std::string& extra = {}, int waitMs = 2000) {
  return roundTrip(port, "GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + extra + "\r\n", waitMs);
}

std::string bodyOf(const std::string& answer) {
  const auto end = answer.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

TEST(LocalHttpServer, ServesFilesRangesAndErrors) {
  qztest::LocalHttpServer server;
  server.setFile("/a.bin", "0123456789");
  EXPECT_NE(get(server.port(), "/a.bin").find("Content-Length: 10\r\n\r\n0123456789"), std::string::npos);
  const std::string partial = get(server.port(), "/a.bin", "Range: bytes=4-\r\n");
  EXPECT_NE(partial.find("206"), std::string::npos);
  EXPECT_NE(partial.find("Content-Range: bytes 4-9/10"), std::string::npos);
  EXPECT_NE(partial.find("\r\n\r\n456789"), std::string::npos);
  EXPECT_NE(get(server.port(), "/a.bin", "Range: bytes=2-3\r\n").find("\r\n\r\n23"), std::string::npos);
  EXPECT_NE(get(server.port(), "/a.bin", "Range: bytes=10-\r\n").find("416"), std::string::npos);
  EXPECT_NE(get(server.port(), "/missing").find("404"), std::string::npos);
  const std::string head = roundTrip(server.port(), "HEAD /a.bin HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_NE(head.find("Content-Length: 10"), std::string::npos);
  EXPECT_EQ(head.find("0123"), std::string::npos);

  const auto log = server.requestsFor("/a.bin");
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[1].header("range"), "bytes=4-");
  EXPECT_EQ(log[4].method, "HEAD");
}

TEST(LocalHttpServer, FaultSwitches) {
  qztest::LocalHttpServer server;
  server.setFile("/f", std::string(100, 'x'));

  qztest::HttpFault cut;
  cut.cutAfterBytes = 10;
  server.setFault("/f", cut);
  std::string r = get(server.port(), "/f");
  EXPECT_NE(r.find("Content-Length: 100"), std::string::npos);
  EXPECT_EQ(r.substr(r.find("\r\n\r\n") + 4), std::string(10, 'x'));

  qztest::HttpFault firstTwo;
  firstTwo.failFirst = 2;
  firstTwo.failStatus = 503;
  server.setFault("/f", firstTwo);
  EXPECT_NE(get(server.port(), "/f").find("503"), std::string::npos);
  EXPECT_NE(get(server.port(), "/f").find("503"), std::string::npos);
  EXPECT_NE(get(server.port(), "/f").find("200 OK"), std::string::npos);

  qztest::HttpFault forced;
  forced.forcedStatus = 302;
  forced.location = "http://127.0.0.1:1/elsewhere";
  server.setFault("/f", forced);
  EXPECT_NE(get(server.port(), "/f").find("Location: http://127.0.0.1:1/elsewhere"), std::string::npos);

  qztest::HttpFault drop;
  drop.closeWithoutAnswer = true;
  server.setFault("/f", drop);
  EXPECT_EQ(get(server.port(), "/f"), "");

  qztest::HttpFault noLength;
  noLength.noContentLength = true;
  noLength.ignoreRange = true;
  server.setFault("/f", noLength);
  r = get(server.port(), "/f", "Range: bytes=50-\r\n");
  EXPECT_NE(r.find("200 OK"), std::string::npos);
  EXPECT_EQ(r.find("Content-Length"), std::string::npos);
  EXPECT_EQ(r.substr(r.find("\r\n\r\n") + 4).size(), 100u);
}

TEST(LocalHttpServer, BodylessStatusesSendNoBodyOnAKeptConnection) {
  qztest::LocalHttpServer server;
  server.setFile("/f", "payload");
  for (int status : {204, 304}) {
    SCOPED_TRACE(status);
    qztest::HttpFault forced;
    forced.forcedStatus = status;
    server.setFault("/f", forced);
    // Two requests on one connection: the second answer must follow the first head directly.
    const std::string r = roundTrip(server.port(),
                                    "GET /f HTTP/1.1\r\nHost: x\r\n\r\nGET /f HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const std::string first = "HTTP/1.1 " + std::to_string(status);
    ASSERT_EQ(r.rfind(first, 0), 0u);
    const auto headEnd = r.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos);
    EXPECT_EQ(r.substr(headEnd + 4, first.size()), first);
    EXPECT_EQ(r.find("payload"), std::string::npos);
  }
}

TEST(LocalHttpServer, HookRunsBeforeEachAnswer) {
  qztest::LocalHttpServer server;
  server.setFile("/f", "abc");
  std::atomic<int> seen{0};
  server.setBeforeResponse([&](const qztest::HttpRequestRecord& request) {
    if (request.path == "/f") ++seen;
  });
  EXPECT_NE(get(server.port(), "/f").find("abc"), std::string::npos);
  EXPECT_NE(get(server.port(), "/g").find("404"), std::string::npos);
  EXPECT_EQ(seen.load(), 1);
  server.setBeforeResponse(nullptr);
}

TEST(LocalHttpServer, RecordsPostBodies) {
  qztest::LocalHttpServer server;
  server.setPostStatus(201);
  const std::string r = roundTrip(server.port(),
                                  "POST /logstash HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 7\r\n"
                                  "Connection: close\r\n\r\n{\"a\":1}");
  EXPECT_NE(r.find("201"), std::string::npos);
  ASSERT_TRUE(server.waitForRequests(1, 1000));
  const auto req = server.requests()[0];
  EXPECT_EQ(req.path, "/logstash");
  EXPECT_EQ(req.body, "{\"a\":1}");
  EXPECT_EQ(req.header("content-type"), "application/json");
}

}  // namespace

#include "tools/fixtures/NginxServer.h"
#include "tools/fixtures/TempDir.h"

namespace {

TEST(NginxServer, ServesADocumentRootOnLoopback) {
  if (!qztest::NginxServer::available()) GTEST_SKIP() << "nginx not installed";
  qztest::TempDir root;
  qztest::writeFile(root / "patch/1.QZP", "hello");
  qztest::NginxServer nginx(root.path());
  ASSERT_TRUE(nginx.running()) << nginx.error();
  const std::string r = get(nginx.port(), "/patch/1.QZP", "Range: bytes=1-\r\n");
  EXPECT_NE(r.find("206"), std::string::npos);
  EXPECT_NE(r.find("\r\n\r\nello"), std::string::npos);
}

// The faults that make a client wait: no answer at all, a body that stops, a body that drips.
TEST(LocalHttpServer, HangStallAndDrip) {
  qztest::LocalHttpServer server;
  server.setFile("/f", std::string(100, 'x'));

  qztest::HttpFault headHangs;
  headHangs.neverAnswerMethod = "HEAD";
  server.setFault("/f", headHangs);
  EXPECT_EQ(roundTrip(server.port(), "HEAD /f HTTP/1.1\r\nConnection: close\r\n\r\n", 300), "");
  EXPECT_EQ(bodyOf(get(server.port(), "/f")).size(), 100u) << "only HEAD hangs";

  qztest::HttpFault stall;
  stall.stallAfterBytes = 10;
  server.setFault("/f", stall);
  const std::string stalled = get(server.port(), "/f", {}, 300);
  EXPECT_NE(stalled.find("Content-Length: 100"), std::string::npos);
  EXPECT_EQ(bodyOf(stalled), std::string(10, 'x'));

  qztest::HttpFault drip;
  drip.throttleBytesPerSecond = 1;
  server.setFault("/f", drip);
  EXPECT_LE(bodyOf(get(server.port(), "/f", {}, 500)).size(), 1u);

  // A hanging connection ends when the server stops.
  server.setFault("/f", headHangs);
  const int fd = qztest::connectToLoopback(server.port());
  ASSERT_GE(fd, 0) << "connect failed";
  const std::string head = "HEAD /f HTTP/1.1\r\n\r\n";
  ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  ASSERT_TRUE(server.waitForRequests(5, 2000));
  server.stop();
  char buf[16];
  EXPECT_LE(::recv(fd, buf, sizeof buf, 0), 0);
  ::close(fd);
}

}  // namespace
