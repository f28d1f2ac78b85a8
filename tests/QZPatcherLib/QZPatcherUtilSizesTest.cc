#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/QZHash.h"
#include "Platform/TextCodec.h"
#include "QZLauncherCEF/environment/GlobalCurlConfig.h"
#include "QZPatcherLib/QZPatcherUtilSizes.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/PatcherRecorder.h"

namespace {

std::uint32_t keyOf(const std::wstring& address) { return qz::computeHashW(address.c_str()); }

class SizeQueryTest : public ::testing::Test {
 protected:
  void SetUp() override { resetGlobalCurlStateForTest(); }
  void TearDown() override { resetGlobalCurlStateForTest(); }
  qztest::LocalHttpServer server;
  qztest::PatcherRecorder report;
  std::wstring url(const std::string& path) { return platform::utf8ToWide(server.baseUrl() + path); }
};

TEST_F(SizeQueryTest, TwentyFilesWithOneMissing) {
  std::vector<std::wstring> addresses;
  double expectedTotal = 0;
  for (int i = 0; i < 20; ++i) {
    const std::string path = "/ads/file" + std::to_string(i) + ".png";
    addresses.push_back(url(path));
    if (i == 13) continue;  // not on the server: 404
    server.setFile(path, std::string(100 + i * 7, 'x'));
    expectedTotal += 100 + i * 7;
  }
  // Hold every answer briefly and count how many requests are in flight at once.
  std::atomic<int> inFlight{0}, maxInFlight{0};
  server.setBeforeResponse([&](const qztest::HttpRequestRecord&) {
    const int now = ++inFlight;
    int seen = maxInFlight.load();
    while (now > seen && !maxInFlight.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    --inFlight;
  });

  FileSizeMap sizes = {{1, 2.0}};
  double total = -5;
  QZPatcherUtil::getFileSizesConcurrently(nullptr, addresses, sizes, total);

  EXPECT_EQ(total, expectedTotal);
  EXPECT_EQ(sizes.size(), 19u);
  for (int i = 0; i < 20; ++i) {
    const auto found = sizes.find(keyOf(addresses[i]));
    if (i == 13) {
      EXPECT_EQ(found, sizes.end());
    } else {
      ASSERT_NE(found, sizes.end()) << i;
      EXPECT_EQ(found->second, 100 + i * 7);
    }
  }
  EXPECT_TRUE(report.logged(3, L"GET of " + url("/ads/file13.png") + L" returned http status code 404")) << report.dump();
  EXPECT_EQ(server.requestCount(), 20u);
  for (const auto& request : server.requests()) {
    EXPECT_EQ(request.method, "HEAD");
    EXPECT_EQ(request.header("user-agent"), "Lumenforge_Launcher");
    EXPECT_EQ(request.header("keep-alive"), "timeout=5, max=100");
  }
  EXPECT_GT(maxInFlight.load(), 1);
  EXPECT_LE(maxInFlight.load(), static_cast<int>(kMaxSizeQueryTransfers));
}

TEST_F(SizeQueryTest, OnlySuccessfulAnswersWithALengthCount) {
  server.setFile("/a", "12345");
  server.setFile("/nolength", "123456789");
  qztest::HttpFault noLength;
  noLength.noContentLength = true;
  server.setFault("/nolength", noLength);
  server.setFile("/broken", "123");
  qztest::HttpFault error;
  error.forcedStatus = 500;
  server.setFault("/broken", error);

  // A port nobody listens on: the connection is refused.
  std::wstring refused;
  {
    qztest::LocalHttpServer closed;
    refused = platform::utf8ToWide(closed.baseUrl() + "/x");
  }
  // A redirect is followed; the size is kept under the address the caller asked for.
  qztest::HttpFault moved;
  moved.forcedStatus = 302;
  moved.location = server.baseUrl() + "/a";
  server.setFault("/moved", moved);

  const std::vector<std::wstring> addresses = {url("/a"), url("/nolength"), url("/broken"), refused, url("/moved")};
  FileSizeMap sizes;
  double total = 0;
  QZPatcherUtil::getFileSizesConcurrently(nullptr, addresses, sizes, total);
  EXPECT_EQ(total, 10);
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_EQ(sizes.at(keyOf(addresses[0])), 5);
  EXPECT_EQ(sizes.at(keyOf(addresses[4])), 5);
  EXPECT_TRUE(report.logged(3, L"returned http status code 500")) << report.dump();
  EXPECT_TRUE(report.logged(3, L"no content length: " + addresses[1])) << report.dump();
  EXPECT_TRUE(report.logged(3, L"error code(7) : ")) << report.dump();
}

TEST_F(SizeQueryTest, NoAddressesAnswersEmpty) {
  FileSizeMap sizes = {{1, 2.0}};
  double total = 3;
  QZPatcherUtil::getFileSizesConcurrently(nullptr, {}, sizes, total);
  EXPECT_TRUE(sizes.empty());
  EXPECT_EQ(total, 0);
}

}  // namespace
