#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QZPatcherLib/QZCurlFileDownloader.h"
#include "QZPatcherLib/QZCurlTransfer.h"
#include "QZPatcherLib/QZPatchRunState.h"
#include "tests/QZPatcherLib/DownloaderTestFixture.h"
#include "tests/support/PlatformFakes.h"
#include "tools/fixtures/Ports.h"
#include "tools/fixtures/RawAnswerServer.h"

namespace {

using dltest::patternBytes;
using qztest::HttpFault;
using qztest::readFile;
using qztest::writeFile;

class DownloaderTest : public dltest::DownloaderFixture {
 protected:
  QZCurlFileDownloader downloader;
};

TEST_F(DownloaderTest, DownloadsIntoTheDestination) {
  const std::string body = patternBytes(70000);
  server.setFile("/patch/12.qzp", body);
  ASSERT_TRUE(downloader.download(L"patch/", L"12.qzp", L"12.qzp", true));
  EXPECT_EQ(readFile(game("12.qzp")), body);
  EXPECT_NE(log().find("REQ_URL(QZCurlFileDownloader QZCurlFileDownloader::download_real):" + server.baseUrl() +
                       "/patch/12.qzp"),
            std::string::npos);
}

TEST_F(DownloaderTest, RequestHeadersCarryUserAgentKeepAliveAndNoCacheOnlyForVersionFiles) {
  struct Case {
    const char* name;
    bool noCache;
  };
  const Case cases[] = {
      {"patcher_version", true},  {"install_client_version", true}, {"client_version", true},
      {"ads_files", true},        {"qzd00000.meta", true},          {"patcher_files_version", true},
      {"12.qzp", false},          {"service.ini", false},           {"client_versio", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.setFile(std::string("/") + c.name, "content");
    server.clearRequests();
    std::filesystem::remove(logPath());
    const std::wstring name = platform::utf8ToWide(c.name);
    ASSERT_TRUE(downloader.download(L"", name.c_str(), name.c_str(), true));
    const auto requests = server.requestsFor(std::string("/") + c.name);
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.header("user-agent"), "Lumenforge_Launcher");
    EXPECT_EQ(r.header("connection"), "keep-alive");
    EXPECT_EQ(r.header("keep-alive"), "timeout=5, max=100");
    EXPECT_EQ(r.header("cache-control"), c.noCache ? "no-cache, no-store, must-revalidate" : "");
    EXPECT_EQ(r.header("pragma"), c.noCache ? "no-cache" : "");
    EXPECT_EQ(r.header("expires"), c.noCache ? "0" : "");
    // No-cache requests are traced into the patch log.
    EXPECT_EQ(log().find("== Trace(QZCurlFileDownloader): => Send header") != std::string::npos, c.noCache);
  }
}

TEST_F(DownloaderTest, OneTimeDownloaderSendsTheSameHeadersAndTracesWithItsOwnTag) {
  server.setFile("/client_version", "7");
  server.setFile("/Resource.ini", "[SERVICE]\nRES=_EN\n");
  QZCurlFileOneTimeDownloader oneTime;
  ASSERT_TRUE(oneTime.download(L"", L"Resource.ini", L"Resource.ini", true));
  ASSERT_TRUE(oneTime.download(L"", L"client_version", L"csv", true));
  EXPECT_EQ(readFile(game("Resource.ini")), "[SERVICE]\nRES=_EN\n");
  EXPECT_EQ(readFile(game("csv")), "7");
  const auto plain = server.requestsFor("/Resource.ini");
  const auto noCache = server.requestsFor("/client_version");
  ASSERT_EQ(plain.size(), 1u);
  ASSERT_EQ(noCache.size(), 1u);
  EXPECT_EQ(plain[0].header("user-agent"), "Lumenforge_Launcher");
  EXPECT_EQ(plain[0].header("cache-control"), "");
  EXPECT_EQ(noCache[0].header("cache-control"), "no-cache, no-store, must-revalidate");
  EXPECT_NE(log().find("REQ_URL(QZCurlFileDownloader QZCurlFileOneTimeDownloader::setCurlOption)"), std::string::npos);
  EXPECT_NE(log().find("== Trace(QZCurlFileDownloader/2): => Send header"), std::string::npos);
}

TEST_F(DownloaderTest, TraceModeDoesNotTraceTheOneTimeDownloaderButTracesTheSharedOne) {
  server.setFile("/Resource.ini", "x");
  enableCurlTraceMode(L"PATCHER");
  QZCurlFileOneTimeDownloader oneTime;
  ASSERT_TRUE(oneTime.download(L"", L"Resource.ini", L"Resource.ini", true));
  EXPECT_EQ(log().find("Trace("), std::string::npos);
  ASSERT_TRUE(downloader.download(L"", L"Resource.ini", L"Resource.ini", true));
  EXPECT_NE(log().find("== Trace(QZCurlFileDownloader): => Send header"), std::string::npos);
}

TEST_F(DownloaderTest, ResumeKeepsAllButTheLastByteAndAsksForTheRest) {
  const std::string body = patternBytes(5000);
  server.setFile("/patch/3.qzp", body);
  struct Case {
    size_t existing;
    bool overwrite;
    const char* range;  // expected Range header ("" = none)
  };
  const Case cases[] = {
      {1000, false, "bytes=999-"},
      {4999, false, "bytes=4998-"},
      {5000, false, "bytes=4999-"},  // a whole file still asks for a range the server can satisfy
      {1, false, ""},      // a single byte is fetched again from the start
      {0, false, ""},
      {1000, true, ""},    // overwrite starts from the beginning
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.existing);
    // The kept part is right; the last byte is wrong and must be fetched again.
    std::string partial = body.substr(0, c.existing);
    if (!partial.empty()) partial.back() = static_cast<char>(partial.back() ^ 0x5A);
    writeFile(game("3.qzp"), partial);
    server.clearRequests();
    ASSERT_TRUE(downloader.download(L"patch/", L"3.qzp", L"3.qzp", c.overwrite));
    const auto requests = server.requestsFor("/patch/3.qzp");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("range"), c.range);
    EXPECT_EQ(readFile(game("3.qzp")), body);
  }
  EXPECT_NE(log().find("resume downloading - 3.qzp(999Bytes)"), std::string::npos);
}

