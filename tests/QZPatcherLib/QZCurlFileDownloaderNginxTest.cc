// The shared downloader against a real web server (Debian's nginx on a loopback port).
#include "QZPatcherLib/QZCurlFileDownloader.h"
#include "tests/QZPatcherLib/DownloaderTestFixture.h"
#include "tests/support/NginxServer.h"

namespace {

using dltest::patternBytes;
using qztest::readFile;
using qztest::writeFile;

class DownloaderNginxTest : public dltest::DownloaderFixture {
 protected:
  void SetUp() override {
    if (!qztest::NginxServer::available()) GTEST_SKIP() << "nginx is not installed";
    DownloaderFixture::SetUp();
    std::filesystem::create_directories(docRoot / "patch");
    writeFile(docRoot / "patch" / "4.qzp", body);
    writeFile(docRoot / "client_version", "1234");
    nginx = std::make_unique<qztest::NginxServer>(docRoot);
    ASSERT_TRUE(nginx->running()) << nginx->error();
    config->setPatchUrl((nginx->baseUrl() + "/").c_str());
  }
  void TearDown() override {
    nginx.reset();
    if (!qztest::NginxServer::available()) return;
    DownloaderFixture::TearDown();
  }

  const std::string body = patternBytes(3 * 1024 * 1024 + 17);
  std::filesystem::path docRoot = box / "www";
  std::unique_ptr<qztest::NginxServer> nginx;
  QZCurlFileDownloader downloader;
};

TEST_F(DownloaderNginxTest, FullDownloadAndNoCacheFile) {
  ASSERT_TRUE(downloader.download(L"patch/", L"4.qzp", L"4.qzp", true));
  EXPECT_EQ(readFile(game("4.qzp")), body);
  ASSERT_TRUE(downloader.download(L"", L"client_version", L"ssvi", true));
  EXPECT_EQ(readFile(game("ssvi")), "1234");
}

TEST_F(DownloaderNginxTest, ResumeFromTheMiddle) {
  writeFile(game("4.qzp"), body.substr(0, body.size() / 2));
  ASSERT_TRUE(downloader.download(L"patch/", L"4.qzp", L"4.qzp", false));
  EXPECT_EQ(readFile(game("4.qzp")), body);
  EXPECT_NE(log().find("resume downloading - 4.qzp(" + std::to_string(body.size() / 2 - 1) + "Bytes)"),
            std::string::npos);
}

TEST_F(DownloaderNginxTest, HeadSizeAndMissingFiles) {
  double size = 0;
  ASSERT_TRUE(downloader.getSize(L"patch/", L"4.qzp", &size));
  EXPECT_EQ(size, static_cast<double>(body.size()));
  EXPECT_FALSE(downloader.getSize(L"patch/", L"5.qzp", &size));
  EXPECT_EQ(size, -1);

  writeFile(game("5.qzp"), "stale");
  EXPECT_FALSE(downloader.download(L"patch/", L"5.qzp", L"5.qzp", false));
  EXPECT_FALSE(exists("5.qzp"));
  EXPECT_NE(log().find("failed to response : 404"), std::string::npos);
}

}  // namespace
