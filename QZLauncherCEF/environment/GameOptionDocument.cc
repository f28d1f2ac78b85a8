// The option document exchanged with the page: the JSON text the option dialog is bound to, and
// the short option text the page sends back. Part of GameOption (see GameOption.h).
#include <algorithm>
#include <string_view>

#include "Platform/TextCodec.h"
#include "QZLauncherCEF/environment/GameOption.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "QZLauncherCEF/environment/OptionText.h"
#include "QZLauncherCEF/environment/PatchLog.h"
#include "QZLauncherCEF/environment/RegionCodes.h"

namespace {

constexpr wchar_t kLogTag[] = L"OPTION";

// The page receives every number as a JSON string; for example, 3 becomes "3" with its quotes.
std::wstring quoted(int value) { return L"\"" + std::to_wstring(value) + L"\""; }

// Piece 4: the client language the dialog's reset button offers; -1 for none.
int defaultLauncherResourceType(const LauncherConfig& config, int current, const std::wstring& webLanguage) {
  // For titles other than STONEMARROW the current value is the default. For "NA" the web language
  // picks it, so "FR" gives 6. Countries not listed get -1, and buildOptionJson then leaves the
  // key out of "default".
  if (!config.isTitle(L"STONEMARROW")) return current;
  if (config.isCountry(L"TH")) return 12;
  if (config.isCountry(L"TR")) return 14;
  if (config.isCountry(L"GT")) return 9;
  if (config.isCountry(L"RU")) return 5;
  if (config.isCountry(L"NA")) {
    if (webLanguage == L"DE") return 7;
    if (webLanguage == L"SP") return 8;
    if (webLanguage == L"FR") return 6;
    return 2;
  }
  return -1;
}

// Piece 15: the client languages offered; empty for none.
const wchar_t* clientLanguageMap(const LauncherConfig& config) {
  // The second game is checked before any country, and among countries the first match in table
  // order wins.
  if (config.isTitle(L"CINDERFIELD")) return LR"(,"launcherResourceType" : {"1":"KR","2":"EN","4":"CH","9":"TW"})";
  struct Entry {
    const wchar_t* country;
    const wchar_t* map;
  };
  static constexpr Entry kMaps[] = {
      {L"SA", LR"(,"launcherResourceType" : {"8":"ES","11":"PT"})"},
      {L"TR", LR"(,"launcherResourceType" : {"2":"EN","14":"TR"})"},
      {L"TH", LR"(,"launcherResourceType" : {"12":"TH"})"},
      {L"ID", LR"(,"launcherResourceType" : {"2":"EN","13":"ID"})"},
      {L"GT", LR"(,"launcherResourceType" : {"1":"KR","2":"EN","9":"TW"})"},
      {L"RU", LR"(,"launcherResourceType" : {"5":"RU"})"},
      {L"NA", LR"(,"launcherResourceType" : {"2":"EN","7":"DE","8":"SP","6":"FR"})"},
  };
  for (const Entry& entry : kMaps) {
    if (config.isCountry(entry.country)) return entry.map;
  }
  // An empty map leaves "launcherResourceType" out of "selectList".
  return L"";
}

const wchar_t* graphicsMap(const LauncherConfig& config, bool direct3D11) {
  if (config.isTitle(L"CINDERFIELD")) return LR"(,"graphicOption" : {"0":"High","1":"Middle","2":"Low"})";
  // Direct3D 11 machines are also offered levels 9 and 8.
  if (direct3D11) {
    return LR"(,"graphicOption" : {"9":"Remastered","8":"Ultra","0":"Very High","1":"High","2":"Middle High","3":"Middle","4":"Low","5":"Very Low","6":"Fast Mode"})";
  }
  return LR"(,"graphicOption" : {"0":"Very High","1":"High","2":"Middle High","3":"Middle","4":"Low","5":"Very Low","6":"Fast Mode"})";
}

// Keys of the option text, in the only order in which they are recognised.
enum class OptionKey {
  resolution,
  windowMode,
  graphicOption,
  textureQuality,
  adaptorIndex,
  bitMode,
  audioResourceType,
  launcherResourceType,
  webLanguage,
  launcherRetain,
  launcherMiniMode,
};

struct KeyName {
  OptionKey key;
  std::string_view name;
};

// parseOptionJson walks this table once, so a key is recognised only when it is the next thing in
// the text. In "windowMode=1:resolution=2" the resolution entry is passed before windowMode is
// consumed, so resolution is ignored.
constexpr KeyName kOptionKeys[] = {
    {OptionKey::resolution, "resolution"},
    {OptionKey::windowMode, "windowMode"},
    {OptionKey::graphicOption, "graphicOption"},
    {OptionKey::textureQuality, "textureQuality"},
    {OptionKey::adaptorIndex, "adaptorIndex"},
    {OptionKey::bitMode, "bitMode"},
    {OptionKey::audioResourceType, "audioResourceType"},
    {OptionKey::launcherResourceType, "launcherResourceType"},
    {OptionKey::webLanguage, "webLanguage"},
    {OptionKey::launcherRetain, "launcherRetain"},
    {OptionKey::launcherMiniMode, "launcherMiniMode"},
};

bool inRange(int value, int low, int high) { return value >= low && value <= high; }

}  // namespace