// A link where the destination goes, resumed or overwritten, dangling or not: the link is removed
// and the file downloaded in its place; what it pointed to is never written or created.
TEST_F(DownloaderTest, LinkAtTheDestinationIsReplacedNeverWrittenThrough) {
  const std::string body = patternBytes(5000);
  server.setFile("/patch/3.qzp", body);
  const std::filesystem::path outside = box / "outside.txt";
  struct Case {
    const char* name;
    bool overwrite;
    bool dangling;
  };
  const Case cases[] = {{"resumed", false, false}, {"overwritten", true, false}, {"resumedDangling", false, true},
                        {"overwrittenDangling", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(outside);
    if (!c.dangling) writeFile(outside, "29 bytes that must stay as is");
    std::filesystem::remove(game("3.qzp"));
    std::filesystem::create_symlink(outside, game("3.qzp"));
    ASSERT_TRUE(downloader.download(L"patch/", L"3.qzp", L"3.qzp", c.overwrite));
    EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status(game("3.qzp"))));
    EXPECT_EQ(readFile(game("3.qzp")), body);
    if (c.dangling) EXPECT_FALSE(std::filesystem::exists(outside));
    else EXPECT_EQ(readFile(outside), "29 bytes that must stay as is");
  }
  EXPECT_NE(log().find("removed a link or special file where a download goes (not followed): 3.qzp"),
            std::string::npos);
}

