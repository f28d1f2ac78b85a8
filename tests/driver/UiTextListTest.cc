// The English text list the demo appends to its "config.ini" (tools/ui-texts-en.ini) holds a text for
// every text number the patch flows, the driver and the launcher window can show, so no status,
// error, question or message box stays empty. The numbers are collected from the sources where
// texts are looked up and from the named text table, so a new number used there without a text
// fails here.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "Platform/TextCodec.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "tests/environment/EnvironmentTestUtil.h"
#include "tools/fixtures/TempDir.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSource = QZ_SOURCE_DIR;

// The text of the first argument of every call of a text lookup (up to the first "," or ")" outside
// parentheses), as written in the sources.
std::vector<std::string> lookupArguments(const std::string& source) {
  static const std::regex call(R"(\b(reportFailure|getPatcherUiString|uiString|getUiString)\s*\()");
  std::vector<std::string> arguments;
  for (auto it = std::sregex_iterator(source.begin(), source.end(), call); it != std::sregex_iterator(); ++it) {
    size_t pos = static_cast<size_t>(it->position() + it->length());
    int depth = 0;
    std::string argument;
    for (; pos < source.size(); ++pos) {
      const char c = source[pos];
      if ((c == ',' || c == ')') && depth == 0) break;
      if (c == '(') ++depth;
      if (c == ')') --depth;
      argument += c;
    }
    arguments.push_back(argument);
  }
  return arguments;
}

// Every text number the sources look up: literal numbers in the lookups' first argument (also both
// sides of a choice), and the names of the text table ("ePatcherUiText_... = N") and named
// constants ("constexpr int k...UiText... = N") they use. An argument without
// either is a wrapper passing its own parameter on.
std::set<int> textNumbersUsed(std::vector<std::string>& unresolved) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(kSource / "QZPatcherLib")) files.push_back(entry.path());
  for (const auto& entry : fs::recursive_directory_iterator(kSource / "QZLauncherCEF")) files.push_back(entry.path());
  files.push_back(kSource / "tools" / "qzpatch.cc");
  std::string sources;
  for (const auto& file : files) {
    if (file.extension() == ".cc" || file.extension() == ".h") sources += qztest::readFile(file) + "\n";
  }
  std::map<std::string, int> constants;
  static const std::regex constant(R"(constexpr\s+(?:std::)?int(?:32_t)?\s+(k\w*UiText\w*)\s*=\s*(\d+)\s*;)");
  for (auto it = std::sregex_iterator(sources.begin(), sources.end(), constant); it != std::sregex_iterator(); ++it) {
    constants[(*it)[1]] = std::stoi((*it)[2]);
  }
  // Every number of the named text table counts as used: the shell also passes them on through
  // helpers whose lookups take a parameter (the single-instance questions).
  std::set<int> numbers;
  static const std::regex named(R"(\b(ePatcherUiText_\w+)\s*=\s*(\d+)\s*,)");
  for (auto it = std::sregex_iterator(sources.begin(), sources.end(), named); it != std::sregex_iterator(); ++it) {
    constants[(*it)[1]] = std::stoi((*it)[2]);
    numbers.insert(std::stoi((*it)[2]));
  }
  static const std::regex token(R"(\b(\d+|k\w+|ePatcherUiText_\w+)\b)");
  for (const std::string& argument : lookupArguments(sources)) {
    for (auto it = std::sregex_iterator(argument.begin(), argument.end(), token); it != std::sregex_iterator(); ++it) {
      const std::string name = (*it)[1];
      if (std::isdigit(static_cast<unsigned char>(name[0]))) numbers.insert(std::stoi(name));
      else if (constants.count(name)) numbers.insert(constants[name]);
      else unresolved.push_back(name);
    }
  }
  return numbers;
}

TEST(UiTextList, EveryTextTheFlowsAndTheWindowCanShowHasAnEnglishText) {
  std::vector<std::string> unresolved;
  const std::set<int> used = textNumbersUsed(unresolved);
  EXPECT_TRUE(unresolved.empty()) << "a text number the test cannot resolve: " << unresolved.front();
  // The collection itself works: numbers from plain calls, a choice, named constants, the apply
  // step's message boxes and the window's boxes (the watchdog, the single-instance questions, the
  // running game, the failed game start) are all found.
  for (int number : {2, 3, 12, 40, 41, 44, 46, 53, 56, 58, 69, 76, 79, 87, 88, 101, 118, 132, 133, 134, 135, 137, 141}) {
    EXPECT_TRUE(used.count(number)) << number;
  }

  envtest::Sandbox box;
  qztest::writeFile(box.cwd / "config.ini",
                    "[CONFIG]\nLANGUAGE=EN\n\n" + qztest::readFile(kSource / "tools" / "ui-texts-en.ini"));
  const auto config = box.make();
  ASSERT_EQ(config->getConfigProblem(), L"");
  for (int number : used) {
    const std::wstring text = config->getUiString(number, L"");
    EXPECT_FALSE(text.empty()) << "UI text " << number << " has no English text in tools/ui-texts-en.ini";
  }
  // The apply step's message boxes and the window's apply text format their text with a file's name.
  for (int number : {58, 118, 133, 134, 135}) {
    const std::wstring text = config->getUiString(number, L"");
    EXPECT_EQ(text.find(L"%s"), text.rfind(L"%s")) << number;
    EXPECT_NE(text.find(L"%s"), std::wstring::npos) << number;
  }
}

}  // namespace
