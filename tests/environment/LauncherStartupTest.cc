// The launcher environment's start-up: the deployment's settings alphabet, read from its file, is
// what decodes the DATA value of "config.ini".
#include <gtest/gtest.h>

#include "Platform/TextCodec.h"
#include "QZLauncherCEF/environment/LauncherStartup.h"
#include "QZLauncherCEF/environment/SettingsBlobDecoder.h"
#include "tests/environment/EnvironmentTestUtil.h"

namespace {

using envtest::kTestAlphabet;
using qztest::writeFile;

enum class Place { None, Executable, Current, Both };

struct StartupCase {
  const char* name;
  Place place;
  std::string content;       // of "SettingsAlphabet.txt"
  std::string otherContent;  // in the current folder when place is Both
  bool decoded;              // the DATA value is used
  bool problem;              // the start-up reports the file
};

TEST(LauncherStartup, TheDeploymentAlphabetDecodesTheDataValue) {
  const std::string reversed(kTestAlphabet.rbegin(), kTestAlphabet.rend());
  const StartupCase cases[] = {
      {"beside the executable", Place::Executable, kTestAlphabet + "\n", "", true, false},
      {"in the current folder, CR LF", Place::Current, kTestAlphabet + "\r\nsecond line", "", true, false},
      {"byte-order mark, no line end", Place::Executable, "\xEF\xBB\xBF" + kTestAlphabet, "", true, false},
      {"the executable's file wins", Place::Both, reversed, kTestAlphabet, false, false},
      {"no file", Place::None, "", "", false, false},
      {"too short", Place::Executable, kTestAlphabet.substr(1), "", false, true},
      {"a character twice", Place::Executable, kTestAlphabet.substr(0, 62) + "q", "", false, true},
      {"blanks around it", Place::Current, " " + kTestAlphabet + " ", "", false, true},
  };
  for (const StartupCase& c : cases) {
    SCOPED_TRACE(c.name);
    envtest::Sandbox box;
    writeFile(box.exe / "config.ini",
              "[CONFIG]\nTITLE=PLAIN\nDATA=" +
                  envtest::encodeSettingsBlob(kTestAlphabet, "Qz9 aBc7", "[CONFIG]\nTITLE=ENCODED\n") + "\n");
    if (c.place == Place::Executable || c.place == Place::Both) writeFile(box.exe / kSettingsAlphabetFileName, c.content);
    if (c.place == Place::Current) writeFile(box.cwd / kSettingsAlphabetFileName, c.content);
    if (c.place == Place::Both) writeFile(box.cwd / kSettingsAlphabetFileName, c.otherContent);
    setSettingsAlphabet(kTestAlphabet);  // a previous installation never survives a start-up

    const std::wstring problem = initLauncherEnvironment(box.exe, box.cwd);
    EXPECT_EQ(!problem.empty(), c.problem) << platform::wideToUtf8(problem);
    auto options = box.options();
    options.settingsAlphabet.clear();  // the process-wide alphabet, as the launcher reads it
    LauncherConfig config(options);
    EXPECT_EQ(config.getTitle(), c.decoded ? L"ENCODED" : L"PLAIN");
  }
  setSettingsAlphabet("");
}

}  // namespace
