// The option document for the page (golden documents, each parsed back as JSON), the page's
// option text, the language setters and "Resource.ini".
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cerrno>
#include <filesystem>

#include "Platform/TextCodec.h"
#include "QZLauncherCEF/environment/GameOption.h"
#include "QZLauncherCEF/environment/RegionCodes.h"
#include "tests/environment/GameOptionTestUtil.h"

namespace {

namespace fs = std::filesystem;
using envtest::OptionSandbox;
using qztest::readFile;
using qztest::writeFile;

// The launcher file shared by the golden tests. Its LauncherResourceType of 2 shows up as the
// "select" value for launcherResourceType in the Korea document, and retain and mini mode read "0"
// there.
constexpr char kLauncherFile[] =
    "LauncherResourceType = 2\nwebvLanguage = 0\nlauncherRetain = 0\nlauncherMiniMode = 0\nlauncherGpu = 1\n";
// These "selectList" pieces each begin with the comma that separates them from the entry before,
// so the golden documents are built by plain concatenation. The comparison is exact, so their
// spacing, which differs from the resolution and adaptor maps, must match byte for byte.
constexpr wchar_t kWindowModes[] = LR"(,"windowMode" : {"0":"Full","1":"Full Windowed","2":"Windowed"})";
constexpr wchar_t kGraphics[] =
    LR"(,"graphicOption" : {"0":"Very High","1":"High","2":"Middle High","3":"Middle","4":"Low","5":"Very Low","6":"Fast Mode"})";
// This is the graphics map when Direct3D 11 is reported. Keys "9" and "8" come before "0", so the
// expected order is not numeric, and the page test lists the choices in this same order.
constexpr wchar_t kGraphicsD3d11[] =
    LR"(,"graphicOption" : {"9":"Remastered","8":"Ultra","0":"Very High","1":"High","2":"Middle High","3":"Middle","4":"Low","5":"Very Low","6":"Fast Mode"})";
constexpr wchar_t kTextures[] = LR"(,"textureQuality" : {"0":"High","1":"Middle","2":"Low"})";
constexpr wchar_t kRetain[] = LR"(,"launcherRetain" : {"0":"NO","1":"YES"})";

// Parses the document as JSON; fails the test with the error offset otherwise.
rapidjson::Document parseJson(const std::wstring& document) {
  // rapidjson parses UTF-8 here, so the wide document is converted first. The reported error
  // offset is a position in this UTF-8 text, which is why the text is printed with it.
  const std::string utf8 = platform::wideToUtf8(document);
  rapidjson::Document json;
  json.Parse(utf8.c_str());
  // This is EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions
  // returning void. A parse failure is recorded and the document is still returned, so callers
  // check json.IsObject() before indexing.
  EXPECT_FALSE(json.HasParseError()) << "offset " << json.GetErrorOffset() << " in " << utf8;
  return json;
}

// Wraps the out-parameter form of buildOptionJson so a test can compare or parse the result in one
// expression.
std::wstring buildDocument(GameOption& options) {
  std::wstring document;
  options.buildOptionJson(document);
  return document;
}

// The game file picks 1280X720, index 1 of the listed resolutions, so "default" and "select" both
// give resolution "1". Windowed 2, graphics 4 and texture 2 appear unchanged in "select", while
// "default" keeps 0, 3 and 1.
TEST(OptionDocument, GoldenDocumentForKoreaWithoutDirect3D11) {
  OptionSandbox sandbox(L"KR");
  sandbox.writeGameFile("width = 1280\nheight = 720\nwindowed = 2\ngraphicOption = 4\ntextureQuality = 2\n");
  sandbox.writeLauncherFile(kLauncherFile);
  auto options = sandbox.make();
  const std::wstring document = buildDocument(*options);
  const std::wstring expected =
      std::wstring(LR"({"default" : { "resolution" : "1","windowMode" : "0","graphicOption" : "3","textureQuality" : "1")") +
      LR"(,"launcherRetain" : "0","adaptorIndex" : "0")" +
      LR"(},"select" : { "resolution" : "1","windowMode" : "2","graphicOption" : "4","textureQuality" : "2")" +
      LR"(,"launcherResourceType" : "2","adaptorIndex" : "0","launcherRetain" : "0","launcherMiniMode" : "0")" +
      LR"(},"selectList" : { "resolution" : {"0" : "1920X1080","1" : "1280X720"})" + kWindowModes + kGraphics +
      kTextures + kRetain + LR"(,"adaptorIndex" : {"0" : "Adapter One"}}})";
  EXPECT_EQ(document, expected);
  const auto json = parseJson(document);
  ASSERT_TRUE(json.IsObject());
  // For KR, launcherResourceType appears only in "select", read from the launcher file as "2",
  // with neither a default nor a choice map.
  EXPECT_FALSE(json["default"].HasMember("launcherResourceType")) << "no default language for KR";
  EXPECT_FALSE(json["selectList"].HasMember("launcherResourceType"));
  EXPECT_STREQ(json["select"]["launcherResourceType"].GetString(), "2");
}

// The game file's 800X600 is not among the listed resolutions, so both resolution values become
// "-1". Direct3D 11 brings in the longer graphics map with "Remastered" and "Ultra".
TEST(OptionDocument, GoldenDocumentForTaiwanWithDirect3D11AndUnlistedResolution) {
  OptionSandbox sandbox(L"TW");
  sandbox.machine->direct3D11 = true;
  // These are the adapter names for this machine; the expected document carries them JSON-escaped.
  // The game file's adaptor 1 makes both "default" and "select" adaptorIndex "1".
  sandbox.machine->dxgiNames = {"GPU \"Quoted\" \\ One", "Second\nLine"};
  // AudioResourceType 3 puts audioResourceType into the document: "3" in "select", "9" as its
  // default, and its own map starting at "9".
  sandbox.writeGameFile("width = 800\nheight = 600\nAudioResourceType = 3\nadaptor = 1\n");
  sandbox.writeLauncherFile("LauncherResourceType = 9\nlauncherRetain = 1\n");
  // With this 1280x720 screen, "select" carries launcherMiniMode "1" even though the launcher file
  // never sets it.
  sandbox.machine->screen = {1280, 720, 96};  // small layout
  auto options = sandbox.make();
  const std::wstring document = buildDocument(*options);
  const std::wstring expected =
      std::wstring(LR"({"default" : { "resolution" : "-1","windowMode" : "0","graphicOption" : "3","textureQuality" : "1")") +
      LR"(,"audioResourceType" : "9","launcherRetain" : "0","adaptorIndex" : "1")" +
      LR"(},"select" : { "resolution" : "-1","windowMode" : "0","graphicOption" : "0","textureQuality" : "0")" +
      LR"(,"audioResourceType" : "3","launcherResourceType" : "9","adaptorIndex" : "1","launcherRetain" : "1")" +
      LR"(,"launcherMiniMode" : "1")" +
      LR"(},"selectList" : { "resolution" : {"0" : "1920X1080","1" : "1280X720"})" + kWindowModes + kGraphicsD3d11 +
      kTextures + LR"(,"audioResourceType" : {"9":"TW","1":"KR","2":"EN","3":"JP"})" + kRetain +
      LR"(,"adaptorIndex" : {"0" : "GPU \"Quoted\" \\ One","1" : "Second\nLine"}}})";
  EXPECT_EQ(document, expected);
  const auto json = parseJson(document);
  ASSERT_TRUE(json.IsObject());
  // Parsing undoes the escapes, so the names read back equal the raw strings given to the machine,
  // quote, backslash and newline included.
  EXPECT_STREQ(json["selectList"]["adaptorIndex"]["0"].GetString(), "GPU \"Quoted\" \\ One");
  EXPECT_STREQ(json["selectList"]["adaptorIndex"]["1"].GetString(), "Second\nLine");
}

