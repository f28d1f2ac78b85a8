// Configuration refresh ("service.ini", "Resource.ini") against the local patch server.
#include <gtest/gtest.h>

#include <algorithm>

#include "QZPatcherLib/QZPatchFlow.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"
#include "tests/support/FlowTestBase.h"

namespace {

namespace fs = std::filesystem;
using qztest::readFile;
using qztest::writeFile;

class ConfigRefreshTest : public qztest::FlowTestBase {
 protected:
  void SetUp() override {
    FlowTestBase::SetUp();
    // This fills the local patch server with the model's files.
    buildServer();
    config().setCountry(L"NA");  // a region whose service file is fetched
  }
  QZPatchFlow flow;
};

TEST_F(ConfigRefreshTest, ServiceFileByIndex) {
  // Whatever service.ini held before, index 0 replaces it with the server's OLD text.
  writeFile(game("service.ini"), "old\n");
  EXPECT_TRUE(flow.updateServiceIniByIndex(0));
  EXPECT_EQ(read("service.ini"), model.serviceIniText("OLD"));
  EXPECT_TRUE(flow.updateServiceIniByIndex(1));
  EXPECT_EQ(read("service.ini"), model.serviceIniText("NEW"));
  // Index 2 has no file. The call returns false, leaves index 1's text in place, and logs the
  // index in the type field.
  EXPECT_FALSE(flow.updateServiceIniByIndex(2));
  EXPECT_EQ(read("service.ini"), model.serviceIniText("NEW"));
  EXPECT_TRUE(logged("failed download(service.ini - type(2))"));
}

TEST_F(ConfigRefreshTest, ServiceFileByTypeAndAMissingOneKeepsTheOld) {
  // Here the file is chosen by its type name. "XX" has no file on the server, so the earlier NA
  // text survives.
  EXPECT_TRUE(flow.updateServiceIni("NA"));
  EXPECT_EQ(read("service.ini"), model.serviceIniText("NA"));
  EXPECT_FALSE(flow.updateServiceIni("XX"));
  EXPECT_EQ(read("service.ini"), model.serviceIniText("NA"));
  EXPECT_TRUE(logged("failed download(service.ini - type(XX))"));
}

TEST_F(ConfigRefreshTest, ResourceFileIsReplacedOrFetchedWhenMissing) {
  // An existing Resource.ini naming _KR_ is replaced whole by the _DE_ file. After the file is
  // removed, the _EN_ file is fetched anew.
  writeFile(game("Resource.ini"), "[SERVICE]\nRES = _KR_\n");
  EXPECT_TRUE(flow.updateResourceIni(L"", L"_DE_"));
  EXPECT_EQ(read("Resource.ini"), model.resourceIniText("_DE_"));
  fs::remove(game("Resource.ini"));
  EXPECT_TRUE(flow.updateResourceIni(L"", L"_EN_"));
  EXPECT_EQ(read("Resource.ini"), model.resourceIniText("_EN_"));
  // Neither successful update leaves a Resource.ini.tmp behind.
  EXPECT_FALSE(exists("Resource.ini.tmp"));
}

TEST_F(ConfigRefreshTest, AFailedResourceDownloadKeepsTheOldFile) {
  writeFile(game("Resource.ini"), "[SERVICE]\nRES = _KR_\n");
  EXPECT_FALSE(flow.updateResourceIni(L"", L"_FR_"));  // the server has no such file
  // The old content survives byte for byte.
  EXPECT_EQ(read("Resource.ini"), "[SERVICE]\nRES = _KR_\n");
  EXPECT_FALSE(exists("Resource.ini.tmp"));
}

}  // namespace