// A download whose announced size does not fit in the free space (less what a kept partial file
// holds) is refused before any request, with the disk named as the cause.
TEST_F(DownloaderTest, AnnouncedSizeBeyondTheFreeSpaceIsRefusedBeforeItStarts) {
  const std::string body = patternBytes(5000);
  server.setFile("/patch/3.qzp", body);
  qztest::FakeDiskSpace disk;
  disk.setFreeBytes(1000);
  struct Case {
    size_t kept;
    bool overwrite;
    bool fits;
  };
  const Case cases[] = {{0, true, false}, {4500, true, false}, {4500, false, true}, {3999, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kept) + (c.overwrite ? " overwrite" : " resume"));
    std::filesystem::remove(game("3.qzp"));
    if (c.kept > 0) writeFile(game("3.qzp"), body.substr(0, c.kept));
    server.clearRequests();
    EXPECT_EQ(downloader.download(L"patch/", L"3.qzp", L"3.qzp", c.overwrite, 5000), c.fits);
    EXPECT_EQ(server.requestsFor("/patch/3.qzp").empty(), !c.fits);
    if (!c.fits) {
      EXPECT_NE(QZPatcherUtil::failureCause().find(L"not enough disk space for 3.qzp"), std::wstring::npos);
    }
  }
}

TEST_F(DownloaderTest, FailedStatusMakesOneRequestFailsHardAndRemovesTheDestination) {
  struct Case {
    const char* path;
    int status;  // 0: the file is missing (404)
  };
  const Case cases[] = {{"/missing", 0}, {"/broken", 500}, {"/forbidden", 403}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    if (c.status) {
      server.setFile(c.path, "real content");
      HttpFault fault;
      fault.forcedStatus = c.status;
      server.setFault(c.path, fault);
    }
    writeFile(game("dest"), "left by an earlier run");
    server.clearRequests();
    const std::wstring name = platform::utf8ToWide(c.path + 1);
    EXPECT_EQ(downloader.downloadReal("", c.path + 1, "dest", false), kDownloadHardFailure);
    EXPECT_FALSE(exists("dest"));
    writeFile(game("dest"), "left by an earlier run");
    EXPECT_FALSE(downloader.download(L"", name.c_str(), L"dest", true));
    EXPECT_FALSE(exists("dest"));
    EXPECT_EQ(server.requestsFor(c.path).size(), 2u);  // one per call: no retry
  }
  EXPECT_NE(log().find("failed to response : 404"), std::string::npos);
}

TEST_F(DownloaderTest, OnlyA2xxAnswerBecomesTheFile) {
  server.setFile("/target", "the real file");
  server.setFile("/empty", "");
  HttpFault moved;
  moved.forcedStatus = 302;
  moved.location = server.baseUrl() + "/target";
  server.setFault("/moved", moved);
  HttpFault nowhere;
  nowhere.forcedStatus = 302;  // no Location: nothing to follow
  server.setFault("/nowhere", nowhere);

  // A redirect is followed (the HTTP settings' default) and the target is saved.
  ASSERT_TRUE(downloader.download(L"", L"moved", L"moved", true));
  EXPECT_EQ(readFile(game("moved")), "the real file");
  // A 3xx that is the final answer is not saved as the file.
  EXPECT_EQ(downloader.downloadReal("", "nowhere", "nowhere", true), kDownloadHardFailure);
  EXPECT_FALSE(exists("nowhere"));
  // With redirects off, the 302 is the final answer too.
  GlobalCurlConfig noFollow = getGlobalCurlConfig();
  noFollow._enabledFollowLocation = false;
  setGlobalCurlConfig(noFollow);
  EXPECT_FALSE(downloader.download(L"", L"moved", L"moved2", true));
  EXPECT_FALSE(exists("moved2"));
  // An empty 2xx body makes an empty file.
  EXPECT_EQ(downloader.downloadReal("", "empty", "empty", true), 0);
  ASSERT_TRUE(exists("empty"));
  EXPECT_EQ(std::filesystem::file_size(game("empty")), 0u);
  QZCurlFileOneTimeDownloader oneTime;
  EXPECT_TRUE(oneTime.download("", "empty", "empty2", true));
  EXPECT_TRUE(exists("empty2"));
}