// The second title keeps its game and launcher files in the "Cinder Field" folder passed to the
// writers.
TEST(OptionDocument, GoldenDocumentForTheSecondGameTakesTheLanguageFromResourceIni) {
  OptionSandbox sandbox(L"KR", L"CINDERFIELD");
  // A single adapter with the single mode 1280X720 leaves one resolution, so the game file's
  // 1280X720 becomes index "0" in both "default" and "select".
  sandbox.machine->adapters = {{"Adapter One", {{1280, 720}}}};
  sandbox.writeGameFile("width = 1280\nheight = 720\ntextureQuality = 1\n", "Cinder Field");
  sandbox.writeLauncherFile(kLauncherFile, "Cinder Field");
  auto options = sandbox.make();
  writeFile(sandbox.resourceIni(), "[SERVICE]\nRES = _TW_\n");  // changed after loading
  const std::wstring document = buildDocument(*options);
  const std::wstring expected =
      std::wstring(LR"({"default" : { "resolution" : "0","windowMode" : "0","graphicOption" : "3","textureQuality" : "1")") +
      LR"(,"launcherResourceType" : "9","launcherRetain" : "0","adaptorIndex" : "0")" +
      LR"(},"select" : { "resolution" : "0","windowMode" : "0","graphicOption" : "0","textureQuality" : "1")" +
      LR"(,"launcherResourceType" : "9","adaptorIndex" : "0","launcherRetain" : "0","launcherMiniMode" : "0")" +
      LR"(},"selectList" : { "resolution" : {"0" : "1280X720"})" + kWindowModes +
      LR"(,"graphicOption" : {"0":"High","1":"Middle","2":"Low"})" + kTextures +
      LR"(,"launcherResourceType" : {"1":"KR","2":"EN","4":"CH","9":"TW"})" + kRetain +
      LR"(,"adaptorIndex" : {"0" : "Adapter One"}}})";
  // The document reports launcherResourceType "9" (TW) from the Resource.ini written after make(),
  // so the language is read when the document is built. This title also has a three-entry graphics
  // map and a language map of KR, EN, CH and TW.
  EXPECT_EQ(document, expected);
  // The result is discarded; the call only records a parse failure through the helper's EXPECT.
  parseJson(document);
}

