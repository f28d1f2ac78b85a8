/*
 * Tests how language codes in the launcher config map to the patcher's numeric language index, in
 * both directions. The fixture writes a config.ini into a temp folder, builds a LauncherConfig
 * from it and installs it as the instance QZPatcherUtil reads. TearDown clears that instance so no
 * later test reads a freed config. Tests either set a code and read the index, or set an index and
 * read back the code the config now holds.
 */
#include <gtest/gtest.h>

#include "Platform/TextCodec.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "QZPatcherLib/QZPatcherUtilLanguage.h"
#include "tests/support/PlatformFakes.h"
#include "tools/fixtures/TempDir.h"

namespace {

class LanguageTest : public testing::Test {
 protected:
  void SetUp() override {
    qztest::writeFile(dir / "config.ini", "[CONFIG]\nTITLE=STONEMARROW\nLANGUAGE=EN\n");
    LauncherConfig::Options options;
    options.executableFolder = dir.path();
    options.currentFolder = dir.path();
    options.prompt = std::make_shared<qztest::ScriptedPrompt>();
    config = std::make_unique<LauncherConfig>(options);
    LauncherConfig::setInstanceForTest(config.get());
  }
  void TearDown() override { LauncherConfig::setInstanceForTest(nullptr); }

  qztest::TempDir dir;
  std::unique_ptr<LauncherConfig> config;
};

TEST_F(LanguageTest, CodesReadAsTheirIndex) {
  struct Case {
    const wchar_t* code;
    int index;
  };
  // Two codes share an index each: ES and SP both give 3, TW and CN both give 11.
  const Case cases[] = {
      {L"KR", 0},  {L"EN", 1},  {L"CH", 2},  {L"ES", 3},  {L"SP", 3}, {L"PT", 4},  {L"TR", 5},
      {L"FR", 6},  {L"TH", 7},  {L"ID", 8},  {L"RU", 9},  {L"PL", 10}, {L"TW", 11}, {L"CN", 11},
      {L"JP", 12}, {L"DE", 13},
      // Anything else reads as English: codes are exact and case-sensitive.
      {L"kr", 1},  {L"", 1},    {L"XX", 1},  {L"KR ", 1}, {L"KRX", 1},
  };
  for (const auto& c : cases) {
    config->setLanguage(c.code);
    EXPECT_EQ(QZPatcherUtil::getLanguageIndex(), c.index) << "code \"" << platform::wideToUtf8(c.code) << "\"";
  }
}

TEST_F(LanguageTest, EveryIndexRoundTripsThroughItsWrittenCode) {
  // The code setLanguageByIndex writes for each index, so index 3 writes SP and index 11 writes
  // TW; ES and CN are read but never written.
  const wchar_t* written[] = {L"KR", L"EN", L"CH", L"SP", L"PT", L"TR", L"FR",
                              L"TH", L"ID", L"RU", L"PL", L"TW", L"JP", L"DE"};
  for (std::uint32_t index = 0; index < QZPatcherUtil::kLanguageCount; ++index) {
    QZPatcherUtil::setLanguageByIndex(index);
    EXPECT_EQ(config->getLanguage(), written[index]);
    EXPECT_EQ(QZPatcherUtil::getLanguageIndex(), static_cast<int>(index));
  }
}

TEST_F(LanguageTest, IndexOutOfRangeChangesNothing) {
  config->setLanguage(L"ES");
  // With 14 languages, 14 is the first index out of range; 0xFFFFFFFF checks that the largest
  // unsigned value does not wrap back into range.
  for (std::uint32_t index : {14u, 15u, 0xFFFFFFFFu}) {
    QZPatcherUtil::setLanguageByIndex(index);
    EXPECT_EQ(config->getLanguage(), L"ES");
  }
}

}  // namespace
