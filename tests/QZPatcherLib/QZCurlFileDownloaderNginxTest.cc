// The shared downloader against a real web server (Debian's nginx on a loopback port).

#include "QZPatcherLib/QZCurlFileDownloader.h"
#include "tests/QZPatcherLib/DownloaderTestFixture.h"
#include "tools/fixtures/NginxServer.h"
#include "tools/fixtures/RunProgram.h"

namespace {

using dltest::patternBytes;
using qztest::readFile;
using qztest::writeFile;

// Serves a real nginx from docRoot holding a 3 MiB + 17 byte patch and a client_version file.
// PATCH_URL is pointed at it instead of the fixture's built-in server.
class DownloaderNginxTest : public dltest::DownloaderFixture {
 protected:
  void SetUp() override {
    // The skip comes before the base SetUp, so nothing of the fixture is set up when nginx is
    // missing.
    if (!qztest::NginxServer::available()) GTEST_SKIP() << "nginx is not installed";
    DownloaderFixture::SetUp();
    std::filesystem::create_directories(docRoot / "patch");
    writeFile(docRoot / "patch" / "4.qzp", body);
    writeFile(docRoot / "client_version", "1234");
    nginx = std::make_unique<qztest::NginxServer>(docRoot);
    ASSERT_TRUE(nginx->running()) << nginx->error();
    // The trailing '/' lets the folder argument ("patch/" or "") and the file name follow the base
    // URL directly.
    config->setPatchUrl((nginx->baseUrl() + "/").c_str());
  }
  void TearDown() override {
    nginx.reset();
    // This mirrors the skip in SetUp: when nginx is absent the base SetUp never ran, so its
    // teardown is not run either.
    if (!qztest::NginxServer::available()) return;
    DownloaderFixture::TearDown();
  }

  // The size is not a round number, so a resume point or buffer boundary does not land on an exact
  // multiple.
  const std::string body = patternBytes(3 * 1024 * 1024 + 17);
  std::filesystem::path docRoot = box / "www";
  std::unique_ptr<qztest::NginxServer> nginx;
  QZCurlFileDownloader downloader;
};

TEST_F(DownloaderNginxTest, FullDownloadAndNoCacheFile) {
  // The arguments are server folder, server name, local name, and a flag. True fetches from the
  // start, while false lets an existing local file be resumed.
  ASSERT_TRUE(downloader.download(L"patch/", L"4.qzp", L"4.qzp", true));
  EXPECT_EQ(readFile(game("4.qzp")), body);
  // An empty folder reads from the server root, and the file is stored under a different local
  // name.
  ASSERT_TRUE(downloader.download(L"", L"client_version", L"ssvi", true));
  EXPECT_EQ(readFile(game("ssvi")), "1234");
}

TEST_F(DownloaderNginxTest, ResumeFromTheMiddle) {
  writeFile(game("4.qzp"), body.substr(0, body.size() / 2));
  ASSERT_TRUE(downloader.download(L"patch/", L"4.qzp", L"4.qzp", false));
  EXPECT_EQ(readFile(game("4.qzp")), body);
  // The log names one byte fewer than the part on disk: 3145745 / 2 = 1572872 bytes are written,
  // and the log reads "4.qzp(1572871Bytes)".
  EXPECT_NE(log().find("resume downloading - 4.qzp(" + std::to_string(body.size() / 2 - 1) + "Bytes)"),
            std::string::npos);
}

TEST_F(DownloaderNginxTest, HeadSizeAndMissingFiles) {
  double size = 0;
  // getSize reports the length without fetching the body. For a missing file it returns false and
  // sets the size to -1.
  ASSERT_TRUE(downloader.getSize(L"patch/", L"4.qzp", &size));
  EXPECT_EQ(size, static_cast<double>(body.size()));
  EXPECT_FALSE(downloader.getSize(L"patch/", L"5.qzp", &size));
  EXPECT_EQ(size, -1);

  // After the 404 the stale local file is removed rather than left half-valid.
  writeFile(game("5.qzp"), "stale");
  EXPECT_FALSE(downloader.download(L"patch/", L"5.qzp", L"5.qzp", false));
  EXPECT_FALSE(exists("5.qzp"));
  EXPECT_NE(log().find("failed to response : 404"), std::string::npos);
}

// A self-signed certificate for 127.0.0.1 made with the openssl command; false when it fails.
bool makeSelfSignedCertificate(const std::filesystem::path& certificate, const std::filesystem::path& key) {
  // The key is written without a passphrase (-nodes), and the subjectAltName matches 127.0.0.1.
  // That way the only reason for a refusal is that the certificate is self-signed, not a name
  // mismatch.
  return qztest::runProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                             "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key.string(),
                             "-out", certificate.string()}) == 0;
}

class DownloaderTlsTest : public dltest::DownloaderFixture {
 protected:
  void SetUp() override {
    if (!qztest::NginxServer::available()) GTEST_SKIP() << "nginx is not installed";
    DownloaderFixture::SetUp();
    // This skip comes after the base SetUp, so TearDown still runs the base teardown, since nginx
    // is available.
    if (!makeSelfSignedCertificate(box / "cert.pem", box / "key.pem")) GTEST_SKIP() << "openssl cannot make a certificate";
    std::filesystem::create_directories(box / "www");
    writeFile(box / "www" / "client_version", "77");
    nginx = std::make_unique<qztest::NginxServer>(box / "www", box / "cert.pem", box / "key.pem");
    ASSERT_TRUE(nginx->running()) << nginx->error();
    config->setPatchUrl((nginx->baseUrl() + "/").c_str());
  }
  void TearDown() override {
    nginx.reset();
    if (!qztest::NginxServer::available()) return;
    DownloaderFixture::TearDown();
  }

  std::unique_ptr<qztest::NginxServer> nginx;
  QZCurlFileDownloader downloader;
};

TEST_F(DownloaderTlsTest, CertificateVerificationFollowsTheHttpSettings) {
  // On by default: an untrusted certificate is refused.
  EXPECT_EQ(downloader.downloadReal("", "client_version", "ssvi", true), CURLE_PEER_FAILED_VERIFICATION);
  EXPECT_FALSE(exists("ssvi"));
  double size = 0;
  EXPECT_FALSE(downloader.getSize(L"", L"client_version", &size));
  // The one-time downloader also refuses, so every transfer path reads the same setting.
  QZCurlFileOneTimeDownloader oneTime;
  EXPECT_FALSE(oneTime.download("", "client_version", "ssvi", true));

  // Off only when the settings say so.
  GlobalCurlConfig settings = getGlobalCurlConfig();
  // The global settings are changed through a copy and set back, and later transfers in every path
  // then accept the certificate.
  settings._enabledSSLVerify = false;
  setGlobalCurlConfig(settings);
  ASSERT_TRUE(downloader.download(L"", L"client_version", L"ssvi", true));
  EXPECT_EQ(readFile(game("ssvi")), "77");
  EXPECT_TRUE(downloader.getSize(L"", L"client_version", &size));
  // The server's file holds "77", so its size is 2.
  EXPECT_EQ(size, 2);
  EXPECT_TRUE(QZCurlFileOneTimeDownloader().download("", "client_version", "ssvi2", true));

  // The plain-transfer mode does not apply the settings, and so never turns verification off.
  enableHttpMode(L"PATCHER");
  // After the plain-transfer mode is enabled, the earlier setting no longer turns verification
  // off.
  EXPECT_EQ(downloader.downloadReal("", "client_version", "ssvi3", true), CURLE_PEER_FAILED_VERIFICATION);
}

}  // namespace