// Each row builds a document for one country, optionally after setting a web language, and checks
// only launcherResourceType: its default, and the first key of its choice map, which shows the
// map's order.
TEST(OptionDocument, DefaultAndMapOfTheClientLanguageByRegion) {
  const struct {
    const wchar_t* country;
    const wchar_t* webLanguage;  // null: not set
    const char* defaultType;     // null: no default piece
    const char* mapFirstKey;     // null: no map
  } rows[] = {
      {L"TH", nullptr, "12", "12"}, {L"TR", nullptr, "14", "2"},  {L"GT", nullptr, "9", "1"},
      {L"RU", nullptr, "5", "5"},   {L"NA", nullptr, "2", "2"},   {L"NA", L"DE", "7", "2"},
      {L"NA", L"SP", "8", "2"},     {L"NA", L"FR", "6", "2"},     {L"NA", L"JP", "2", "2"},
      {L"SA", nullptr, nullptr, "8"}, {L"ID", nullptr, nullptr, "2"}, {L"JP", nullptr, nullptr, nullptr},
  };
  for (const auto& row : rows) {
    // The trace joins country and web language, e.g. "NADE", so the repeated NA rows can be told
    // apart in a failure.
    SCOPED_TRACE(platform::wideToUtf8(row.country) + (row.webLanguage ? platform::wideToUtf8(row.webLanguage) : ""));
    OptionSandbox sandbox(row.country);
    auto options = sandbox.make();
    // For NA the web language moves the default (DE gives 7, SP 8, FR 6) while the map still
    // starts at "2". JP leaves the default at 2, matching the setter test where JP is stored as
    // EN.
    if (row.webLanguage) options->setWebLanguage(row.webLanguage);
    const auto json = parseJson(buildDocument(*options));
    ASSERT_TRUE(json.IsObject());
    if (row.defaultType) {
      ASSERT_TRUE(json["default"].HasMember("launcherResourceType"));
      EXPECT_STREQ(json["default"]["launcherResourceType"].GetString(), row.defaultType);
    } else {
      EXPECT_FALSE(json["default"].HasMember("launcherResourceType"));
    }
    if (row.mapFirstKey) {
      ASSERT_TRUE(json["selectList"].HasMember("launcherResourceType"));
      // MemberBegin yields the first member in document order, since rapidjson keeps object
      // members in the order they were parsed.
      EXPECT_STREQ(json["selectList"]["launcherResourceType"].MemberBegin()->name.GetString(), row.mapFirstKey);
    } else {
      EXPECT_FALSE(json["selectList"].HasMember("launcherResourceType"));
    }
  }
}