TEST_F(DownloaderTest, TransferCutShortTwiceIsRetriedFromTheStart) {
  const std::string body = patternBytes(50000);
  server.setFile("/patch/5.qzp", body);
  HttpFault fault;
  fault.failFirst = 2;
  fault.cutAfterBytes = 20000;
  server.setFault("/patch/5.qzp", fault);
  ASSERT_TRUE(downloader.download(L"patch/", L"5.qzp", L"5.qzp", false));
  EXPECT_EQ(readFile(game("5.qzp")), body);
  const auto requests = server.requestsFor("/patch/5.qzp");
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].header("range"), "");
  EXPECT_EQ(requests[2].header("range"), "");
}

TEST_F(DownloaderTest, TransferAlwaysCutShortGivesUpAfterTheLastRetry) {
  server.setFile("/patch/6.qzp", patternBytes(4000));
  HttpFault fault;
  fault.cutAfterBytes = 100;
  server.setFault("/patch/6.qzp", fault);
  EXPECT_EQ(downloader.downloadReal("patch/", "6.qzp", "6.qzp", true), CURLE_PARTIAL_FILE);
  server.clearRequests();
  EXPECT_FALSE(downloader.download(L"patch/", L"6.qzp", L"6.qzp", true));
  EXPECT_EQ(server.requestsFor("/patch/6.qzp").size(), static_cast<size_t>(1 + kDownloadMaxRetries));
  EXPECT_NE(log().find("download try error"), std::string::npos);
}

