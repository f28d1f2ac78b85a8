/*
 * Exercises the launcher configuration built by the test sandbox: where it finds config.ini, how
 * it reads plain and encoded settings, and the run-time state it holds. Each test makes a Sandbox
 * with an executable folder and a current folder, writes files into them, then calls box.make(),
 * so files must be in place before that call to be seen. Encoded settings need an alphabet, taken
 * from the options or from the process-wide setSettingsAlphabet, which the tests reset to empty
 * afterwards. Timeout tests drive a fake tick source, and thread tests check that concurrent
 * setters and getters only ever yield whole values.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Platform/TextCodec.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "QZLauncherCEF/environment/SettingsBlobDecoder.h"
#include "tests/environment/EnvironmentTestUtil.h"

namespace {

using envtest::Sandbox;
using qztest::writeFile;

// Shared plain settings text; one test compares the file with it byte for byte after setPatchUrl
// to show the file was never rewritten.
const char kPlainIni[] =
    "[CONFIG]\n"
    "TITLE=CINDERFIELD\n"
    "COUNTRY=na\n"
    "LANGUAGE=DE\n"
    "SERVICE=QA\n"
    "DEBUG=true\n"
    "PATCH_URL=https://patch.example.test/live/\n";

TEST(LauncherConfigLookup, ExecutableFolderFirstThenCurrentFolderThenPrompt) {
  Sandbox box;
  // Only the current folder has a file at first, so the second place in the lookup order answers
  // and getConfigPath names it.
  writeFile(box.cwd / "config.ini", "[CONFIG]\nTITLE=FROM_CWD\n");
  {
    auto config = box.make();
    EXPECT_EQ(config->getTitle(), L"FROM_CWD");
    EXPECT_EQ(config->getConfigPath(), box.cwd / "config.ini");
  }
  // A file beside the executable now takes precedence, even though the current folder's file is
  // still there.
  writeFile(box.exe / "config.ini", "[CONFIG]\nTITLE=FROM_EXE\n");
  {
    auto config = box.make();
    EXPECT_EQ(config->getTitle(), L"FROM_EXE");
  }
  EXPECT_TRUE(box.prompt->requests().empty()) << "a found file shows no message";

  // With neither file present, make() raises one Ok-only error prompt whose text names the
  // current-folder path.
  std::filesystem::remove(box.exe / "config.ini");
  std::filesystem::remove(box.cwd / "config.ini");
  auto config = box.make();
  const auto requests = box.prompt->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].caption, L"error");
  EXPECT_EQ(requests[0].buttons, platform::PromptButtons::Ok);
  // The expected text is the UTF-8 path widened plus a fixed suffix, so a change to either the
  // path conversion or the wording breaks this comparison.
  EXPECT_EQ(requests[0].text, platform::utf8ToWide((box.cwd / "config.ini").string()) + L" File Not Found");
  // Defaults everywhere, and each caller's default for any key.
  EXPECT_EQ(config->getTitle(), L"STONEMARROW");
  EXPECT_EQ(config->getCountry(), L"");
  EXPECT_EQ(config->getLanguage(), L"");
  // Service is the only one of these with a non-empty built-in default; country and language
  // default to empty.
  EXPECT_EQ(config->getService(), L"LIVE");
  EXPECT_FALSE(config->isDebug());
  EXPECT_EQ(config->getConfigValue(L"PATCH_URL", L"dflt"), L"dflt");
  // An empty config path marks that no file was loaded.
  EXPECT_TRUE(config->getConfigPath().empty());
}

TEST(LauncherConfigValues, PlainIniValuesAndCaseSensitiveComparisons) {
  Sandbox box;
  writeFile(box.exe / "config.ini", kPlainIni);
  auto config = box.make();
  EXPECT_TRUE(config->isTitle(L"CINDERFIELD"));
  // Comparisons are exact, so a prefix of the title does not match.
  EXPECT_FALSE(config->isTitle(L"CINDERFIEL"));
  EXPECT_TRUE(config->isCountry(L"na"));
  EXPECT_FALSE(config->isCountry(L"NA")) << "region codes compare case-sensitively";
  EXPECT_TRUE(config->isService(L"QA"));
  EXPECT_EQ(config->getLanguage(), L"DE");
  EXPECT_TRUE(config->isDebug());
  EXPECT_EQ(config->getConfigValue(L"MISSING", L"fallback"), L"fallback");
  // The narrow getter reads the same key as the wide ones and returns its bytes unchanged.
  EXPECT_EQ(config->getConfigValueA("PATCH_URL", ""), "https://patch.example.test/live/");

  // The in-memory patch URL changes what readers see; the file stays as it was.
  config->setPatchUrl("http://patch.example.test/live/");
  std::string url;
  // This overload fills the given string instead of returning a new one.
  config->getConfigValueA(url, "PATCH_URL", "");
  EXPECT_EQ(url, "http://patch.example.test/live/");
  EXPECT_EQ(config->getConfigValue(L"PATCH_URL", L""), L"http://patch.example.test/live/");
  // The file must still equal kPlainIni byte for byte, so setPatchUrl changed only the in-memory
  // value.
  EXPECT_EQ(qztest::readFile(box.exe / "config.ini"), kPlainIni);

  // Getters return copies: a value taken earlier does not change with later settings.
  const std::wstring language = config->getLanguage();
  // The copy taken before this call stays DE while the getter now reports KR.
  config->setLanguage(L"KR");
  EXPECT_EQ(language, L"DE");
  EXPECT_EQ(config->getLanguage(), L"KR");
  // Setters replace values loaded from the file, so comparisons follow the new values, including
  // the country's changed case.
  config->setCountry(L"NA");
  config->setTitle(L"STONEMARROW");
  EXPECT_TRUE(config->isCountry(L"NA"));
  EXPECT_TRUE(config->isTitle(L"STONEMARROW"));
}

TEST(LauncherConfigValues, NonAsciiValuesArriveAsWideText) {
  Sandbox box;
  // The file opens with a UTF-8 byte-order mark that must not become part of the section name, or
  // TITLE would not be found; the title's two-byte sequence must reach the wide getter as a single
  // character.
  writeFile(box.exe / "config.ini", "\xEF\xBB\xBF[CONFIG]\nTITLE=K\xC3\xB6nig\n");
  auto config = box.make();
  EXPECT_EQ(config->getTitle(), L"K\u00f6nig");
}

// A "config.ini" that is no settings text is named as such, and its settings take their defaults
// instead of whatever the INI reader makes of the bytes.
TEST(LauncherConfigValues, FileThatIsNoSettingsTextIsReportedWithItsCause) {
  // Builds the same settings text in both UTF-16 byte orders by pairing each ASCII byte with a
  // zero byte, each behind its own byte-order mark.
  std::string utf16le = "\xFF\xFE", utf16be = "\xFE\xFF";
  for (char c : std::string("[CONFIG]\nTITLE=X\n")) {
    utf16le += std::string{c, '\0'};
    utf16be += std::string{'\0', c};
  }
  struct Case {
    const char* name;
    std::string bytes;  // empty: "config.ini" is a folder
    const wchar_t* problem;
  };
  // Each case pairs file bytes with the suffix expected after the path in getConfigProblem; an
  // empty suffix means the file is accepted and its TITLE is used.
  const Case cases[] = {
      {"Utf16LittleEndian", utf16le, L" is UTF-16 text: save it as UTF-8"},
      {"Utf16BigEndian", utf16be, L" is UTF-16 text: save it as UTF-8"},
      {"Utf16WithoutMark", utf16le.substr(2), L" is not text (it holds zero bytes; UTF-16?): save it as UTF-8"},
      {"Folder", "", L" is a folder, not a settings file"},
      {"Utf8WithMark", "\xEF\xBB\xBF[CONFIG]\nTITLE=X\n", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    const auto path = box.cwd / "config.ini";
    if (c.bytes.empty()) std::filesystem::create_directories(path);
    else writeFile(path, c.bytes);
    auto config = box.make();
    // For example, the Folder case expects the widened path followed by " is a folder, not a
    // settings file".
    const std::wstring expected = *c.problem ? platform::utf8ToWide(path.string()) + c.problem : L"";
    EXPECT_EQ(config->getConfigProblem(), expected);
    // A reported problem gives the default title instead of any value the reader might find in the
    // bytes.
    EXPECT_EQ(config->getTitle(), *c.problem ? L"STONEMARROW" : L"X");
    // Every case puts something at config.ini, so the file-not-found prompt stays silent even when
    // the contents are rejected.
    EXPECT_TRUE(box.prompt->requests().empty()) << "the file was found";
  }
}

// Fixture giving each encoded-settings test a fresh sandbox and one fixed key.
class LauncherConfigData : public testing::Test {
 protected:
  Sandbox box;
  // Eight characters long, the length the encoded value carries in front of its text.
  const std::string key = "Qz9 aBc7";
};

TEST_F(LauncherConfigData, EncodedSettingsRoundTrip) {
  const std::string ini = "[CONFIG]\nTITLE=CINDERFIELD\nCOUNTRY=TW\nLAUNCHER_URL=https://launcher.example.test/?a=1&b=2\n"
                          "[DE]\n79=Zeit abgelaufen\n";
  // Adding zero, one or two characters makes the text length take each remainder modulo 3, so
  // every possible last base64 group is encoded and decoded.
  for (size_t cut = 0; cut < 3; ++cut) {  // every base64 tail length
    const std::string text = ini + std::string(cut, '#');
    writeFile(box.exe / "config.ini",
              "[CONFIG]\nTITLE=IGNORED\nDATA=" + envtest::encodeSettingsBlob(envtest::kTestAlphabet, key, text) + "\n");
    auto config = box.make();
    EXPECT_EQ(config->getTitle(), L"CINDERFIELD") << cut;
    EXPECT_EQ(config->getCountry(), L"TW");
    // A value containing '=' and '&' has to come back whole.
    EXPECT_EQ(config->getConfigValueA("LAUNCHER_URL", ""), "https://launcher.example.test/?a=1&b=2");
    // Sections other than CONFIG in the decoded text are reachable through getIniValue.
    EXPECT_EQ(config->getIniValue(L"DE", L"79", L""), L"Zeit abgelaufen");
  }
}

TEST_F(LauncherConfigData, FailOrMalformedDataReadsTheFileAsPlainSettings) {
  const std::vector<std::string> dataValues = {
      "DATA=FAIL\n",       // the marker for "no encoded settings"
      "DATA=\n",           // empty: the decoder must not divide by an empty key
      "DATA=short\n",      // no room for a key and a text
      "DATA=Qz9 aBc7\n",   // a key without text
      "DATA=!!!!!!!!abcdef\n",  // key characters outside the alphabet
  };
  // Each rejected DATA value falls back to the file's plain keys instead of failing the load.
  for (const auto& data : dataValues) {
    writeFile(box.exe / "config.ini", "[CONFIG]\nTITLE=PLAIN\n" + data);
    auto config = box.make();
    EXPECT_EQ(config->getTitle(), L"PLAIN") << data;
  }
}

TEST_F(LauncherConfigData, WithoutAnAlphabetEncodedSettingsCannotBeRead) {
  writeFile(box.exe / "config.ini", "[CONFIG]\nTITLE=PLAIN\nDATA=" +
                                        envtest::encodeSettingsBlob(envtest::kTestAlphabet, key, "[CONFIG]\nTITLE=X\n") +
                                        "\n");
  auto options = box.options();
  options.settingsAlphabet.clear();
  setSettingsAlphabet("");
  // Built directly instead of through box.make so the cleared options are used; with no alphabet
  // in the options and none installed, nothing can decode DATA.
  LauncherConfig config(options);
  EXPECT_EQ(config.getTitle(), L"PLAIN");

  // The process-wide alphabet is what the start-up code installs.
  setSettingsAlphabet(envtest::kTestAlphabet);
  // The options are still empty, so the alphabet installed just before is what decodes DATA.
  LauncherConfig withAlphabet(options);
  EXPECT_EQ(withAlphabet.getTitle(), L"X");
  // Resetting to empty keeps the process-wide alphabet from leaking into later tests in the same
  // process.
  setSettingsAlphabet("");
}

TEST(LauncherConfigQa, OverridesFromTheWorkingFolder) {
  Sandbox box;
  writeFile(box.exe / "config.ini", kPlainIni);
  {
    auto config = box.make();
    // qa_test.txt is looked for in the current folder; until it exists every name reads 0.
    EXPECT_EQ(config->getQaValue(L"ignoreRunningGame"), 0) << "no file: no overrides";
  }
  // Lines are read as "name = value" with blanks around '='.
  writeFile(box.cwd / "qa_test.txt",
            "ignoreRunningGame = 1\n"
            "downloadVersionControl=-3\n"
            "ignoreRunningGame = 7\n"  // the first value of a name stays
            "noNumber = x\n");
  auto config = box.make();
  EXPECT_EQ(config->getQaValue(L"ignoreRunningGame"), 1);
  EXPECT_EQ(config->getQaValue(L"downloadVersionControl"), 0)
      << "\"name=value\" without blanks is one name, as the pattern reads it";
  EXPECT_EQ(config->getQaValue(L"downloadVersionControl=-3"), 0);
  // A value that is no number reads as 0, the same as an absent name.
  EXPECT_EQ(config->getQaValue(L"noNumber"), 0);
  EXPECT_EQ(config->getQaValue(L"absent"), 0);
}

TEST(LauncherConfigTimeout, FiresOnceAtSixtySeconds) {
  Sandbox box;
  writeFile(box.exe / "config.ini", kPlainIni);
  qztest::FakeTickSource clock(0xFFFF0000u);  // the wait crosses the 32-bit wrap
  auto config = box.make(&clock);
  // storeStartTick returns the tick it recorded, here the clock's starting value.
  EXPECT_EQ(config->storeStartTick(), 0xFFFF0000u);
  clock.advance(59999);
  // 59999 ticks is one short of the 60000 threshold.
  EXPECT_FALSE(config->checkStartTimeoutOnce());
  clock.advance(1);
  EXPECT_TRUE(config->checkStartTimeoutOnce());
  // Once fired, the check keeps returning false, even after a further 120000 ticks.
  EXPECT_FALSE(config->checkStartTimeoutOnce());
  clock.advance(120000);
  EXPECT_FALSE(config->checkStartTimeoutOnce());
}

TEST(LauncherConfigTimeout, OnlyOneOfManyThreadsSeesTheTimeout) {
  Sandbox box;
  writeFile(box.exe / "config.ini", kPlainIni);
  qztest::FakeTickSource clock(0);
  auto config = box.make(&clock);
  config->storeStartTick();
  // The threshold is passed before any thread starts, so the only race is over which call claims
  // the single firing.
  clock.advance(60000);
  std::atomic<int> fired{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 100; ++j) fired += config->checkStartTimeoutOnce() ? 1 : 0;
    });
  }
  for (auto& t : threads) t.join();
  // Of 800 calls across eight threads, exactly one may return true.
  EXPECT_EQ(fired.load(), 1);
}

TEST(LauncherConfigState, RunTimeStateStartsEmptyAndCanBeSet) {
  Sandbox box;
  writeFile(box.exe / "config.ini", kPlainIni);
  auto config = box.make();
  EXPECT_FALSE(config->hasLaunchToken());
  EXPECT_FALSE(config->isSilentMode());
  // An unset special mode is the empty string, so it matches "".
  EXPECT_TRUE(config->isSpecialMode(""));
  EXPECT_EQ(config->getExitCode(), 0);

  config->setLaunchToken("tok-123");
  config->setSilentMode(true);
  config->setSpecialMode("GFN");
  config->setExitCode(9);
  EXPECT_TRUE(config->hasLaunchToken());
  EXPECT_EQ(config->getLaunchToken(), "tok-123");
  EXPECT_TRUE(config->isSilentMode());
  EXPECT_TRUE(config->isSpecialMode("GFN"));
  // isSpecialMode compares with the one stored mode, so only GFN matches now.
  EXPECT_FALSE(config->isSpecialMode("EndGame"));
  EXPECT_EQ(config->getExitCode(), 9);
}

TEST(LauncherConfigInstance, TestsInstallTheirOwnInstance) {
  Sandbox box;
  writeFile(box.exe / "config.ini", kPlainIni);
  auto config = box.make();
  // setInstanceForTest returns the instance it replaces; nullptr means none was installed before.
  EXPECT_EQ(LauncherConfig::setInstanceForTest(config.get()), nullptr);
  EXPECT_EQ(LauncherConfig::getInstance(), config.get());
  EXPECT_TRUE(LauncherConfig::getInstance()->isTitle(L"CINDERFIELD"));
  EXPECT_EQ(LauncherConfig::setInstanceForTest(nullptr), config.get());
  // After the test instance is removed, getInstance yields a different object.
  EXPECT_NE(LauncherConfig::getInstance(), config.get());
  EXPECT_EQ(LauncherConfig::getInstance(), LauncherConfig::getInstance()) << "one process-wide object";
}

TEST(LauncherConfigConversions, AnsiIsUtf8) {
  std::wstring wide;
  // The literal is split so that 'e' is not read as part of the preceding hex escape; as UTF-8,
  // the escaped bytes become two wide characters.
  LauncherConfig::ansiToWide(wide, "Gr\xC3\xB6\xC3\x9F" "e");
  EXPECT_EQ(wide, L"Gr\u00f6\u00dfe");
  std::string narrow;
  LauncherConfig::wideToAnsi(narrow, L"\u65e5\u672c");
  EXPECT_EQ(narrow, "\xE6\x97\xA5\xE6\x9C\xAC");
  // A null wide pointer clears the output instead of leaving the earlier text there.
  LauncherConfig::wideToAnsi(narrow, nullptr);
  EXPECT_EQ(narrow, "");
}

}  // namespace

namespace {

TEST(LauncherConfigThreads, ReadersAndWritersOnSeveralThreads) {
  Sandbox box;
  // Both language sections hold key 1, so getUiString(1) returns the entry of whichever language
  // is current.
  writeFile(box.exe / "config.ini", std::string(kPlainIni) + "[EN]\n1=one\n[KR]\n1=hana\n");
  auto config = box.make();
  config->setLanguage(L"EN");
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) {
      // Each value alternates between two choices, so a torn read would show up as some third
      // value.
      config->setLanguage(i % 2 ? L"EN" : L"KR");
      config->setPatchUrl(i % 2 ? "http://a/" : "https://b/");
      config->setExitCode(i);
      config->setLaunchToken(i % 2 ? "x" : "yy");
    }
    stop = true;
  });
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!stop) {
        const std::wstring text = config->getUiString(1, L"");
        EXPECT_TRUE(text == L"one" || text == L"hana") << platform::wideToUtf8(text);
        const std::string url = config->getConfigValueA("PATCH_URL", "");
        // The file's original URL is also allowed because a reader may run before the first
        // setPatchUrl.
        EXPECT_TRUE(url == "http://a/" || url == "https://b/" || url == "https://patch.example.test/live/") << url;
        // Tokens are only "x" or "yy", so a longer one would mean a mixed value.
        EXPECT_LE(config->getLaunchToken().size(), 2u);
      }
    });
  }
  writer.join();
  for (auto& t : readers) t.join();
  // The last iteration set 1999, checked once all threads have joined.
  EXPECT_EQ(config->getExitCode(), 1999);
}

}  // namespace
