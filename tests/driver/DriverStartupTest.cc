// qzpatch started as a user starts it, in a game folder: its start-up installs the deployment's
// settings alphabet before the settings are read, and the program carries the Foundation's
// manager locks although nothing in it names them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "QZLauncherCEF/environment/LauncherStartup.h"
#include "tests/environment/EnvironmentTestUtil.h"
#include "tests/support/LocalHttpServer.h"
#include "tools/fixtures/RunProgram.h"
#include "tools/fixtures/TempDir.h"

namespace {

namespace fs = std::filesystem;

const fs::path kDriver = fs::path(QZ_BINARY_DIR) / "bin" / "qzpatch";

// The patch server named only inside the DATA value is the one the driver asks; the plain value
// beside it is not used.
TEST(DriverStartup, DataValueIsDecodedWithTheDeploymentAlphabet) {
  qztest::LocalHttpServer server;
  qztest::TempDir dir;
  const fs::path game = dir / "game";
  fs::create_directories(game);
  const std::string settings = "[CONFIG]\nPATCH_URL=" + server.baseUrl() + "/data/\n";
  qztest::writeFile(game / "config.ini",
                    "[CONFIG]\nPATCH_URL=" + server.baseUrl() + "/plain/\nDATA=" +
                        envtest::encodeSettingsBlob(envtest::kTestAlphabet, "Qz9 aBc7", settings) + "\n");
  qztest::writeFile(game / kSettingsAlphabetFileName, envtest::kTestAlphabet + "\n");

  qztest::ScopedCurrentDir cwd(game);
  EXPECT_NE(qztest::runProgram({kDriver.string(), "--silent", "--quiet"}), 0);  // the server has nothing
  const auto requests = server.requests();
  ASSERT_FALSE(requests.empty()) << qztest::readFile(game / "update.log");
  for (const auto& request : requests) EXPECT_EQ(request.path.rfind("/data/", 0), 0u) << request.path;
}

// The manager objects register their locks at start-up; their object file must be in the driver.
TEST(DriverStartup, TheDriverCarriesTheManagerLocks) {
  const std::string image = qztest::readFile(kDriver);
  for (const char* name : {"AccessManager:mLock", "Access<__TLock>::mLock", "TddManager::mLock", "SehManager::mLock",
                           "ThreadManager::mLock"}) {
    EXPECT_NE(image.find(name), std::string::npos) << name;
  }
}

}  // namespace