// Answers held against the size announced before the transfer. A cut answer (ended before its own
// length, or without a length and short of the size) is fetched again; a complete answer of
// another size is asked for once more and then fails, its cause naming the address and both
// sizes; a body going beyond the size stops there and leaves nothing of itself. CutOnly (files
// whose size only shows progress) takes a complete answer whatever its size; without a length of
// the answer's own, the announced size bounds it too.
TEST_F(DownloaderTest, AnswerIsHeldAgainstTheAnnouncedSize) {
  constexpr std::int64_t kSize = 40000;
  const std::string body = patternBytes(kSize);
  server.setFile("/patch/s.qzp", body);
  HttpFault plain;
  HttpFault chunked;
  chunked.chunked = true;
  HttpFault endless = chunked;
  endless.endlessBytes = 8 << 20;
  HttpFault fourTimes;
  fourTimes.bodyRepeat = 4;
  HttpFault cutOnce;
  cutOnce.noContentLength = true;
  cutOnce.cutAfterBytes = kSize / 2;
  cutOnce.failFirst = 1;
  struct Case {
    const char* name;
    HttpFault fault;
    std::int64_t announced;
    QZSizeCheck check;
    std::int64_t kept;  // bytes of the file there before (resumed)
    size_t gets;        // requests the download makes
    const char* cause;  // the failure cause holds this after the address; null: it succeeds
  };
  const auto exact = QZSizeCheck::Exact;
  const auto cutOnly = QZSizeCheck::CutOnly;
  const Case cases[] = {
      {"RightSize", plain, kSize, exact, 0, 1, nullptr},
      {"RightSizeResumed", plain, kSize, exact, kSize / 2, 1, nullptr},
      {"OneByteShortOfTheSize", plain, kSize + 1, exact, 0, 2, "a file of 40000 bytes where 40001 bytes were"},
      {"OneByteShortOfTheSizeResumed", plain, kSize + 1, exact, kSize / 2, 2,
       "a file of 40000 bytes where 40001 bytes were"},
      {"OneByteBeyondTheSize", plain, kSize - 1, exact, 0, 2, "a file of 40000 bytes where 39999 bytes were"},
      {"ChunkedShortOfTheSize", chunked, kSize + 1, exact, 0, 2, "a file of 40000 bytes where 40001 bytes were"},
      {"LengthFourTimesTheSize", fourTimes, kSize, exact, 0, 2, "a file of 160000 bytes where 40000 bytes were"},
      {"EndlessChunked", endless, kSize, exact, 0, 2, "more than the 40000 bytes announced"},
      {"CutOnceWithoutLength", cutOnce, kSize, exact, 0, 2, nullptr},
      {"CutOnlyOneByteShort", plain, kSize + 1, cutOnly, 0, 1, nullptr},
      {"CutOnlyOneByteBeyond", plain, kSize - 1, cutOnly, 0, 1, nullptr},
      {"CutOnlyChunkedShort", chunked, kSize + 1, cutOnly, 0, 1, nullptr},
      {"CutOnlyCutOnceWithoutLength", cutOnce, kSize, cutOnly, 0, 2, nullptr},
      {"CutOnlyEndlessChunked", endless, kSize, cutOnly, 0, 2, "more than the 40000 bytes announced"},
      {"CutOnlyChunkedBeyond", chunked, kSize - 1, cutOnly, 0, 2, "more than the 39999 bytes announced"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.setFault("/patch/s.qzp", c.fault);
    server.clearRequests();
    std::filesystem::remove(game("s.qzp"));
    if (c.kept > 0) writeFile(game("s.qzp"), body.substr(0, static_cast<size_t>(c.kept)));
    const bool ok = downloader.download(L"patch/", L"s.qzp", L"s.qzp", c.kept == 0, c.announced, c.check);
    EXPECT_EQ(ok, c.cause == nullptr) << log();
    EXPECT_EQ(server.requestsFor("/patch/s.qzp").size(), c.gets);
    EXPECT_EQ(downloader.sizeDisagreed(), c.cause != nullptr);
    if (!c.cause) {
      EXPECT_EQ(readFile(game("s.qzp")), body);
      continue;
    }
    const std::string cause = platform::wideToUtf8(QZPatcherUtil::failureCause());
    EXPECT_EQ(cause, server.baseUrl() + "/patch/s.qzp: the server sent " + c.cause +
                         (std::string(c.cause).rfind("more", 0) == 0 ? "" : " announced"));
    // What a resume kept from before stays (less its last byte, fetched again); nothing else.
    std::error_code ec;
    EXPECT_EQ(exists("s.qzp") ? std::filesystem::file_size(game("s.qzp"), ec) : 0u,
              static_cast<std::uintmax_t>(c.kept > 0 ? c.kept - 1 : 0))
        << "nothing of an answer that disagrees is kept";
  }
}

TEST_F(DownloaderTest, ServerIgnoringRangeNeverLeavesACorruptedFile) {
  const std::string body = patternBytes(30000);
  server.setFile("/patch/7.qzp", body);
  HttpFault fault;
  fault.ignoreRange = true;
  server.setFault("/patch/7.qzp", fault);

  // One attempt alone reports the refused resume and leaves only the kept part.
  writeFile(game("7.qzp"), body.substr(0, 10000));
  EXPECT_EQ(downloader.downloadReal("patch/", "7.qzp", "7.qzp", false), CURLE_RANGE_ERROR);
  EXPECT_EQ(readFile(game("7.qzp")), body.substr(0, 9999));

  // The download starts over without the partial data.
  server.clearRequests();
  ASSERT_TRUE(downloader.download(L"patch/", L"7.qzp", L"7.qzp", false));
  EXPECT_EQ(readFile(game("7.qzp")), body);
  const auto requests = server.requestsFor("/patch/7.qzp");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("range"), "bytes=9998-");
  EXPECT_EQ(requests[1].header("range"), "");

  writeFile(game("7b.qzp"), body.substr(0, 500));
  QZCurlFileOneTimeDownloader oneTime;
  ASSERT_TRUE(oneTime.download("patch/", "7.qzp", "7b.qzp", false));
  EXPECT_EQ(readFile(game("7b.qzp")), body);
}

TEST_F(DownloaderTest, ConcurrentCallersAreSerialised) {
  constexpr int kThreads = 4;
  std::vector<std::string> bodies;
  for (int i = 0; i < kThreads; ++i) {
    bodies.push_back(patternBytes(40000 + i * 1000, i + 1));
    server.setFile("/f" + std::to_string(i), bodies.back());
  }
  auto* shared = QZCurlFileDownloader::getInstance();
  EXPECT_EQ(shared, QZCurlFileDownloader::getInstance());
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      const std::wstring name = L"f" + std::to_wstring(i);
      for (int round = 0; round < 3; ++round)
        if (!shared->download(L"", name.c_str(), name.c_str(), true)) ++failures;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(readFile(game("f" + std::to_string(i))), bodies[i]);
}