// Each row parses one option text on fresh KR options with no files, then checks the result, the
// dirty flag and every value, so a field changed by mistake is caught.
TEST(OptionText, FieldsAreAppliedInOrder) {
  struct Row {
    const char* text;
    bool whole;  // the result, and whether the options became dirty
    int width, windowed, graphics, texture, adaptor, audio, webv;
    bool retain, mini;
  };
  // Start: width 1280 (index 1), windowed 1, graphics 0, texture 1, adaptor 0, audio 1 (KR), webv 0.
  const Row rows[] = {
      {"resolution=0:windowMode=2", true, 1920, 2, 0, 1, 0, 1, 0, false, false},  // last value without ':'
      {"resolution=5:windowMode=0:", true, 1280, 0, 0, 1, 0, 1, 0, false, false},  // index outside: unchanged
      {"graphicOption=7:textureQuality=2:adaptorIndex=0:audioResourceType=3:webLanguage=4:launcherRetain=1:"
       "launcherMiniMode=1:",
       true, 1280, 1, 7, 2, 0, 3, 4, true, true},
      {"windowMode=2:graphicOption=x:textureQuality=2:", false, 1280, 2, 0, 1, 0, 1, 0, false, false},  // stops
      {"windowMode=99999999999:", false, 1280, 1, 0, 1, 0, 1, 0, false, false},  // outside int: stops
      {"windowMode=  -1:graphicOption=10:textureQuality=3:adaptorIndex=4:", true, 1280, 1, 0, 1, 0, 1, 0, false, false},
      {"textureQuality=2:windowMode=2:", true, 1280, 1, 0, 2, 0, 1, 0, false, false},  // out of order: skipped
      {"windowMode=2abc:", true, 1280, 2, 0, 1, 0, 1, 0, false, false},  // reading stops at the first non-digit
      {"resolution", false, 1280, 1, 0, 1, 0, 1, 0, false, false},
  };
  // Out-of-range values are ignored without failing the text. In the "windowMode=  -1" row,
  // windowMode -1, graphicOption 10, textureQuality 3 and adaptorIndex 4 leave every value as it
  // started, yet the result is true and the options are dirty.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    OptionSandbox sandbox(L"KR");
    auto options = sandbox.make();  // no files: the defaults
    // The return and dirty agree on every row. A text that stops early gives false and leaves
    // dirty unset even when fields before the stop were applied, as windowed 2 shows in the
    // "graphicOption=x" row.
    EXPECT_EQ(options->parseOptionJson(row.text), row.whole);
    const auto v = options->getValues();
    EXPECT_EQ(v.dirty, row.whole);
    EXPECT_EQ(v.width, row.width);
    EXPECT_EQ(v.windowed, row.windowed);
    EXPECT_EQ(v.graphicOption, row.graphics);
    EXPECT_EQ(v.textureQuality, row.texture);
    EXPECT_EQ(v.adaptor, row.adaptor);
    EXPECT_EQ(v.audioResourceType, row.audio);
    EXPECT_EQ(v.webvLanguage, row.webv);
    EXPECT_EQ(v.launcherRetain, row.retain);
    EXPECT_EQ(v.launcherMiniMode, row.mini);
  }
}

