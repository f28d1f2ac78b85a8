// The game-content fixture itself: the server's patches lead from every version to the next, the
// full copy on the server is the install version, and the additional files sit where the list says.
#include <gtest/gtest.h>

#include <chrono>

#include "QZPatcherLib/QZPatcherUtilApply.h"
#include "QZPatcherLib/QZPatcherUtilPackage.h"
#include "tests/support/FlowTestBase.h"

namespace {

namespace fs = std::filesystem;
using qztest::readFile;

// Maps each regular file's path relative to root, with forward slashes, to its bytes; folders are
// left out, so the map compares directly with the model's file maps.
std::map<std::string, std::string> filesBelow(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) out[e.path().lexically_relative(root).generic_string()] = readFile(e.path());
  }
  return out;
}

class GameContentTest : public qztest::FlowTestBase {};

TEST_F(GameContentTest, ServerPatchesLeadFromTheFirstVersionToTheLatest) {
  // The true argument makes the server tree include the patch folder, which the false form below
  // leaves out.
  buildServer(true);
  buildGame(100);
  EXPECT_EQ(filesBelow(gameDir), model.gameFiles(100));
  // Applies 101, 102 and 103 in turn; after each, the folder must equal the model's next version
  // exactly, and err carries the failure code into the message.
  for (int v = 101; v <= 103; ++v) {
    const fs::path patch = serverRoot / "patch" / (std::to_string(v) + ".QZP");
    ASSERT_TRUE(fs::exists(patch)) << patch;
    std::int32_t err = 0;
    ASSERT_TRUE(QZPatcherUtil::applyPatch(patch.wstring().c_str(), L"", err)) << v << " code " << err;
    EXPECT_EQ(filesBelow(gameDir), model.gameFiles(v)) << "after the patch to " << v;
  }
}

TEST_F(GameContentTest, EveryVersionOfTheGameFolderPassesTheFullPackCheck) {
  for (int v = 100; v <= 103; ++v) {
    buildGame(v);
    MetaDataPackageDescSet meta;
    // The meta path is relative; it resolves inside the game folder because the fixture makes that
    // the working folder.
    ASSERT_TRUE(QZPatcherUtil::readPackageMetaData(L"Qzz/qzd00000.meta", meta)) << v;
    EXPECT_EQ(meta._versionInfo._version, static_cast<std::uint32_t>(v));
    EXPECT_EQ(meta._packageDescs.size(), 3u);
    QZPackEntryList bad;
    // An empty bad list means every pack file matches what the meta data describes.
    ASSERT_TRUE(QZPatcherUtil::buildFileListToUpdate(L"Qzz/qzd00000.meta", &bad, true, {})) << v;
    EXPECT_TRUE(bad.empty()) << v;
  }
}

TEST_F(GameContentTest, EveryVersionChangesSomePackAndTheExecutable) {
  for (int v = 101; v <= 103; ++v) {
    const auto before = model.gameFiles(v - 1), after = model.gameFiles(v);
    int changedPacks = 0;
    for (int k = 1; k <= model.options().packCount; ++k) {
      const std::string name = model.packFileName(k);
      if (before.at(name) != after.at(name)) ++changedPacks;
    }
    // Between two consecutive versions exactly one pack file differs, so each patch touches one
    // pack.
    EXPECT_EQ(changedPacks, 1) << v;
    EXPECT_NE(before.at("bin64/Game.exe"), after.at("bin64/Game.exe"));
    EXPECT_NE(before.at("Qzz/qzd00000.meta"), after.at("Qzz/qzd00000.meta"));
  }
}

TEST_F(GameContentTest, ServerTreeHoldsTheFilesTheFlowsFetch) {
  // The install version chooses which full copy the server holds under client/.
  model.options().installVersion = 102;
  buildServer(false);
  EXPECT_EQ(readFile(serverRoot / "client_version"), "103\n100\n");
  EXPECT_EQ(readFile(serverRoot / "install_client_version"), "build102\n");
  const fs::path client = serverRoot / "client" / "build102";
  // The full copy under client/build102 must hold every file of version 102 with the same bytes.
  for (const auto& [name, bytes] : model.gameFiles(102)) EXPECT_EQ(readFile(client / name), bytes) << name;
  EXPECT_EQ(readFile(client / "bin_path"), "bin\nbin64\nbin64\\plugins\n");
  EXPECT_EQ(readFile(serverRoot / "ads_files"), "banner01.png 7\nnotice.txt 3\nintro.webm 2\n");
  // The folder under ads is the last four characters of the name, then its version: banner01.png
  // at version 7 lands in ads/.png/7.
  EXPECT_TRUE(fs::exists(serverRoot / "ads/.png/7/banner01.png"));
  EXPECT_TRUE(fs::exists(serverRoot / "ads/.txt/3/notice.txt"));
  EXPECT_TRUE(fs::exists(serverRoot / "ads/webm/2/intro.webm"));
  EXPECT_TRUE(fs::exists(serverRoot / "OLD_service.ini"));
  EXPECT_TRUE(fs::exists(serverRoot / "_DE__Resource.ini"));
  // Without the true argument no patch folder is written.
  EXPECT_FALSE(fs::exists(serverRoot / "patch"));
}

TEST_F(GameContentTest, SettingsPointAtTheLocalServerAndTheGameFolderIsCurrent) {
  buildServer(false);
  // The settings point the patch URL at the local server and every UI text reads "UI<n>".
  EXPECT_EQ(config().getConfigValueA("PATCH_URL", ""), server.baseUrl() + "/");
  EXPECT_EQ(getPatcherUiString(44), L"UI44");
  // Building the server also leaves the working folder at the game folder, which relative paths in
  // the flows rely on.
  EXPECT_TRUE(fs::equivalent(fs::current_path(), gameDir));
}

}  // namespace