// Downloads one after another share one connection; a reset of the session (before each version
// file of a run) opens a new one, and a connection the server closed is replaced by a new one.
TEST_F(DownloaderTest, RequestsShareOneConnectionUntilTheSessionIsReset) {
  const std::string patcher = "104\n2\n", client = "104\n100\n", ads = patternBytes(3000);
  server.setFile("/patcher_version", patcher);
  server.setFile("/client_version", client);
  server.setFile("/ads_files", ads);
  server.setFile("/patch/104.QZP", patternBytes(5000));
  for (const char* name : {"patcher_version", "ads_files", "client_version"}) {
    SCOPED_TRACE(name);
    const std::wstring wide = platform::utf8ToWide(name);
    ASSERT_TRUE(downloader.download(L"", wide.c_str(), wide.c_str(), true));
  }
  double size = 0;
  ASSERT_TRUE(downloader.getSize(L"patch/", L"104.QZP", &size));
  EXPECT_EQ(size, 5000);
  EXPECT_EQ(readFile(game("patcher_version")), patcher);
  EXPECT_EQ(readFile(game("ads_files")), ads);
  EXPECT_EQ(readFile(game("client_version")), client);
  EXPECT_EQ(server.requestCount(), 4u);
  EXPECT_EQ(server.connectionCount(), 1u);

  // A close-delimited answer ends its connection: the next request opens a new one.
  HttpFault closing;
  closing.noContentLength = true;
  server.setFault("/ads_files", closing);
  ASSERT_TRUE(downloader.download(L"", L"ads_files", L"ads_files", true));
  ASSERT_TRUE(downloader.download(L"", L"client_version", L"client_version", true));
  EXPECT_EQ(readFile(game("ads_files")), ads);
  EXPECT_EQ(readFile(game("client_version")), client);
  EXPECT_EQ(server.connectionCount(), 2u);

  downloader.resetSession();
  ASSERT_TRUE(downloader.download(L"", L"client_version", L"client_version", true));
  EXPECT_EQ(server.connectionCount(), 3u) << "a reset session opens a new connection";
}

// The body is written through a buffer; a body that comes slowly still reaches the file as it
// arrives (what a resume after a kill keeps), not only at the end.
TEST_F(DownloaderTest, SlowBodyReachesTheFileWhileItArrives) {
  const std::string body = patternBytes(12000);
  server.setFile("/slow.bin", body);
  HttpFault slow;
  slow.throttleBytesPerSecond = 12000;
  server.setFault("/slow.bin", slow);
  std::atomic<bool> done{false};
  std::thread fetch([&] {
    EXPECT_TRUE(downloader.download(L"", L"slow.bin", L"slow.bin", true));
    done = true;
  });
  std::uintmax_t seenBeforeTheEnd = 0;
  while (!done) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(game("slow.bin"), ec);
    if (!ec && !done && size > 0 && size < body.size()) seenBeforeTheEnd = size;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  fetch.join();
  EXPECT_GT(seenBeforeTheEnd, 0u);
  EXPECT_EQ(readFile(game("slow.bin")), body);
}

TEST_F(DownloaderTest, DestinationThatCannotBeWrittenIsAHardFailure) {
  server.setFile("/a", "abc");
  // A folder in the way of the file.
  std::filesystem::create_directories(game("dir/a"));
  EXPECT_NE(downloader.downloadReal("", "a", "dir/a", true), 0);
  EXPECT_FALSE(downloader.download(L"", L"a", L"no/such/folder/a", true));
  EXPECT_NE(log().find("failed to open file in curl"), std::string::npos);
}


