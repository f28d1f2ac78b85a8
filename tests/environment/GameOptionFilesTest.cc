// Game options: reading with clamps and region rules, kept lines, saving, the event-log file, the
// small layout, the machine lists, and use from several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Platform/TextCodec.h"
#include "QZLauncherCEF/environment/GameOption.h"
#include "QZLauncherCEF/environment/OptionText.h"
#include "QZLauncherCEF/environment/Telemetry.h"
#include "tests/environment/GameOptionTestUtil.h"

namespace {

using envtest::OptionSandbox;
using qztest::readFile;
using qztest::writeFile;

constexpr char kLauncherFile[] =
    "LauncherResourceType = 2\nwebvLanguage = 0\nlauncherRetain = 0\nlauncherMiniMode = 0\nlauncherGpu = 1\n";

TEST(GameOptionLoad, ClampsOfTheGameFile) {
  struct Row {
    const char* line;
    const wchar_t* country;
    int GameOption::Values::*field;
    int expected;
  };
  const Row rows[] = {
      {"graphicOption = 12", L"KR", &GameOption::Values::graphicOption, 9},
      {"graphicOption = -3", L"KR", &GameOption::Values::graphicOption, 0},
      {"graphicOption = 4", L"KR", &GameOption::Values::graphicOption, 4},
      {"textureQuality = -1", L"KR", &GameOption::Values::textureQuality, 0},
      {"textureQuality = 7", L"KR", &GameOption::Values::textureQuality, 2},
      {"AudioResourceType = 3", L"TW", &GameOption::Values::audioResourceType, 3},
      {"AudioResourceType = 99", L"KR", &GameOption::Values::audioResourceType, 1},  // 21, then "no choice"
      {"AudioResourceType = 99", L"TW", &GameOption::Values::audioResourceType, 2},
      {"AudioResourceType = -5", L"TW", &GameOption::Values::audioResourceType, 0},
      {"width = 99999999999999", L"KR", &GameOption::Values::width, 2147483647},  // held, never wraps
      {"height = 900abc", L"KR", &GameOption::Values::height, 900},
      {"windowed = x", L"KR", &GameOption::Values::windowed, 0},
      {"version = 7", L"KR", &GameOption::Values::version, 7},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    OptionSandbox sandbox(row.country);
    sandbox.writeGameFile(std::string(row.line) + "\n");
    sandbox.writeLauncherFile(kLauncherFile);
    auto options = sandbox.make();
    const GameOption::Values values = options->getValues();
    EXPECT_TRUE(values.loaded);
    EXPECT_FALSE(values.dirty);
    EXPECT_EQ(values.*row.field, row.expected);
  }
}

TEST(GameOptionLoad, LauncherResourceTypeByRegion) {
  struct Row {
    const wchar_t* title;
    const wchar_t* country;
    const char* fileValue;
    const char* resourceIni;  // null: no "Resource.ini"
    int expected;
  };
  const Row rows[] = {
      {L"STONEMARROW", L"TR", "3", nullptr, 14},  {L"STONEMARROW", L"TR", "6", nullptr, 6},
      {L"STONEMARROW", L"SA", "5", nullptr, 11},  {L"STONEMARROW", L"SA", "8", nullptr, 8},
      {L"STONEMARROW", L"TH", "2", nullptr, 12},  {L"STONEMARROW", L"ID", "2", nullptr, 2},
      {L"STONEMARROW", L"ID", "7", nullptr, 13},  {L"STONEMARROW", L"GT", "4", nullptr, 9},
      {L"STONEMARROW", L"GT", "1", nullptr, 1},   {L"STONEMARROW", L"KR", "25", nullptr, 21},
      {L"STONEMARROW", L"KR", "-3", nullptr, 0},  {L"STONEMARROW", L"NA", "3", "[SERVICE]\nRES=_DE_\n", 3},
      {L"CINDERFIELD", L"KR", "4", "[SERVICE]\nRES=_TW_\n", 9},
      {L"CINDERFIELD", L"KR", "4", nullptr, 4},
      {L"CINDERFIELD", L"KR", "40", nullptr, 21},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(platform::wideToUtf8(row.country) + " " + row.fileValue);
    OptionSandbox sandbox(row.country, row.title);
    const char* folder = std::wstring(row.title) == L"CINDERFIELD" ? "Cinder Field"
                         : std::wstring(row.country) == L"GT"      ? "Stone Marrow Lab"
                                                                   : "Stone Marrow";
    sandbox.writeGameFile("version = 1\n", folder);
    sandbox.writeLauncherFile(std::string("LauncherResourceType = ") + row.fileValue + "\n", folder);
    if (row.resourceIni) writeFile(sandbox.resourceIni(), row.resourceIni);
    auto options = sandbox.make();
    EXPECT_TRUE(options->getValues().loaded);
    EXPECT_EQ(options->getLauncherResourceType(), row.expected);
  }
}

TEST(GameOptionLoad, LauncherFlagsAndRegionFolders) {
  OptionSandbox sandbox(L"GT");
  sandbox.machine->system64 = false;
  sandbox.writeGameFile("version = 1\n", "Stone Marrow Lab");
  sandbox.writeLauncherFile("bitMode = 5\nlauncherRetain = 1\nlauncherMiniMode = 0\nlauncherGpu = 0\nother = 3\n",
                            "Stone Marrow Lab");
  auto options = sandbox.make();
  const auto values = options->getValues();
  EXPECT_TRUE(values.bitMode);
  EXPECT_TRUE(values.launcherRetain);
  EXPECT_TRUE(values.launcherMiniMode) << "GT always uses the small layout";
  EXPECT_FALSE(values.launcherGpu);
  EXPECT_EQ(options->getSelectedServer2(), "-1");
  EXPECT_EQ(options->getGameOptionPath(), platform::utf8ToWide(sandbox.gameFile("Stone Marrow Lab").string()));

  // The second game always runs the 64-bit client and keeps its files in its own folder.
  OptionSandbox second(L"KR", L"CINDERFIELD");
  second.machine->system64 = false;
  auto secondOptions = second.make();
  EXPECT_TRUE(secondOptions->getBitMode());
  EXPECT_TRUE(std::filesystem::is_directory(second.folder("Cinder Field")));
}

TEST(GameOptionLoad, MissingGameFileGivesDefaultsAndIsReadAgainLater) {
  const struct {
    const wchar_t* country;
    int audio;
  } rows[] = {{L"KR", 1}, {L"TW", 9}, {L"NA", 2}};
  for (const auto& row : rows) {
    OptionSandbox sandbox(row.country);
    auto options = sandbox.make();
    auto values = options->getValues();
    EXPECT_FALSE(values.loaded);
    EXPECT_EQ(values.width, 1280);
    EXPECT_EQ(values.height, 720);
    EXPECT_EQ(values.windowed, 1);
    EXPECT_EQ(values.textureQuality, 1);
    EXPECT_EQ(values.audioResourceType, row.audio);
    EXPECT_EQ(values.eventLog, 1);
    EXPECT_TRUE(std::filesystem::is_directory(sandbox.folder())) << "the game folder is created";

    // Once the game writes its file, the next access reads it.
    sandbox.writeGameFile("width = 1920\nheight = 1080\n");
    sandbox.writeLauncherFile(kLauncherFile);
    options->loadOptionFiles();
    values = options->getValues();
    EXPECT_TRUE(values.loaded);
    EXPECT_EQ(values.width, 1920);
    // Read once: later changes of the file are not seen.
    sandbox.writeGameFile("width = 800\n");
    options->loadOptionFiles();
    EXPECT_EQ(options->getValues().width, 1920);
  }
}

TEST(GameOptionLoad, ReloadWhileGameFileIsMissingKeepsUnsavedChoices) {
  OptionSandbox sandbox(L"KR");
  auto options = sandbox.make();
  GameOption::setInstanceForTest(options.get());
  ASSERT_TRUE(options->parseOptionJson("resolution=0:windowMode=2:graphicOption=5:"));
  // Every access reads the files again while "GameOption.txt" is missing.
  GameOption* instance = GameOption::getInstance();
  EXPECT_EQ(instance, options.get());
  const auto values = instance->getValues();
  EXPECT_EQ(values.width, 1920);
  EXPECT_EQ(values.windowed, 2);
  EXPECT_EQ(values.graphicOption, 5);
  GameOption::setInstanceForTest(nullptr);
}

TEST(GameOptionSave, UnknownKeysAreWrittenBackAfterTheKnownLines) {
  OptionSandbox sandbox(L"TW");
  const std::string original =
      "fps = 60\nversion = 3\nadaptor = 0\nwindowed = 2\nwidth = 1920\nheight = 1080\n"
      "graphicOption = 4\ntextureQuality = 2\nAudioResourceType = 3\nshadow = high\n";
  sandbox.writeGameFile(original);
  sandbox.writeLauncherFile(kLauncherFile);
  auto options = sandbox.make();
  options->saveGameOption();
  EXPECT_EQ(readFile(sandbox.gameFile()), original) << "not dirty: nothing written";

  ASSERT_TRUE(options->parseOptionJson("windowMode=1:"));
  options->saveGameOption();
  EXPECT_EQ(readFile(sandbox.gameFile()),
            "version = 3\nadaptor = 0\nwindowed = 1\nwidth = 1920\nheight = 1080\ngraphicOption = 4\n"
            "textureQuality = 2\nAudioResourceType = 3\nfps = 60\nshadow = high\n");

  // Read back by a new object: the same values and the same kept lines.
  auto again = sandbox.make();
  again->parseOptionJson("");
  again->saveGameOption();
  EXPECT_EQ(readFile(sandbox.gameFile()),
            "version = 3\nadaptor = 0\nwindowed = 1\nwidth = 1920\nheight = 1080\ngraphicOption = 4\n"
            "textureQuality = 2\nAudioResourceType = 3\nfps = 60\nshadow = high\n");
}

TEST(GameOptionSave, MissingLauncherFileIsWrittenAtTheNextSave) {
  OptionSandbox sandbox(L"KR");
  sandbox.machine->screen = {3840, 1800, 192};  // normal layout
  sandbox.writeGameFile("version = 2\nwidth = 1280\nheight = 720\n");
  auto options = sandbox.make();
  EXPECT_TRUE(options->getValues().dirty);
  options->saveGameOption();
  EXPECT_EQ(readFile(sandbox.launcherFile()),
            "LauncherResourceType = 2\nwebvLanguage = 0\nlauncherRetain = 0\nlauncherMiniMode = 0\nlauncherGpu = 1\n");
  EXPECT_EQ(readFile(sandbox.gameFile()),
            "version = 2\nadaptor = 0\nwindowed = 0\nwidth = 1280\nheight = 720\ngraphicOption = 0\n"
            "textureQuality = 0\n");
  // No temporary files stay behind.
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(sandbox.folder())) ++files;
  EXPECT_EQ(files, 2u);
}