int GameOption::resolutionIndexLocked() const {
  // Gives -1 when the saved size is not in the list, for example 1024 x 768 from a hand-edited
  // file.
  const auto it = std::find(_resolutions.begin(), _resolutions.end(), std::make_pair(_v.width, _v.height));
  return it == _resolutions.end() ? -1 : static_cast<int>(it - _resolutions.begin());
}

void GameOption::buildOptionJson(std::wstring& out) {
  std::lock_guard<std::mutex> lock(_mutex);
  // The file's type is used only when it is below kNoResourceType; otherwise the value from the
  // launcher file stays.
  if (resourceIniLoads()) {
    const int resourceType = readResourceTypeLocked();
    if (resourceType < kNoResourceType) _v.launcherResourceType = resourceType;
  }
  const LauncherConfig& config = *_config;
  const bool taiwan = config.isCountry(L"TW");
  // Both "default" and "select" use the current resolution index.
  const std::wstring resolution = quoted(resolutionIndexLocked());

  out.clear();
  out += LR"({"default" : { "resolution" : )" + resolution;
  // Defaults the dialog resets to are windowMode 0, graphics 3 and texture quality 1.
  out += LR"(,"windowMode" : "0","graphicOption" : "3","textureQuality" : "1")";
  if (taiwan) out += LR"(,"audioResourceType" : "9")";
  const int defaultLanguage = defaultLauncherResourceType(config, _v.launcherResourceType, _v.webLanguage);
  if (defaultLanguage >= 0) out += LR"(,"launcherResourceType" : )" + quoted(defaultLanguage);
  out += LR"(,"launcherRetain" : "0","adaptorIndex" : )" + quoted(_v.adaptor);

  out += LR"(},"select" : { "resolution" : )" + resolution;
  out += LR"(,"windowMode" : )" + quoted(_v.windowed);
  out += LR"(,"graphicOption" : )" + quoted(_v.graphicOption);
  out += LR"(,"textureQuality" : )" + quoted(_v.textureQuality);
  if (taiwan) out += LR"(,"audioResourceType" : )" + quoted(_v.audioResourceType);
  out += LR"(,"launcherResourceType" : )" + quoted(_v.launcherResourceType);
  out += LR"(,"adaptorIndex" : )" + quoted(_v.adaptor);
  out += LR"(,"launcherRetain" : )" + quoted(_v.launcherRetain ? 1 : 0);
  out += LR"(,"launcherMiniMode" : )" + quoted(_v.launcherMiniMode ? 1 : 0);

  out += LR"(},"selectList" : { "resolution" : {)";
  for (size_t i = 0; i < _resolutions.size(); ++i) {
    if (i > 0) out += L",";
    out += quoted(static_cast<int>(i)) + L" : \"" + std::to_wstring(_resolutions[i].first) + L"X" +
           std::to_wstring(_resolutions[i].second) + L"\"";
  }
  out += L"}";
  out += LR"(,"windowMode" : {"0":"Full","1":"Full Windowed","2":"Windowed"})";
  out += graphicsMap(config, _direct3D11);
  out += LR"(,"textureQuality" : {"0":"High","1":"Middle","2":"Low"})";
  if (taiwan) out += LR"(,"audioResourceType" : {"9":"TW","1":"KR","2":"EN","3":"JP"})";
  out += clientLanguageMap(config);
  out += LR"(,"launcherRetain" : {"0":"NO","1":"YES"},"adaptorIndex" : {)";
  for (size_t j = 0; j < _adapterNames.size(); ++j) {
    if (j > 0) out += L",";
    out += quoted(static_cast<int>(j)) + L" : \"";
    // Adapter names come from the system and are escaped; the resolution labels are built from
    // numbers and need no escaping.
    appendJsonEscaped(out, _adapterNames[j]);
    out += L"\"";
  }
  out += L"}}}";
}