TEST_F(DownloaderTest, GetSizeAsksForTheHeadersOnly) {
  server.setFile("/patch/1.QZP", patternBytes(123456));
  server.setFile("/patch/2.QZP", patternBytes(99));
  HttpFault noLength;
  noLength.noContentLength = true;
  server.setFault("/patch/2.QZP", noLength);
  struct Case {
    const wchar_t* name;
    bool ok;
    double size;
  };
  const Case cases[] = {
      {L"1.QZP", true, 123456},
      {L"2.QZP", true, -1},   // no Content-Length
      {L"3.QZP", false, -1},  // 404: the error page's length is not a size
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::wideToUtf8(c.name));
    double size = 42;
    EXPECT_EQ(downloader.getSize(L"patch/", c.name, &size), c.ok);
    EXPECT_EQ(size, c.size);
  }
  const auto requests = server.requestsFor("/patch/1.QZP");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "HEAD");
  EXPECT_EQ(requests[0].header("user-agent"), "Lumenforge_Launcher");
  EXPECT_EQ(requests[0].header("connection"), "keep-alive");
  EXPECT_NE(log().find("REQ_URL(QZCurlFileDownloader QZCurlFileDownloader::getSize)"), std::string::npos);

  // A download after a size request still works on the same handle.
  ASSERT_TRUE(downloader.download(L"patch/", L"1.QZP", L"1.QZP", true));
  EXPECT_EQ(std::filesystem::file_size(game("1.QZP")), 123456u);

  config->setPatchUrl(("http://127.0.0.1:" + std::to_string(qztest::unusedLoopbackPort()) + "/").c_str());
  double size = 42;
  EXPECT_FALSE(downloader.getSize(L"patch/", L"1.QZP", &size));
  EXPECT_NE(log().find("failed to curl-perform: [7]"), std::string::npos);
  EXPECT_FALSE(downloader.download(L"patch/", L"1.QZP", L"x", true));
}

TEST_F(DownloaderTest, AddressJoinsBaseFolderAndNameAndCollapsesOnlyAStrayDoubleSlash) {
  struct Case {
    const char* base;
    const char* folder;
    const char* name;
    bool collapse;
    const char* address;
  };
  const Case cases[] = {
      {"http://h/", "patch/", "1.qzp", true, "http://h/patch/1.qzp"},
      // The first "//" is the scheme's, so a double slash after the server name stays.
      {"http://h/", "/patch/", "1.qzp", true, "http://h//patch/1.qzp"},
      {"https://h/", "/p/", "x", true, "https://h//p/x"},
      {"h.example/", "/p/", "x", true, "h.example/p/x"},
      {"h.example/", "/p/", "x", false, "h.example//p/x"},
      // The base is a folder: one without its "/" gets it, so names are not glued onto its last part.
      {"http://h/game", "patch/", "1.qzp", true, "http://h/game/patch/1.qzp"},
      {"http://u:secret@h/game", "", "x", true, "http://u:secret@h/game/x"},
      // Backslashes become slashes before the trailing "/" is looked for: no "//" after the base.
      {"http://h/game\\", "patch/", "1.qzp", false, "http://h/game/patch/1.qzp"},
      {"http://h\\game\\", "", "client_version", false, "http://h/game/client_version"},
  };
  for (const auto& c : cases) {
    config->setPatchUrl(c.base);
    EXPECT_EQ(QZCurlTransfer::buildAddress(c.folder, c.name, c.collapse), c.address);
  }
  EXPECT_NE(log().find("PATCH_URL has no trailing \"/\": using http://h/game/"), std::string::npos) << log();
  EXPECT_EQ(log().find("secret"), std::string::npos) << "the logged address keeps no password";
}