TEST(GameOptionSave, GtLauncherFileDefaultsAndSmallLayoutAfterSave) {
  OptionSandbox sandbox(L"GT");
  sandbox.writeGameFile("version = 1\n", "Stone Marrow Lab");
  auto options = sandbox.make();
  EXPECT_EQ(options->saveLauncherOption(), 1);
  EXPECT_EQ(readFile(sandbox.launcherFile("Stone Marrow Lab")),
            "LauncherResourceType = 9\nwebvLanguage = 0\nlauncherRetain = 0\nlauncherMiniMode = 1\nlauncherGpu = 1\n");
  EXPECT_TRUE(options->getLauncherMiniMode());
}

TEST(GameOptionSave, SecondGameServerAndGraphicsFromTextureQuality) {
  const struct {
    int texture;
    int graphics;
  } rows[] = {{0, 9}, {1, 2}, {2, 4}};
  for (const auto& row : rows) {
    OptionSandbox sandbox(L"KR", L"CINDERFIELD");
    sandbox.writeGameFile("version = 1\nselectedServer = Alpha\n", "Cinder Field");
    sandbox.writeLauncherFile(kLauncherFile, "Cinder Field");
    auto options = sandbox.make();
    EXPECT_EQ(options->getSelectedServer(), "Alpha");
    ASSERT_TRUE(options->parseOptionJson("textureQuality=" + std::to_string(row.texture) + ":"));
    options->saveGameOption();
    const std::string text = readFile(sandbox.gameFile("Cinder Field"));
    EXPECT_NE(text.find("graphicOption = " + std::to_string(row.graphics) + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("selectedServer = Alpha\n"), std::string::npos) << text;
  }
}

TEST(GameOptionSave, SelectedServerIsSavedAndCheckedAndAnEmptyOneIsNotWritten) {
  OptionSandbox sandbox(L"KR", L"CINDERFIELD");
  sandbox.writeGameFile("version = 1\nfps = 60\n", "Cinder Field");
  sandbox.writeLauncherFile(kLauncherFile, "Cinder Field");
  auto options = sandbox.make();
  // Without a server the line is left out: an empty value would swallow the next line's key.
  options->parseOptionJson("");
  options->saveGameOption();
  EXPECT_EQ(readFile(sandbox.gameFile("Cinder Field")).find("selectedServer"), std::string::npos);

  auto fresh = sandbox.make();
  EXPECT_FALSE(fresh->getValues().dirty);
  for (const std::string& bad : {std::string(), std::string("Two Words"), std::string("line\nfeed = 1"),
                                std::string("tab\t"), std::string(256, 'a')}) {
    EXPECT_FALSE(fresh->setSelectedServer(bad)) << bad;
  }
  EXPECT_FALSE(fresh->getValues().dirty);
  EXPECT_TRUE(fresh->setSelectedServer("Server-02"));
  EXPECT_TRUE(fresh->getValues().dirty) << "a server choice is saved by the next save";
  fresh->saveGameOption();
  const std::string text = readFile(sandbox.gameFile("Cinder Field"));
  EXPECT_NE(text.find("selectedServer = Server-02\nfps = 60\n"), std::string::npos) << text;
  EXPECT_EQ(sandbox.make()->getSelectedServer(), "Server-02");
}

TEST(GameOptionEventLog, WrittenStoredAndSwitched) {
  resetTelemetryForTest();
  OptionSandbox sandbox(L"KR");
  {
    auto options = sandbox.make();
    EXPECT_EQ(options->getEventLogFlag(), 1) << "no file: consent on";
    options->saveEventLog(0, 3);
    EXPECT_EQ(readFile(sandbox.folder() / "EventLog.txt"), "EventLog = 0\n");
    EXPECT_EQ(options->getEventLogFlag(), 0);
    EXPECT_EQ(options->getFamilyFlag(), 3);
    EXPECT_FALSE(isTelemetryEnabled());
    options->saveEventLog(1, 0);
    EXPECT_TRUE(isTelemetryEnabled());
    options->saveEventLog(0, 0);
  }
  EXPECT_EQ(sandbox.make()->getEventLogFlag(), 0) << "read back";

  // A file that cannot be written changes nothing, telemetry included.
  setTelemetryEnabled(true);
  OptionSandbox blocked(L"KR");
  std::filesystem::create_directories(blocked.folder() / "EventLog.txt" / "x");
  auto options = blocked.make();
  options->saveEventLog(0, 5);
  EXPECT_EQ(options->getEventLogFlag(), 1);
  EXPECT_EQ(options->getFamilyFlag(), 0);
  EXPECT_TRUE(isTelemetryEnabled());
  resetTelemetryForTest();
}

TEST(GameOptionLayout, SmallScreenRule) {
  const struct {
    int width, height, dpi;
    bool small;
  } rows[] = {
      {3840, 1600, 192, true},   // 1920 x 800 units: height at most 800
      {3840, 1800, 192, false},  // 1920 x 900 units
      {1400, 1050, 96, true},    // width at most 1400
      {1401, 801, 96, false},    {1920, 1080, 96, false}, {2560, 1440, 144, false},  // 1706 x 960
      {2560, 1200, 144, true},   // 1706 x 800
      {1920, 1080, 0, false},    // no dpi: 96
      {0, 0, 96, false},         // unknown screen
  };
  for (const auto& row : rows) {
    EXPECT_EQ(isSmallScreen(row.width, row.height, row.dpi), row.small) << row.width << "x" << row.height << "@" << row.dpi;
  }

  // Through the object: the small layout overrides the file; GT always gets it.
  const struct {
    const wchar_t* country;
    platform::ScreenMetrics screen;
    bool mini;
  } objects[] = {{L"KR", {3840, 1600, 192}, true}, {L"KR", {3840, 1800, 192}, false}, {L"GT", {3840, 1800, 192}, true}};
  for (const auto& row : objects) {
    OptionSandbox sandbox(row.country);
    sandbox.machine->screen = row.screen;
    EXPECT_EQ(sandbox.make()->getLauncherMiniMode(), row.mini);
  }
}

TEST(GameOptionMachine, AdaptersAndResolutions) {
  OptionSandbox sandbox(L"KR");
  sandbox.machine->adapters = {
      {"GPU A", {{1920, 1080}, {1280, 720}, {1024, 768}, {1920, 1080}}},
      {"GPU A", {{2560, 1440}, {1280, 1024}}},
      {"GPU B", {{1280, 700}}},
  };
  auto options = sandbox.make();
  EXPECT_EQ(options->getAdapterNames(), (std::vector<std::wstring>{L"GPU A", L"GPU B"}));
  EXPECT_EQ(options->getResolutions(),
            (std::vector<std::pair<int, int>>{{1920, 1080}, {1280, 720}, {2560, 1440}, {1280, 1024}}));
  EXPECT_FALSE(options->isDirect3D11Capable());

  OptionSandbox small(L"KR");
  small.machine->adapters = {{"GPU", {{1024, 768}}}};
  EXPECT_EQ(small.make()->getResolutions(), (std::vector<std::pair<int, int>>{{1280, 720}})) << "fallback mode";

  OptionSandbox none(L"KR");
  none.machine->graphicsAvailable = false;
  auto noGraphics = none.make();
  EXPECT_TRUE(noGraphics->getAdapterNames().empty());
  EXPECT_TRUE(noGraphics->getResolutions().empty()) << "no fallback when graphics cannot be asked";

  OptionSandbox d3d(L"KR");
  d3d.machine->direct3D11 = true;
  d3d.machine->dxgiNames = {"DXGI One", "DXGI One", "DXGI Two"};
  EXPECT_EQ(d3d.make()->getAdapterNames(), (std::vector<std::wstring>{L"DXGI One", L"DXGI Two"}));
}

TEST(GameOptionThreads, UiAndPatchThreadsShareTheInstance) {
  OptionSandbox sandbox(L"NA");
  sandbox.writeGameFile("version = 1\n");
  auto options = sandbox.make();
  GameOption::setInstanceForTest(options.get());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 15; ++i) {
        GameOption* instance = GameOption::getInstance();
        std::wstring json;
        instance->buildOptionJson(json);
        instance->parseOptionJson("windowMode=" + std::to_string((t + i) % 3) + ":launcherResourceType=7:");
        instance->setSelectedServer("S" + std::to_string(t));
        instance->saveGameOption();
        (void)instance->getValues();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  GameOption::setInstanceForTest(nullptr);
  auto reread = sandbox.make();
  EXPECT_TRUE(reread->getValues().loaded);
  EXPECT_EQ(qztest::readFile(sandbox.resourceIni()), "[SERVICE]\nRES = _DE_\n");
}

TEST(GameOptionText, NumbersNeverOverflow) {
  const struct {
    const char* text;
    int leading;
    std::optional<int> strict;
  } rows[] = {
      {"42", 42, 42},
      {"  -7x", -7, -7},
      {"+3", 3, 3},
      {"", 0, std::nullopt},
      {"abc", 0, std::nullopt},
      {"-", 0, std::nullopt},
      {"2147483647", 2147483647, 2147483647},
      {"2147483648", 2147483647, std::nullopt},
      {"-2147483648", -2147483647 - 1, -2147483647 - 1},
      {"-2147483649", -2147483647 - 1, std::nullopt},
      {"99999999999999999999999999", 2147483647, std::nullopt},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(parseLeadingInt(row.text), row.leading) << row.text;
    EXPECT_EQ(parseDecimalInt(row.text), row.strict) << row.text;
  }
}

TEST(GameOptionText, PairReaderReadsLikeTheGame) {
  OptionPairReader reader("a = 1\nb=2\n  c   =   3 d = 4\n" + std::string(300, 'k') + " = v\nlast =");
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string key, value;
  while (reader.next(key, value)) pairs.emplace_back(key, value);
  ASSERT_GE(pairs.size(), 5u);
  EXPECT_EQ(pairs[0], std::make_pair(std::string("a"), std::string("1")));
  EXPECT_EQ(pairs[1], std::make_pair(std::string("b=2"), std::string("c")));  // no blank: one run
  EXPECT_EQ(pairs[4].first, std::string(255, 'k')) << "a run is cut at 255 characters";
  EXPECT_EQ(pairs[4].second, std::string(45, 'k')) << "and its rest is the next run";
  EXPECT_EQ(pairs.back().second, "v") << "a key without a value at the end is dropped";
  for (const auto& pair : pairs) {
    EXPECT_LE(pair.first.size(), 255u);
    EXPECT_LE(pair.second.size(), 255u);
  }
}

}  // namespace

namespace {

TEST(GameOptionText, FormatStringBeyondTheFixedBuffer) {
  EXPECT_EQ(GameOption::formatString("width = %d\n", 1920), "width = 1920\n");
  const std::string longText(2000, 'x');
  const std::string formatted = GameOption::formatString("%s=%d", longText.c_str(), 7);
  EXPECT_EQ(formatted, longText + "=7");
  EXPECT_EQ(GameOption::formatString("%s", std::string(511, 'y').c_str()).size(), 511u);
  EXPECT_EQ(GameOption::formatString("%s", std::string(512, 'y').c_str()).size(), 512u);
  std::wstring wide;
  GameOption::toWide(wide, "Gr\xC3\xA4" "fik");
  EXPECT_EQ(wide, L"Gr\u00e4fik");
  GameOption::toWide(wide, nullptr);
  EXPECT_EQ(wide, L"");
}

}  // namespace
