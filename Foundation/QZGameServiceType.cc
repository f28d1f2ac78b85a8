/*
 * Parses "service.ini" section SERVICE into the process-wide QZGameServiceType record and keeps
 * the nation-suffix table. The constructor marks the thread as building, sets a few defaults,
 * locates the file and parses it once. readKeys then matches TYPE against kTypes and converts the
 * rows of kKeys in two halves, with the nation-index reads in between. getInstance publishes the
 * finished static record through an atomic pointer, which getBuiltInstance and
 * peekAssertionServiceFlags read without ever building it.
 */
#include "Foundation/QZGameServiceType.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <cwchar>

#include "Foundation/Common.h"
#include "Foundation/FileUtil.h"
#include "Foundation/QZCast.h"
#include "Foundation/QZGamePath.h"
#include "Foundation/StringFormat.h"
#include "Foundation/StringUtil.h"
#include "Platform/TextCodec.h"

namespace {

// The enumerator names must equal the kind and rule spellings used in QZ_SERVICE_KEYS, because the
// row macro pastes them as Kind::kind and Rule::rule.
enum class Kind { Wide, WideLower, Narrow, PlainInt, UInt32, Float, Flag, WebType, ConsolePlatform };
enum class Rule { Always, IfSet, DevOneChar, ConsoleOnly };

struct KeyRow {
  const wchar_t* name;
  Kind kind;
  Rule rule;
};

// L"" #name joins into a wide literal of the key's own spelling; rows follow macro order, so row i
// is EServiceKey value i.
constexpr KeyRow kKeys[] = {
#define QZ_SERVICE_KEY_ROW(name, kind, rule) {L"" #name, Kind::kind, Rule::rule},
    QZ_SERVICE_KEYS(QZ_SERVICE_KEY_ROW)
#undef QZ_SERVICE_KEY_ROW
};
// Keeps this table and EServiceKey in step when a key is added to or removed from the macro.
static_assert(std::size(kKeys) == static_cast<size_t>(EServiceKey::Count));

// Keys read before the nation indices (the head of the key table).
constexpr size_t kKeysBeforeNationIndex = 9;
// Breaks the build if the first nine macro entries are reordered so that switchResourcePath is no
// longer the last one read before the nation indices.
static_assert(static_cast<size_t>(EServiceKey::switchResourcePath) + 1 == kKeysBeforeNationIndex);

// `live` picks the default CRC list address; `nation` becomes getNation, empty for the XX, FPS and
// LV_REAL rows.
struct TypeRow {
  const wchar_t* text;
  EGameServiceType code;
  const char* nation;
  bool live;
};

// Compared in this order, exactly and case-sensitively.
constexpr TypeRow kTypes[] = {
    {L"DEV", eGameService_DEV, "DV", false},
    {L"KR_ALPHA", eGameService_KR_ALPHA, "KR", false},     {L"KR", eGameService_KR, "KR", true},
    {L"JP_ALPHA", eGameService_JP_ALPHA, "JP", false},     {L"JP", eGameService_JP, "JP", true},
    {L"RU_ALPHA", eGameService_RU_ALPHA, "RU", false},     {L"RU", eGameService_RU, "RU", true},
    {L"CH_ALPHA", eGameService_CH_ALPHA, "CH", false},     {L"CH", eGameService_CH, "CH", true},
    {L"NA_ALPHA", eGameService_NA_ALPHA, "NA", false},     {L"NA", eGameService_NA, "NA", true},
    {L"TW_ALPHA", eGameService_TW_ALPHA, "TW", false},     {L"TW", eGameService_TW, "TW", true},
    {L"SA_ALPHA", eGameService_SA_ALPHA, "SA", false},     {L"SA", eGameService_SA, "SA", true},
    {L"TH_ALPHA", eGameService_TH_ALPHA, "TH", false},     {L"TH", eGameService_TH, "TH", true},
    {L"ID_ALPHA", eGameService_ID_ALPHA, "ID", false},     {L"ID", eGameService_ID, "ID", true},
    {L"TR_ALPHA", eGameService_TR_ALPHA, "TR", false},     {L"TR", eGameService_TR, "TR", true},
    {L"PS_ALPHA", eGameService_PS_ALPHA, "PS", false},     {L"PS", eGameService_PS, "PS", true},
    {L"XB_ALPHA", eGameService_XB_ALPHA, "XB", false},     {L"XB", eGameService_XB, "XB", true},
    {L"GT_ALPHA", eGameService_GT_ALPHA, "GT", false},     {L"GT", eGameService_GT, "GT", true},
    {L"XX_ALPHA", eGameService_XX_ALPHA, "", false},       {L"XX", eGameService_XX, "", true},
    {L"FPS", eGameService_FPS, "", false},
    {L"LV_REAL", eGameService_LV_REAL, "", true},
    {L"CS_ALPHA", eGameService_CS_ALPHA, "CS", false},     {L"CS", eGameService_CS, "CS", true},
    {L"ASIA_ALPHA", eGameService_ASIA_ALPHA, "ASIA", false}, {L"ASIA", eGameService_ASIA, "ASIA", true},
};

// A WEB_TYPE text that matches no row leaves the stored number at 0, which is eWebType_LIVE.
struct WebTypeRow {
  const wchar_t* text;
  EWebType code;
};
constexpr WebTypeRow kWebTypes[] = {
    {L"LIVE", eWebType_LIVE},       {L"ALPHA", eWebType_ALPHA},     {L"BETA", eWebType_BETA},
    {L"DEV", eWebType_DEV},         {L"ALPHAQA", eWebType_ALPHAQA}, {L"BETAQA", eWebType_BETAQA},
    {L"BETAIN", eWebType_BETAIN},   {L"QZBETA", eWebType_QZBETA},   {L"QZALPHAQA", eWebType_QZALPHAQA},
    {L"CERT", eWebType_CERT},
};

// Default CRC list addresses when the file names none; the hosts are this installation's own.
constexpr const wchar_t* kLiveCrcFileUrlW = L"https://gameinfo.stonemarrow.example/GameInfo/CRC";
constexpr const wchar_t* kTestCrcFileUrlW = L"https://gameinfo-test.stonemarrow.example/smw/gameinfo/crc/alphaqa";

// Every key is read into a buffer of this many characters.
constexpr unsigned kValueChars = 256;  // every key is read into 256 characters
constexpr size_t kNarrowMaxBytes = 255;

// t_building is per thread, so a build on one thread does not change what another thread sees;
// g_builtInstance stays null until getInstance has finished constructing the record.
thread_local bool t_building = false;
std::atomic<const QZGameServiceType*> g_builtInstance{nullptr};

// Cuts UTF-8 text to at most `maxBytes` without splitting a character.
std::string cutUtf8(std::string text, size_t maxBytes) {
  // Only the byte at the cut point is examined: with maxBytes 3, "ab" plus a three-byte character
  // has a continuation byte at index 3, n steps back to the lead byte at 2, and the result is
  // "ab".
  if (text.size() <= maxBytes) return text;
  size_t n = maxBytes;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  text.resize(n);
  return text;
}

// Decimal like the C runtime's wide atoi: leading blanks, a sign, digits; 0 for no digits.
int plainDecimal(const std::wstring& text) {
  wchar_t* end = nullptr;
  // wcstoll skips leading blanks and reads a sign; "  -12x" gives -12, "abc" gives 0, and values
  // beyond int are clamped to INT_MAX or INT_MIN.
  const long long v = std::wcstoll(text.c_str(), &end, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// An empty base folder stands for the root, as computeBaseFolder yields "" for "/".
std::wstring folderOrRoot(const std::wstring& base) { return base.empty() ? L"/" : base; }

// base + "/bin/" + name when that file exists, else base + "/" + name (names matched without
// regard to case); empty when neither exists.
std::wstring findBaseFile(const std::wstring& base, const wchar_t* name) {
  // The bin folder is tried first, so a copy there hides one in the base folder.
  std::wstring path = qz::findFileIgnoreCase(base + L"/bin", name);
  if (path.empty()) path = qz::findFileIgnoreCase(folderOrRoot(base), name);
  return path;
}

// readNationIndexIn; a file that was parsed already (parsedPath) is not read again.
int readNationIndexFrom(const std::wstring& base, const wchar_t* iniName, int flag, const std::wstring& parsedPath,
                        const platform::PrivateProfile* parsed) {
  // Both early returns give 24, the "not found" index, and leave the resource folder paths
  // untouched.
  if (!iniName) return qz::kNationSuffixCount;
  const std::wstring path = findBaseFile(base, iniName);
  if (path.empty()) return qz::kNationSuffixCount;
  // Filled before RES is read, so the first nation-index read that finds its file also sets the
  // resource folder paths.
  qz::fillGameResourceFolder(platform::wideToUtf8(base));

  wchar_t buffer[kValueChars];
  // Reuses the in-memory parse when the found path is the file already loaded, avoiding a second
  // read of the same file.
  if (parsed && path == parsedPath) {
    parsed->getString(L"SERVICE", L"RES", L"", buffer, kValueChars);
  } else {
    qz::getProfileString(L"SERVICE", L"RES", L"", buffer, kValueChars, path.c_str());
  }
  int index = qz::findNationSuffix(qz::convertUtf16ToLocale(buffer).c_str());
  // With flag 1 only indices 0, 1, 2, 4, 9 and 24 pass; for example RES "_FR_" gives 6, which
  // becomes 2. With flag 0 it stays 6.
  if (flag == 1 && index != 0 && index != 1 && index != 2 && index != 4 && index != 9 && index != qz::kNationSuffixCount) {
    index = 2;
  }
  return index;
}

}  // namespace

QZGameServiceType::QZGameServiceType(const std::wstring& baseFolder) : _baseFolder(baseFolder) {
  // The previous value is restored afterwards, so a record built while another is being built on
  // the same thread leaves the outer one still marked.
  const bool wasBuilding = t_building;
  t_building = true;
  // AUTHENTIC_PORT is an Always key, so once TYPE matches, an empty value overwrites 8888 with 0;
  // 8888 survives only when TYPE matches nothing.
  _values[static_cast<size_t>(EServiceKey::AUTHENTIC_PORT)].number = 8888;
  _values[static_cast<size_t>(EServiceKey::isUseServerDataTable)].flag = true;
  _serviceIniPath = findBaseFile(_baseFolder, L"service.ini");
  // When neither file exists the path still names base + "/service.ini", so getServiceIniPath is
  // non-empty whenever a base folder is known.
  if (_serviceIniPath.empty()) _serviceIniPath = _baseFolder + L"/service.ini";
  readServiceIni();
  t_building = wasBuilding;
}

QZGameServiceType::~QZGameServiceType() {
  const QZGameServiceType* self = this;
  // Clears the published pointer only when it points at this record; destroying a test record
  // leaves the process-wide one published.
  g_builtInstance.compare_exchange_strong(self, nullptr);
}

QZGameServiceType& QZGameServiceType::getInstance() {
  // The static local is built once and a concurrent first caller waits; the pointer is stored only
  // after construction, so getBuiltInstance returns null throughout the build.
  static QZGameServiceType instance(qz::getBaseFolderW());
  g_builtInstance.store(&instance, std::memory_order_release);
  return instance;
}

const QZGameServiceType* QZGameServiceType::getBuiltInstance() {
  return g_builtInstance.load(std::memory_order_acquire);
}

bool QZGameServiceType::isBeingBuiltOnThisThread() { return t_building; }

std::wstring QZGameServiceType::readKey(const wchar_t* key) const {
  wchar_t buffer[kValueChars];
  // Looks up the in-memory parse; an absent key reads as empty text.
  _profile.getString(L"SERVICE", key, L"", buffer, kValueChars);
  return buffer;
}

void QZGameServiceType::readTableKey(size_t index) {
  const KeyRow& row = kKeys[index];
  Value& value = _values[index];
  const std::wstring text = readKey(row.name);
  // The rule decides whether the key is taken at all; a skipped key keeps its default value.
  switch (row.rule) {
    case Rule::Always: break;
    case Rule::IfSet:
      if (text.empty()) return;
      break;
    case Rule::DevOneChar:
      // REBOOTCHARACTER counts only for DEV and a one-character value: "1" is taken, "10" is
      // ignored.
      if (_serviceType != eGameService_DEV || text.size() != 1) return;
      break;
    case Rule::ConsoleOnly:
      if (_serviceType != eGameService_CS_ALPHA && _serviceType != eGameService_CS) return;
      break;
  }
  switch (row.kind) {
    case Kind::Wide: value.text = text; break;
    case Kind::WideLower:
      value.text = text;
      // Lower-cases the stored copy in place through its buffer.
      qz::toLowerW(value.text.data());
      break;
    // Converted to the locale encoding, then cut to 255 bytes without splitting a character.
    case Kind::Narrow: value.narrow = cutUtf8(qz::convertUtf16ToLocale(text), kNarrowMaxBytes); break;
    case Kind::PlainInt: value.number = plainDecimal(text); break;
    case Kind::UInt32: value.number = qz::castToUInt32(text.c_str(), 0); break;
    case Kind::Float: value.real = qz::castToFloat(text.c_str(), 0.0f); break;
    case Kind::Flag: value.flag = qz::castToBool(text.c_str(), false); break;
    case Kind::WebType:
      for (const WebTypeRow& web : kWebTypes) {
        if (text == web.text) value.number = web.code;
      }
      break;
    // isXbService also treats the value 2 as an Xbox service.
    case Kind::ConsolePlatform: value.number = text == L"PS" ? 1 : text == L"XB" ? 2 : 0; break;
  }
}

void QZGameServiceType::readServiceIni() {
  _profile = platform::PrivateProfile::load(_serviceIniPath.c_str());
  readKeys();
  // Resetting the profile releases the parsed file; every value has already been copied into the
  // fields.
  _profile = platform::PrivateProfile();  // the values are kept; the parsed file is not needed
}

void QZGameServiceType::readKeys() {
  const std::wstring type = readKey(L"TYPE");

  // The crash-dump upload endpoint and account come from the file only.
  _crashDumpAddress = cutUtf8(qz::convertUtf16ToLocale(readKey(L"CrashDumpUploadAddress")), kNarrowMaxBytes);
  _crashDumpUser = cutUtf8(qz::convertUtf16ToLocale(readKey(L"CrashDumpUploadUser")), kNarrowMaxBytes);
  _crashDumpPassword = cutUtf8(qz::convertUtf16ToLocale(readKey(L"CrashDumpUploadPassword")), kNarrowMaxBytes);
  const std::wstring port = readKey(L"CrashDumpUploadPort");
  // An empty port gives 21, and a text that castToUInt32 cannot read falls back to 21 as well.
  _crashDumpPort = port.empty() ? 21u : qz::castToUInt32(port.c_str(), 21u);

  const TypeRow* match = nullptr;
  for (const TypeRow& row : kTypes) {
    if (type == row.text) {
      match = &row;
      break;
    }
  }
  // On this return the key table, the nation indices (24) and the CRC address all stay at their
  // defaults.
  if (!match) return;  // an unknown service: no further key is read
  _serviceType = match->code;
  _isLive = match->live;
  _nation = match->nation;
  _typeText = type;

  const std::wstring nationType = readKey(L"nationType");
  // A nationType that cannot be read keeps the previous value of 3.
  if (!nationType.empty()) _nationType = qz::castToInt32(nationType.c_str(), _nationType);

  for (size_t i = 0; i < kKeysBeforeNationIndex; ++i) readTableKey(i);
  // The resource nation falls back to the service nation. "Service.ini" is usually this very file
  // (names match without case): then its parsed copy serves.
  _resourceNationIndex = readNationIndexFrom(_baseFolder, L"Resource.ini", 0, _serviceIniPath, &_profile);
  // A missing Resource.ini or an unmatched RES (24) falls back to the service nation index; if
  // that is also 24, the log below is raised.
  _serviceNationIndex = readNationIndexFrom(_baseFolder, L"Service.ini", 0, _serviceIniPath, &_profile);
  if (_resourceNationIndex > qz::kNationSuffixCount - 1) _resourceNationIndex = _serviceNationIndex;
  for (size_t i = kKeysBeforeNationIndex; i < std::size(kKeys); ++i) readTableKey(i);

  Value& crc = _values[static_cast<size_t>(EServiceKey::CrcFileUrl)];
  // An empty CrcFileUrl takes the live or the test address according to the matched type row.
  if (crc.text.empty()) crc.text = _isLive ? kLiveCrcFileUrlW : kTestCrcFileUrlW;

  if (_resourceNationIndex > qz::kNationSuffixCount - 1) {
    // Logged with service level 0: a log of that level raises no assertion report.
    const std::wstring location = (qz::Formatting(L"%#(%#): "), __FILE__, __LINE__).toString();
    QZ_LOGXXXXX_SVC_FUNC("UNKNOWN", true, 0, qz::eServiceLog_None, qz::eLogCritical, 0,
                         L"비정상적인 resourceType을 입력하였습니다. resourceType이 추가 되었다면 여기에도 추가되어야합니다.",
                         location.c_str());
  }
}

// The getters do no kind check: each kind writes only its own field, so reading a key through
// another getter returns that field's default.
const std::wstring& QZGameServiceType::getText(EServiceKey key) const { return _values[static_cast<size_t>(key)].text; }
const std::string& QZGameServiceType::getNarrowText(EServiceKey key) const {
  return _values[static_cast<size_t>(key)].narrow;
}
int QZGameServiceType::getInt(EServiceKey key) const {
  return static_cast<int>(_values[static_cast<size_t>(key)].number);
}
unsigned QZGameServiceType::getUInt(EServiceKey key) const {
  return static_cast<unsigned>(_values[static_cast<size_t>(key)].number);
}
float QZGameServiceType::getFloat(EServiceKey key) const { return _values[static_cast<size_t>(key)].real; }
bool QZGameServiceType::getFlag(EServiceKey key) const { return _values[static_cast<size_t>(key)].flag; }

namespace qz {

AssertionServiceFlags peekAssertionServiceFlags() {
  AssertionServiceFlags flags;
  // Null while the record is not built or is still being built, so every flag stays off and this
  // call can never re-enter the build.
  if (const QZGameServiceType* built = QZGameServiceType::getBuiltInstance()) {
    flags.isPSUserTiketUse = built->isPSUserTiketUse();
    flags.isIgnoreAssertAndLuaError = built->isIgnoreAssertAndLuaError();
    flags.hasTempDX12ShaderPath = !built->getTempDX12ShaderPath().empty();
  }
  return flags;
}

const std::array<NationSuffix, kNationSuffixCount>& getNationSuffixTable() {
  // Index 1 is the empty suffix, so findNationSuffix("") gives 1; index 2 is "_EN_", the value
  // flag 1 falls back to.
  static const std::array<NationSuffix, kNationSuffixCount> table = {{
      {"_DV_", L"_DV_"}, {"", L""},         {"_EN_", L"_EN_"}, {"_JP_", L"_JP_"}, {"_CH_", L"_CH_"},
      {"_RU_", L"_RU_"}, {"_FR_", L"_FR_"}, {"_DE_", L"_DE_"}, {"_ES_", L"_ES_"}, {"_TW_", L"_TW_"},
      {"_SA_", L"_SA_"}, {"_PT_", L"_PT_"}, {"_TH_", L"_TH_"}, {"_ID_", L"_ID_"}, {"_TR_", L"_TR_"},
      {"_AE_", L"_AE_"}, {"_PS_", L"_PS_"}, {"_XB_", L"_XB_"}, {"_SP_", L"_SP_"}, {"_XX_", L"_XX_"},
      {"_FPS_", L"_FPS_"}, {"_LV_", L"_LV_"}, {"_CN_", L"_CN_"}, {"_PL_", L"_PL_"},
  }};
  return table;
}

int findNationSuffix(const char* suffix) {
  if (!suffix) return kNationSuffixCount;
  const auto& table = getNationSuffixTable();
  // A linear scan that returns the first exact match.
  for (int i = 0; i < kNationSuffixCount; ++i) {
    if (std::strcmp(table[static_cast<size_t>(i)].narrow, suffix) == 0) return i;
  }
  return kNationSuffixCount;
}

int readNationIndexIn(const std::wstring& baseFolder, const wchar_t* iniName, int flag) {
  // Without a parsed copy the file is always read from disk.
  return readNationIndexFrom(baseFolder, iniName, flag, {}, nullptr);
}

int readNationIndex(const wchar_t* iniName, int flag) { return readNationIndexIn(getBaseFolderW(), iniName, flag); }

}  // namespace qz