// A failed transfer leaves its cause for the front end: the address without user information and
// the HTTP status or libcurl's words, or the file that could not be written. The next transfer
// forgets it.
TEST_F(DownloaderTest, FailureLeavesItsCauseAndTheNextTransferForgetsIt) {
  server.setFile("/a", "abc");
  const std::string base = server.baseUrl();
  const std::string withPassword = "http://user:secret@" + base.substr(std::string("http://").size());
  const std::string refused = "http://127.0.0.1:" + std::to_string(qztest::unusedLoopbackPort());
  std::filesystem::create_directories(game("dir/a"));  // a folder in the way of the file
  struct Case {
    const char* name;
    std::string patchUrl;
    const wchar_t* file;
    const wchar_t* destination;
    std::string cause;  // empty: success
  };
  const Case cases[] = {
      {"NotFound", base + "/", L"missing", L"m", base + "/missing: HTTP status 404"},
      {"CredentialsKeptOut", withPassword + "/", L"missing", L"m", base + "/missing: HTTP status 404"},
      {"Refused", refused + "/", L"a", L"a", refused + "/a: Failed to connect to 127.0.0.1 port "},
      {"NotWritable", base + "/", L"a", L"dir/a", "cannot write dir/a: Is a directory"},
      {"NoFolder", base + "/", L"a", L"no/such/a", "cannot write no/such/a: No such file or directory"},
      {"Success", base + "/", L"a", L"a", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QZPatcherUtil::noteFailureCause(L"an earlier cause");
    config->setPatchUrl(c.patchUrl.c_str());
    EXPECT_EQ(downloader.download(L"", c.file, c.destination, true), c.cause.empty());
    const std::string cause = platform::wideToUtf8(QZPatcherUtil::failureCause());
    if (c.cause.empty()) EXPECT_EQ(cause, "");
    else EXPECT_EQ(cause.rfind(c.cause, 0), 0u) << cause;
    EXPECT_EQ(cause.find("secret"), std::string::npos);
  }
  // The size request and the one-time downloader leave theirs too.
  config->setPatchUrl((base + "/").c_str());
  double size = 0;
  EXPECT_FALSE(downloader.getSize(L"patch/", L"none", &size));
  EXPECT_EQ(QZPatcherUtil::failureCause(), platform::utf8ToWide(base + "/patch/none: HTTP status 404"));
  QZCurlFileOneTimeDownloader oneTime;
  EXPECT_FALSE(oneTime.download(L"", L"gone", L"g", true));
  EXPECT_EQ(QZPatcherUtil::failureCause(), platform::utf8ToWide(base + "/gone: HTTP status 404"));
}

TEST_F(DownloaderTest, TextsThatCannotBeConvertedFailWithoutARequest) {
  const std::wstring tooLong(2000, L'a');
  EXPECT_FALSE(downloader.download(L"", tooLong.c_str(), L"x", true));
  EXPECT_FALSE(downloader.download(L"", L"x", nullptr, true));
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_NE(log().find("failed to convert unicode: "), std::string::npos);
}

class RawServerTest : public dltest::DownloaderFixture {
 protected:
  RawServerTest() {
    if (raw.port() == 0) ADD_FAILURE() << "no listening socket";
  }
  std::string configText() const override {
    return "[CONFIG]\nTITLE=STONEMARROW\nLANGUAGE=EN\nPATCH_URL=http://127.0.0.1:" + std::to_string(raw.port()) + "/\n";
  }
  qztest::RawAnswerServer raw;
};

// An answer whose first header line is folded (starts with a blank), after an earlier transfer of
// the same downloader: a failed transfer, never a write into the earlier answer's freed headers
// (the address sanitizer stops the run at that), and the next transfer works again. For the shared
// downloader's downloads and size requests and for a one-time downloader used twice.
TEST_F(RawServerTest, FoldedFirstHeaderLineAfterAnEarlierTransferFailsCleanly) {
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
  const std::string folded = "HTTP/1.1 200 OK\r\n Folded: x\r\nContent-Length: 5\r\n\r\nhello";
  raw.setAnswers({ok, folded, ok, folded, ok, folded, ok});
  QZCurlFileDownloader downloader;
  EXPECT_EQ(downloader.downloadReal("", "a", "a", true), 0);
  EXPECT_NE(downloader.downloadReal("", "b", "b", true), 0);
  EXPECT_FALSE(exists("b"));
  double size = 0;
  EXPECT_TRUE(downloader.getSize(L"", L"c", &size));
  EXPECT_EQ(size, 5);
  EXPECT_FALSE(downloader.getSize(L"", L"d", &size));
  QZCurlFileOneTimeDownloader once;
  EXPECT_TRUE(once.download("", "e", "e", true));
  EXPECT_FALSE(once.download("", "f", "f", true));
  EXPECT_FALSE(exists("f"));
  EXPECT_EQ(downloader.downloadReal("", "g", "g", true), 0);
  EXPECT_EQ(readFile(game("g")), "hello");
}

}  // namespace