bool GameOption::parseOptionJson(const std::string& text) {
  std::lock_guard<std::mutex> lock(_mutex);
  std::string_view rest(text);
  for (const KeyName& entry : kOptionKeys) {
    if (rest.substr(0, entry.name.size()) != entry.name) continue;
    // Drops the name and the one character after it, whatever that is. For
    // "resolution=2:windowMode=1" the field is "2" and the rest becomes "windowMode=1"; the last
    // field runs to the end.
    rest.remove_prefix(std::min(rest.size(), entry.name.size() + 1));  // the key and its separator
    const size_t colon = rest.find(':');
    const std::string_view field = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);

    // The field is consumed before this check, so in "TR" a non-numeric audio value neither
    // applies nor stops the parse.
    if (entry.key == OptionKey::audioResourceType && isCountry(L"TR")) continue;  // not offered there
    const std::optional<int> parsed = parseDecimalInt(field);
    if (!parsed) {
      writeLog(__LINE__, ePatchLog_Warn, L"[%s] option text: %S is not a number; rest ignored", kLogTag,
               std::string(entry.name).c_str());
      // Leaves dirty unset, while fields applied before this one keep their new values.
      return false;
    }
    const int value = *parsed;
    bool accepted = true;
    switch (entry.key) {
      case OptionKey::resolution:
        // An index outside the list leaves the resolution as it was.
        if (inRange(value, 0, static_cast<int>(_resolutions.size()) - 1)) {
          _v.width = _resolutions[static_cast<size_t>(value)].first;
          _v.height = _resolutions[static_cast<size_t>(value)].second;
        }
        break;
      case OptionKey::windowMode:
        if ((accepted = inRange(value, 0, 2))) _v.windowed = value;
        break;
      case OptionKey::graphicOption:
        if ((accepted = inRange(value, 0, 9))) _v.graphicOption = value;
        break;
      case OptionKey::textureQuality:
        if ((accepted = inRange(value, 0, 2))) _v.textureQuality = value;
        break;
      case OptionKey::adaptorIndex:
        // Index 0 is the default even on a machine whose adapters could not be listed.
        if ((accepted = value == 0 || inRange(value, 0, static_cast<int>(_adapterNames.size()) - 1))) {
          _v.adaptor = value;
        }
        break;
      case OptionKey::bitMode:
        _v.bitMode = value != 0;
        break;
      case OptionKey::audioResourceType:
        if ((accepted = inRange(value, 0, kNoResourceType))) _v.audioResourceType = value;
        break;
      case OptionKey::launcherResourceType:
        applyLauncherResourceTypeFromPage(value);
        break;
      case OptionKey::webLanguage:
        _v.webvLanguage = value;
        break;
      case OptionKey::launcherRetain:
        _v.launcherRetain = value != 0;
        break;
      case OptionKey::launcherMiniMode:
        _v.launcherMiniMode = value != 0;
        break;
    }
    if (!accepted) {
      writeLog(__LINE__, ePatchLog_Warn, L"[%s] option text: %S value %d out of range; skipped", kLogTag,
               std::string(entry.name).c_str(), value);
    }
  }
  // Set even when some fields were skipped, or when no key matched at all.
  _v.dirty = true;
  return true;
}

// Runs with _mutex held, which is why it calls the *Locked Resource.ini writer.
void GameOption::applyLauncherResourceTypeFromPage(int value) {
  if (isSecondGame()) {
    // The second game accepts only 1, 2, 4 and 9; anything else becomes 2. For example, 4 stores
    // "_CH_" and sets LANGUAGE to "CH".
    if (value != 1 && value != 2 && value != 4 && value != 9) value = 2;
    _v.launcherResourceType = value;
    const char* code = value == 1 ? "_KR_" : value == 9 ? "_TW_" : value == 4 ? "_CH_" : "_EN_";
    writeResourceIniLocked(code);
    return;
  }
  value = applyRegionLanguageRule(_config->getCountry(), value);
  if (!inRange(value, 0, kNoResourceType)) {
    writeLog(__LINE__, ePatchLog_Warn, L"[%s] option text: launcherResourceType value %d out of range; skipped",
             kLogTag, value);
    return;
  }
  _v.launcherResourceType = value;
  if (isCountry(L"NA")) {
    // For "NA" only types 2, 7, 8 and 6 have a code to write; other types update the value alone.
    const char* code = value == 2 ? "_EN_" : value == 7 ? "_DE_" : value == 8 ? "_SP_" : value == 6 ? "_FR_" : nullptr;
    if (code) writeResourceIniLocked(code);
  }
}

void GameOption::setLauncherResourceType(const std::string& code) {
  std::lock_guard<std::mutex> lock(_mutex);
  if (!isSecondGame() && !isCountry(L"NA")) return;
  struct Entry {
    std::string_view code;
    int type;
  };
  static constexpr Entry kTypes[] = {
      {"KR", 1}, {"EN", 2},  {"CH", 4},  {"TW", 9},  {"FR", 6},  {"DE", 7},  {"ES", 8},  {"SP", 8},
      {"JP", 3}, {"PL", 15}, {"PT", 11}, {"TR", 14}, {"ID", 13}, {"TH", 12}, {"RU", 5},
  };
  // Unknown codes give 2, and both "ES" and "SP" give 8. Nothing is marked dirty and
  // "Resource.ini" is not written here.
  _v.launcherResourceType = 2;
  for (const Entry& entry : kTypes) {
    if (code == entry.code) _v.launcherResourceType = entry.type;
  }
}

void GameOption::setWebLanguage(const std::wstring& code) {
  std::lock_guard<std::mutex> lock(_mutex);
  if (!isCountry(L"NA")) return;
  const bool known = code == L"EN" || code == L"DE" || code == L"FR" || code == L"SP";
  // The "NA" check comes first, so other countries keep their web language whatever code is
  // passed.
  _v.webLanguage = known ? code : L"EN";
}