// In TR an unreadable voice language does not stop the text. The following launcherResourceType
// still applies, 3 becoming 14, and the voice language keeps its starting 2.
TEST(OptionText, TurkeySkipsTheVoiceLanguage) {
  OptionSandbox sandbox(L"TR");
  auto options = sandbox.make();
  EXPECT_TRUE(options->parseOptionJson("audioResourceType=x:launcherResourceType=3:"));
  EXPECT_EQ(options->getValues().audioResourceType, 2);
  EXPECT_EQ(options->getLauncherResourceType(), 14);
}

// Each row sends one launcherResourceType on fresh options. Values a region does not take become
// that region's value (SA 5 gives 11, TH 1 gives 12, GT 5 gives 9, second title 7 gives 2). Only
// rows with a code write Resource.ini.
TEST(OptionText, ClientLanguageChecksAndResourceIni) {
  const struct {
    const wchar_t* title;
    const wchar_t* country;
    int value;
    int expected;
    const char* res;  // RES written; null: no "Resource.ini"
  } rows[] = {
      {L"STONEMARROW", L"NA", 7, 7, "_DE_"},  {L"STONEMARROW", L"NA", 8, 8, "_SP_"},
      {L"STONEMARROW", L"NA", 6, 6, "_FR_"},  {L"STONEMARROW", L"NA", 2, 2, "_EN_"},
      {L"STONEMARROW", L"NA", 3, 3, nullptr}, {L"STONEMARROW", L"SA", 5, 11, nullptr},
      {L"STONEMARROW", L"TR", 6, 6, nullptr}, {L"STONEMARROW", L"TH", 1, 12, nullptr},
      {L"STONEMARROW", L"ID", 2, 2, nullptr}, {L"STONEMARROW", L"GT", 5, 9, nullptr},
      {L"STONEMARROW", L"KR", 40, 21, nullptr},  // outside the table: skipped, initial value stays
      {L"CINDERFIELD", L"KR", 4, 4, "_CH_"},  {L"CINDERFIELD", L"KR", 9, 9, "_TW_"},
      {L"CINDERFIELD", L"KR", 1, 1, "_KR_"},  {L"CINDERFIELD", L"KR", 7, 2, "_EN_"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(platform::wideToUtf8(row.country) + " " + std::to_string(row.value));
    OptionSandbox sandbox(row.country, row.title);
    auto options = sandbox.make();
    options->parseOptionJson("launcherResourceType=" + std::to_string(row.value) + ":");
    EXPECT_EQ(options->getLauncherResourceType(), row.expected);
    if (row.res) {
      EXPECT_EQ(readFile(sandbox.resourceIni()), std::string("[SERVICE]\nRES = ") + row.res + "\n");
      std::string language = row.res;
      // Dropping the underscores turns "_DE_" into "DE", the form the settings report as their
      // language.
      std::erase(language, '_');
      EXPECT_EQ(sandbox.config->getLanguage(), platform::utf8ToWide(language));
    } else {
      EXPECT_FALSE(std::filesystem::exists(sandbox.resourceIni()));
    }
  }
}

// Each row reads the type from one Resource.ini. An empty RES, a RES in another section or no file
// gives 1; "_ZZ_" gives 21 and "_MAX_" 20. The lower-case header and key still read "_EN_" as 2.
TEST(ResourceIni, ReadResourceTypeTable) {
  const struct {
    const char* content;  // null: no file
    int expected;
  } rows[] = {
      {"[SERVICE]\nRES = _FPS_\n", 19}, {"[SERVICE]\nRES = _KR_\n", 1}, {"[SERVICE]\nRES = _ZZ_\n", 21},
      {"[SERVICE]\nRES = _DV_\n", 0},   {"[SERVICE]\nRES = _MAX_\n", 20}, {"[SERVICE]\nRES =\n", 1},
      {"[OTHER]\nRES = _EN_\n", 1},     {nullptr, 1},                    {"[service]\nres = _EN_\n", 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.content ? row.content : "(none)");
    OptionSandbox sandbox(L"KR");
    if (row.content) writeFile(sandbox.resourceIni(), row.content);
    EXPECT_EQ(sandbox.make()->readResourceType(), row.expected);
  }
  // The code table is indexed by type: entry 7 is "_DE_" and entry 19 "_FPS_", the same numbers
  // the reads above return.
  EXPECT_STREQ(getResourceRegionCodes()[7].narrow, "_DE_");
  EXPECT_STREQ(getResourceRegionCodes()[19].wide, L"_FPS_");
}

TEST(ResourceIni, WriteRules) {
  {  // Only the second game and NA write; others leave the file alone.
    OptionSandbox sandbox(L"KR");
    sandbox.make()->writeResourceIni("_DE_");
    EXPECT_FALSE(std::filesystem::exists(sandbox.resourceIni()));
    // A refused write also leaves the launcher's language unset.
    EXPECT_EQ(sandbox.config->getLanguage(), L"");
  }
  {  // Missing file: created, then the code stored.
    OptionSandbox sandbox(L"NA");
    sandbox.make()->writeResourceIni("_FR_");
    EXPECT_EQ(readFile(sandbox.resourceIni()), "[SERVICE]\nRES = _FR_\n");
    EXPECT_EQ(sandbox.config->getLanguage(), L"FR");
  }
  {  // A file without RES gets it too; other keys and sections stay.
    OptionSandbox sandbox(L"NA");
    writeFile(sandbox.resourceIni(), "[SERVICE]\nTYPE = 3\n[OTHER]\nA = b\n");
    sandbox.make()->writeResourceIni("_DE_");
    const std::string text = readFile(sandbox.resourceIni());
    EXPECT_NE(text.find("RES = _DE_"), std::string::npos) << text;
    EXPECT_NE(text.find("TYPE = 3"), std::string::npos) << text;
    EXPECT_NE(text.find("A = b"), std::string::npos) << text;
    // Fresh options read the inserted RES back as type 7.
    EXPECT_EQ(sandbox.make()->readResourceType(), 7);
  }
  {  // An existing RES is replaced; codes outside the table, its end marker, or codes with line
     // breaks are refused.
    OptionSandbox sandbox(L"KR", L"CINDERFIELD");
    writeFile(sandbox.resourceIni(), "[SERVICE]\nRES = _EN_\n");
    auto options = sandbox.make();
    options->writeResourceIni("_TW_");
    EXPECT_EQ(readFile(sandbox.resourceIni()), "[SERVICE]\nRES = _TW_\n");
    // Each refused code is tried on the same options. The file and language still showing "_TW_"
    // afterwards prove none of them was written.
    for (const char* bad : {"_ZZ_", "_MAX_", "_EN_\nRES2 = x", "", "EN"}) options->writeResourceIni(bad);
    options->writeResourceIni(nullptr);
    EXPECT_EQ(readFile(sandbox.resourceIni()), "[SERVICE]\nRES = _TW_\n");
    EXPECT_EQ(sandbox.config->getLanguage(), L"TW");
  }
}

// Odd files from the server: the language written is the language read back, by the options and
// by the settings' texts, with every other byte of the file kept; a file the writer cannot change
// safely (UTF-16, a CR that ends no line, one that cannot be read or replaced) is refused as it is,
// never given a second section or cut, and the launcher's language follows the choice all the same.
TEST(ResourceIni, OddFilesAreWrittenByTheReadersRules) {
  // This builds UTF-16 little-endian text: the mark FF FE, then each ASCII byte followed by a zero
  // byte.
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("[SERVICE]\nRES=_EN_\n")) utf16 += {c, '\0'};
  const struct {
    const char* name;
    std::string before;
    std::string after;  // empty: refused, the file unchanged
  } rows[] = {
      {"header without ]", "[SERVICE\nRES = _EN_\n", "[SERVICE\nRES = _DE_\n"},
      {"blanks in the header", "[ SERVICE ]\n  RES =  _EN_  \n", "[ SERVICE ]\n  RES =  _DE_  \n"},
      {"FF FE inside a line", "[SERVICE]\nNAME = a\xFF\xFE" "b\nRES = _EN_\n", "[SERVICE]\nNAME = a\xFF\xFE" "b\nRES = _DE_\n"},
      {"FF FE line", "[SERVICE]\n\xFF\xFE\nRES = _EN_\n", "[SERVICE]\n\xFF\xFE\nRES = _DE_\n"},
      {"UTF-8 mark", "\xEF\xBB\xBF[SERVICE]\r\nRES=_EN_\r\n", "\xEF\xBB\xBF[SERVICE]\r\nRES=_DE_\r\n"},
      {"UTF-8 mark, no RES", "\xEF\xBB\xBF[SERVICE]\n", "\xEF\xBB\xBF[SERVICE]\nRES = _DE_\n"},
      {"CR LF, no blanks", "[SERVICE]\r\nRES=_EN_\r\n", "[SERVICE]\r\nRES=_DE_\r\n"},
      {"other case, no RES", "[Service]\r\nTYPE = 3", "[Service]\r\nRES = _DE_\r\nTYPE = 3"},
      {"header at the end", "[SERVICE]", "[SERVICE]\nRES = _DE_\n"},
      {"RES in another section", "; note\n[OTHER]\nRES = _EN_", "; note\n[OTHER]\nRES = _EN_\n[SERVICE]\nRES = _DE_\n"},
      {"section twice", "[SERVICE]\nRES = _EN_\n[SERVICE]\nRES = _FR_\n", "[SERVICE]\nRES = _DE_\n[SERVICE]\nRES = _FR_\n"},
      {"quoted, comment first", "[SERVICE]\n;RES = x\nres = \"_EN_\"\n", "[SERVICE]\n;RES = x\nres = _DE_\n"},
      {"UTF-16", utf16, ""},
      {"CR without LF before a header", "[SERVICE]\r\nRES=_EN_\r[A]\r\nB=1\r\n", ""},
      {"CR without LF after the value", "[SERVICE]\nRES=_EN_\r", ""},
      {"a folder in its place", "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    OptionSandbox sandbox(L"NA");
    // An empty "before" marks the last row, where a folder takes Resource.ini's place.
    const bool folder = row.before.empty();
    if (folder) {
      fs::create_directories(sandbox.resourceIni());
    } else {
      writeFile(sandbox.resourceIni(), row.before);
    }
    writeFile(sandbox.box.exe / "PatchUI.json", "{}");  // the settings read "Resource.ini" with texts only
    // The settings are rebuilt once the file and the texts exist, so they read this Resource.ini.
    // The new settings get NA again, since only NA or the second game write.
    sandbox.config = sandbox.box.make();
    sandbox.config->setCountry(L"NA");
    auto options = sandbox.make();
    // The type is read before writing so refused rows can show it unchanged afterwards.
    const int typeBefore = options->readResourceType();
    options->writeResourceIni("_DE_");
    if (row.after.empty()) {
      if (folder) {
        EXPECT_TRUE(fs::is_directory(sandbox.resourceIni()));
      } else {
        EXPECT_EQ(readFile(sandbox.resourceIni()), row.before);
      }
      EXPECT_EQ(options->readResourceType(), typeBefore) << "the file is unchanged";
      EXPECT_EQ(sandbox.config->getLanguage(), L"DE") << "the launcher's language follows the choice";
      continue;
    }
    EXPECT_EQ(readFile(sandbox.resourceIni()), row.after);
    EXPECT_EQ(sandbox.config->getLanguage(), L"DE");
    EXPECT_EQ(options->readResourceType(), 7);
    // Settings built fresh from the files alone also report DE, so the written language outlasts
    // this options object.
    EXPECT_EQ(sandbox.box.make()->getLanguage(), L"DE");
  }
}

// One NA options object serves every row, so each result replaces the last. ES and SP both give 8,
// and an unknown code falls back to 2.
TEST(LanguageSetters, ClientLanguageFromCodeAndWebLanguage) {
  const struct {
    const char* code;
    int expected;
  } codes[] = {{"KR", 1}, {"EN", 2}, {"CH", 4}, {"TW", 9},  {"FR", 6},  {"DE", 7},  {"ES", 8},  {"SP", 8},
               {"JP", 3}, {"PL", 15}, {"PT", 11}, {"TR", 14}, {"ID", 13}, {"TH", 12}, {"RU", 5}, {"xx", 2}};
  OptionSandbox na(L"NA");
  auto options = na.make();
  for (const auto& row : codes) {
    options->setLauncherResourceType(row.code);
    EXPECT_EQ(options->getLauncherResourceType(), row.expected) << row.code;
  }
  OptionSandbox kr(L"KR");
  auto korean = kr.make();
  const int before = korean->getLauncherResourceType();
  korean->setLauncherResourceType("DE");
  EXPECT_EQ(korean->getLauncherResourceType(), before) << "first game outside NA: unchanged";

  const struct {
    const wchar_t* code;
    const wchar_t* stored;
  } web[] = {{L"DE", L"DE"}, {L"FR", L"FR"}, {L"SP", L"SP"}, {L"EN", L"EN"}, {L"JP", L"EN"}, {L"de", L"EN"}};
  // Only DE, FR, SP and EN are kept as web languages. JP and lower-case "de" are stored as EN, so
  // the match is case sensitive.
  for (const auto& row : web) {
    options->setWebLanguage(row.code);
    EXPECT_EQ(options->getWebLanguage(), row.stored);
  }
  korean->setWebLanguage(L"DE");
  EXPECT_EQ(korean->getWebLanguage(), L"EN") << "only NA";
}

// The tree holds a dot-file, a nested dot-folder and two links to an outside folder, so removal
// must neither skip hidden names nor enter a linked folder.
TEST(RemoveDirectoryTree, NeverFollowsLinksAndRemovesHiddenFiles) {
  qztest::TempDir dir;
  const auto outside = dir / "outside";
  writeFile(outside / "keep.txt", "keep");
  const auto tree = dir / "tree";
  writeFile(tree / "a.txt", "a");
  writeFile(tree / ".hidden", "h");
  writeFile(tree / "sub" / ".cache" / "b", "b");
  std::filesystem::create_directory_symlink(outside, tree / "link");
  std::filesystem::create_directory_symlink(outside, tree / "sub" / "link2");

  // Without recursion: files and links go, the subfolder stays and so does the folder.
  EXPECT_EQ(GameOption::removeDirectoryTree(platform::utf8ToWide(tree.string()), false), 0);
  EXPECT_FALSE(std::filesystem::exists(tree / "a.txt"));
  EXPECT_FALSE(std::filesystem::exists(tree / ".hidden"));
  EXPECT_FALSE(std::filesystem::is_symlink(tree / "link"));
  EXPECT_TRUE(std::filesystem::is_directory(tree / "sub"));

  // A trailing slash is accepted. With recursion the whole tree and the folder itself go, while
  // each link is removed as a link and its target survives.
  EXPECT_EQ(GameOption::removeDirectoryTree(platform::utf8ToWide(tree.string()) + L"/", true), 0);
  EXPECT_FALSE(std::filesystem::exists(tree));
  EXPECT_EQ(readFile(outside / "keep.txt"), "keep") << "a link's target survives";

  // A link given as the folder is refused, its target untouched; a missing folder is an error.
  std::filesystem::create_directory_symlink(outside, dir / "alias");
  // Any nonzero result passes for the link; only the missing folder is checked for the exact
  // ENOENT.
  EXPECT_NE(GameOption::removeDirectoryTree(platform::utf8ToWide((dir / "alias").string()) + L"/", true), 0);
  EXPECT_TRUE(std::filesystem::exists(outside / "keep.txt"));
  EXPECT_EQ(GameOption::removeDirectoryTree(platform::utf8ToWide((dir / "missing").string()), true), ENOENT);
}

}  // namespace
