#include <gtest/gtest.h>

#include <stdexcept>

#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "Platform/TextCodec.h"
#include "QZLauncherCEF/environment/PatchUiTexts.h"
#include "tests/environment/EnvironmentTestUtil.h"

namespace {

using envtest::Sandbox;
using qztest::writeFile;

// Text 0 "start", 1 "timeout" (no English text for 2), 3 has an empty key.
const std::string kPatchUi =
    "{\"String\":[\"start\",\"timeout\",\"korean_only\",\"\"],"
    "\"EN\":{\"start\":\"Start\",\"timeout\":\"Timed out\"},"
    "\"KR\":{\"start\":\"\xEC\x8B\x9C\xEC\x9E\x91\",\"korean_only\":\"K\"},"
    "\"DE\":{}}";

std::string upperHex(const std::string& bytes) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

std::string lowerHex(const std::string& bytes) {
  std::string out = upperHex(bytes);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

struct LookupCase {
  const char* name;
  const wchar_t* language;
  int id;
  std::wstring expected;
};

TEST(UiText, LookupTable) {
  Sandbox box;
  writeFile(box.exe / "config.ini", "[CONFIG]\nLANGUAGE=EN\n");
  writeFile(box.exe / "PatchUI.json", kPatchUi);
  auto config = box.make();
  const LookupCase cases[] = {
      {"english text", L"EN", 0, L"Start"},
      {"korean text", L"KR", 0, L"\uc2dc\uc791"},
      {"language object lacks the key", L"KR", 1, L"dflt"},
      {"language without an object falls back to EN", L"XX", 1, L"Timed out"},
      {"empty language object falls back to EN", L"DE", 0, L"Start"},
      {"EN lacks the key", L"EN", 2, L"dflt"},
      {"empty key name", L"EN", 3, L"dflt"},
      {"id equal to the length of String", L"EN", 4, L"dflt"},
      {"negative id", L"EN", -1, L"dflt"},
      {"very large id", L"EN", 1 << 30, L"dflt"},
  };
  for (const auto& c : cases) {
    config->setLanguage(c.language);
    EXPECT_EQ(config->getUiString(c.id, L"dflt"), c.expected) << c.name;
    EXPECT_EQ(config->getUiString(c.id, L"dflt"), c.expected) << c.name << " (second call)";
  }
  EXPECT_EQ(config->getUiString(2, nullptr), L"");
}

TEST(UiText, TextsAreCopiesNotAViewOfTheLastLookup) {
  Sandbox box;
  writeFile(box.exe / "config.ini", "[CONFIG]\nLANGUAGE=EN\n");
  writeFile(box.exe / "PatchUI.json", kPatchUi);
  auto config = box.make();
  const std::wstring first = config->getUiString(0, L"");
  const std::wstring second = config->getUiString(1, L"");
  EXPECT_EQ(first, L"Start");
  EXPECT_EQ(second, L"Timed out");
}

TEST(UiText, UpperCaseHexFileIsDecodedLowerCaseHexIsNot) {
  Sandbox box;
  writeFile(box.exe / "config.ini", "[CONFIG]\nLANGUAGE=EN\n[EN]\n0=From config\n");
  writeFile(box.cwd / "PatchUI.json", upperHex(kPatchUi));  // found in the working folder
  EXPECT_EQ(box.make()->getUiString(0, L""), L"Start");

  writeFile(box.cwd / "PatchUI.json", lowerHex(kPatchUi));  // parsed as JSON, fails
  EXPECT_EQ(box.make()->getUiString(0, L""), L"From config");
}

TEST(UiText, WithoutJsonTextsComeFromConfigIni) {
  Sandbox box;
  writeFile(box.exe / "config.ini", "[CONFIG]\nLANGUAGE=DE\n[DE]\n79=Zeit\n");
  auto config = box.make();
  EXPECT_EQ(config->getUiString(79, L"dflt"), L"Zeit");
  EXPECT_EQ(config->getUiString(80, L"dflt"), L"dflt");

  // With the settings installed as the process's, the engine's entry point sees the same texts.
  LauncherConfig::setInstanceForTest(config.get());
  EXPECT_EQ(getPatcherUiString(79), L"Zeit");
  EXPECT_EQ(getPatcherUiString(80), L"");
  LauncherConfig::setInstanceForTest(nullptr);
}

// A language "config.ini" has no texts for, or only some: each missing (or empty) text is the
// English one, and the default only when English lacks it too.
TEST(UiText, ConfigIniTextsALanguageLacksAreTheEnglishOnes) {
  Sandbox box;
  writeFile(box.exe / "config.ini",
            "[CONFIG]\nLANGUAGE=EN\n[EN]\n3=Patch complete\n79=Timed out\n88=Close them?\n"
            "[DE]\n79=Zeit\n88=\n");
  auto config = box.make();
  struct Case {
    const wchar_t* language;
    int id;
    const wchar_t* expected;
  } cases[] = {
      {L"DE", 79, L"Zeit"},            // its own text
      {L"DE", 3, L"Patch complete"},   // missing in its section
      {L"DE", 88, L"Close them?"},     // empty in its section
      {L"DE", 80, L"dflt"},            // missing in English too
      {L"XX", 3, L"Patch complete"},   // no section at all
      {L"", 79, L"Timed out"},         // no language
      {L"EN", 80, L"dflt"},
  };
  for (const Case& c : cases) {
    config->setLanguage(c.language);
    EXPECT_EQ(config->getUiString(c.id, L"dflt"), c.expected) << c.id << " in " << platform::wideToUtf8(c.language);
  }
}

TEST(UiText, NoSettingsAtAllGiveTheDefault) {
  Sandbox box;
  auto config = box.make();  // neither config.ini nor PatchUI.json
  EXPECT_EQ(config->getUiString(79, L"dflt"), L"dflt");
}

TEST(UiText, ResourceIniLanguageWinsOverConfig) {
  Sandbox box;
  writeFile(box.exe / "config.ini", "[CONFIG]\nLANGUAGE=EN\n");
  writeFile(box.exe / "PatchUI.json", kPatchUi);
  writeFile(box.cwd / "Resource.ini", "[SERVICE]\nRES=_KR_\n");
  auto config = box.make();
  EXPECT_EQ(config->getLanguage(), L"KR");
  EXPECT_EQ(config->getUiString(0, L""), L"\uc2dc\uc791");
}

TEST(UiText, ResourceIniIsReadOnlyWithAJsonFile) {
  Sandbox box;
  writeFile(box.exe / "config.ini", "[CONFIG]\nLANGUAGE=EN\n");
  writeFile(box.cwd / "Resource.ini", "[SERVICE]\nRES=_KR_\n");
  EXPECT_EQ(box.make()->getLanguage(), L"EN");
}

TEST(UiText, MalformedFilesGiveTheDefaultNeverACrash) {
  static const char kWithNul[] = "{\"String\":[\"start\"]\0,\"EN\":{\"start\":\"Start\"}}";
  const std::string cases[] = {
      "{\"String\":\"start\",\"EN\":{\"start\":\"Start\"}}",     // String not an array
      "{\"String\":[0],\"EN\":{\"0\":\"Start\"}}",               // key not a string
      "{\"String\":[\"start\"],\"EN\":{\"start\":17}}",          // text not a string
      "{\"String\":[\"start\"],\"EN\":\"Start\"}",               // language not an object
      "{\"String\":[\"start\"],\"EN\":[\"Start\"]}",             // language an array
      "[\"start\"]",                                              // document not an object
      "\xEF\xBB\xBF{\"String\":[\"start\"],\"EN\":{\"start\":\"Start\"}}",  // byte-order mark
      "{\"String\":[\"start\"],",                                 // cut short
      "ABCDEF0123",                                               // hex-looking, not JSON
      "ABCDEF01234",                                              // odd hex length
      "ABCDEF0123ZZ",                                             // invalid hex digit
      "",                                                         // empty file
      std::string(kWithNul, sizeof(kWithNul) - 1),                // embedded NUL
  };
  for (const auto& content : cases) {
    Sandbox box;
    writeFile(box.exe / "config.ini", "[CONFIG]\nLANGUAGE=EN\n");
    writeFile(box.exe / "PatchUI.json", content);
    auto config = box.make();
    EXPECT_EQ(config->getUiString(0, L"dflt"), L"dflt") << content;
  }
}

// A file that cannot be used whole gives the "config.ini" texts, never replacement characters.
TEST(UiText, InvalidUtf8FileGivesTheConfigIniTexts) {
  const std::string cases[] = {
      "{\"String\":[\"start\"],\"EN\":{\"start\":\"x\xFFy\"}}",          // in a text
      "{\"String\":[\"start\"],\"EN\":{\"start\":\"x\xC3\"}}",           // a cut sequence
      "{\"String\":[\"start\"],\"EN\":{\"start\":\"\xED\xA0\x80\"}}",  // an encoded surrogate
      "{\"String\":[\"st\xFF\"],\"EN\":{\"st\xFF\":\"Start\"}}",       // in a key name
      upperHex("{\"String\":[\"start\"],\"EN\":{\"start\":\"x\xFFy\"}}"),  // in the hex form
  };
  for (const auto& content : cases) {
    Sandbox box;
    writeFile(box.exe / "config.ini", "[CONFIG]\nLANGUAGE=EN\n[EN]\n0=From config\n");
    writeFile(box.exe / "PatchUI.json", content);
    EXPECT_EQ(box.make()->getUiString(0, L"dflt"), L"From config") << content;
  }
}

// A file that stops inside a multi-byte sequence is refused without reading past its end (the
// address sanitizer reports any byte read beyond it). Each lead byte is tried at every file length
// around the size a short string keeps inline, so the end falls inside and just past it.
TEST(UiText, FileEndingInsideAMultiByteSequenceIsNotReadPastItsEnd) {
  const std::string cuts[] = {"\xF4", "\xF0\x9F", "\xF0\x9F\x98", "\xE2", "\xE2\x82", "\xC3"};
  for (const auto& cut : cuts) {
    for (size_t length = 1; length <= 40; ++length) {
      const std::string head = "{\"" + std::string(length, 'q');
      for (const std::string& content : {head + cut, "{\"String\":[\"" + head.substr(2) + cut}) {
        PatchUiTexts texts;
        EXPECT_FALSE(texts.parse(content)) << content;
      }
    }
  }
  // The file as first seen, through the settings.
  Sandbox box;
  writeFile(box.exe / "config.ini", "[CONFIG]\nLANGUAGE=EN\n[EN]\n0=From config\n");
  writeFile(box.exe / "PatchUI.json", "{\"qqqqqqqqqSt\xF4");
  EXPECT_EQ(box.make()->getUiString(0, L"dflt"), L"From config");
}

// Nesting as deep as a file can make it neither exhausts the stack nor loses the texts.
TEST(UiText, DeeplyNestedFileNeverCrashes) {
  constexpr size_t kDepth = 200000;
  {  // Never closed: a parse error, so the "config.ini" texts.
    Sandbox box;
    writeFile(box.exe / "config.ini", "[CONFIG]\nLANGUAGE=EN\n[EN]\n0=From config\n");
    writeFile(box.cwd / "PatchUI.json", std::string(kDepth, '['));
    EXPECT_EQ(box.make()->getUiString(0, L"dflt"), L"From config");
  }
  {  // Well formed beside the texts: the file is used.
    Sandbox box;
    writeFile(box.exe / "PatchUI.json", "{\"String\":[\"start\"],\"EN\":{\"start\":\"Start\"},\"deep\":" +
                                            std::string(kDepth, '[') + std::string(kDepth, ']') + "}");
    EXPECT_EQ(box.make()->getUiString(0, L"dflt"), L"Start");
  }
}

TEST(UiText, ParseReportsSuccessAndEmptiesOnFailure) {
  Sandbox box;
  writeFile(box.exe / "config.ini", "[CONFIG]\nLANGUAGE=EN\n[EN]\n0=From config\n");
  writeFile(box.exe / "PatchUI.json", kPatchUi);
  auto config = box.make();
  EXPECT_EQ(config->getUiString(0, L""), L"Start");
  EXPECT_FALSE(config->parsePatchUiJson("{broken"));
  EXPECT_EQ(config->getUiString(0, L""), L"From config");
  EXPECT_TRUE(config->parsePatchUiJson(upperHex(kPatchUi)));
  EXPECT_EQ(config->getUiString(0, L""), L"Start");
}

TEST(DecodeHex, DigitsAndErrors) {
  EXPECT_EQ(decodeHex("7B7d00FF"), std::string("\x7B\x7D\x00\xFF", 4));
  EXPECT_EQ(decodeHex(""), "");
  EXPECT_THROW(decodeHex("ABC"), std::invalid_argument);
  EXPECT_THROW(decodeHex("AG"), std::invalid_argument);
  EXPECT_THROW(decodeHex("A-"), std::invalid_argument);
  EXPECT_TRUE(isUpperHexDigit('F'));
  EXPECT_FALSE(isUpperHexDigit('f'));
  EXPECT_EQ(hexDigitValue('f'), 15);
  EXPECT_EQ(hexDigitValue('g'), -1);
}

}  // namespace
