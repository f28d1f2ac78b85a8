/*
 * Loads the launcher's settings and answers queries about them. The constructor finds "config.ini"
 * beside the executable or in the current folder and checks that it is UTF-8 text. It then loads
 * either the settings decoded from its DATA value or the file as it stands, caches a few CONFIG
 * values, and reads QA overrides, the "Resource.ini" language and the "PatchUI.json" texts.
 * getInstance hands out one process-wide object, or the one installed for tests. Each accessor
 * takes the per-object _mutex; getValueLocked expects its caller to hold that mutex, or to be the
 * constructor before the object is shared.
 */
#include "QZLauncherCEF/environment/LauncherConfig.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <list>
#include <optional>
#include <sstream>
#include <system_error>

#include "Platform/ExecutablePath.h"
#include "Platform/NoFollowFile.h"
#include "Platform/PrivateProfile.h"
#include "Platform/TextCodec.h"
#include "Platform/TextFile.h"
#include "QZLauncherCEF/environment/PatchLog.h"
#include "QZLauncherCEF/environment/QaOverrides.h"
#include "QZLauncherCEF/environment/SettingsBlobDecoder.h"
#include "QZLauncherCEF/environment/SimpleIniA.h"

namespace {

constexpr char kConfigSection[] = "CONFIG";
// Default for the DATA lookup; getting it back means the key is absent.
constexpr char kNoBlob[] = "FAIL";

std::mutex g_instanceMutex;
// Both pointers are read and written only under g_instanceMutex.
LauncherConfig* g_processInstance = nullptr;  // made on first use, never destroyed
LauncherConfig* g_testInstance = nullptr;

// Whether a settings file stands at path: one that opens, or a folder, link or other non-file
// entry there (whose problem is then reported). Never opened through a link, and a FIFO or device
// there cannot block (Platform/NoFollowFile.h).
bool canOpenForReading(const std::filesystem::path& path) {
  int error = 0;
  std::FILE* file = platform::openStreamForReading(path.string(), &error);
  // Any other error, such as a missing file, returns false so the search goes on to the next
  // folder. The three listed errors keep the path, so settingsTextProblem can later report what is
  // wrong with it.
  if (!file) return error == EISDIR || error == EINVAL || error == ELOOP;
  std::fclose(file);
  return true;
}

std::wstring pathText(const std::filesystem::path& path) { return platform::utf8ToWide(path.string()); }

// What keeps the settings file at path from being read as UTF-8 (or ASCII) text, or empty.
std::wstring settingsTextProblem(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return pathText(path) + L" is a folder, not a settings file";
  std::string bytes;
  errno = 0;
  if (!platform::readWholeFile(path, bytes)) {
    // errno may be left at 0 by a failed read, so EIO stands in to keep the message meaningful.
    return pathText(path) + L" cannot be read: " + platform::utf8ToWide(std::strerror(errno != 0 ? errno : EIO));
  }
  // A leading FF FE or FE FF byte-order mark is UTF-16; bytes[0] is a char, so it is compared with
  // char literals.
  const bool utf16Mark = bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') ||
                                               (bytes[0] == '\xFE' && bytes[1] == '\xFF'));
  // A zero byte without a mark is treated as UTF-16 without a mark or as binary data.
  if (utf16Mark || bytes.find('\0') != std::string::npos) {
    return pathText(path) + (utf16Mark ? L" is UTF-16 text" : L" is not text (it holds zero bytes; UTF-16?)") +
           L": save it as UTF-8";
  }
  return {};
}

// An empty store makes every lookup return its default value.
bool hasAnySection(const CSimpleIniA& ini) {
  CSimpleIniA::TNamesDepend sections;
  ini.GetAllSections(sections);
  return !sections.empty();
}

}  // namespace

struct LauncherConfig::IniStore {
  CSimpleIniA ini;
};

LauncherConfig::~LauncherConfig() = default;

LauncherConfig::LauncherConfig() : LauncherConfig(Options{}) {}

// Empty option fields are filled from the platform, so tests can pass fixed folders, a settings
// alphabet, a prompt and a tick source.
LauncherConfig::LauncherConfig(Options options) : _options(std::move(options)), _store(std::make_unique<IniStore>()) {
  if (_options.executableFolder.empty()) _options.executableFolder = platform::getExecutableFolder();
  if (_options.currentFolder.empty()) {
    std::error_code ec;
    _options.currentFolder = std::filesystem::current_path(ec);
  }
  if (_options.settingsAlphabet.empty()) _options.settingsAlphabet = getSettingsAlphabet();
  _store->ini.SetUnicode(true);

  _configPath = locateFile("config.ini");
  // A missing file only shows an error prompt; construction goes on with empty settings, so every
  // value takes its default.
  if (_configPath.empty()) {
    platform::PromptRequest request;
    request.buttons = platform::PromptButtons::Ok;
    request.icon = platform::PromptIcon::Error;
    request.caption = L"error";
    request.text = pathText(_options.currentFolder / "config.ini") + L" File Not Found";
    if (_options.prompt) {
      _options.prompt->show(request);
    } else {
      platform::showPrompt(request);
    }
  }

  // Order matters: the settings must be loaded before the values below are cached. loadPatchUiJson
  // comes last because it may replace _language with the "Resource.ini" code.
  readQaFile();
  loadConfigIni();

  // Called without _mutex, since the object has not yet been returned by getInstance.
  _title = getValueLocked(kConfigSection, "TITLE", L"STONEMARROW");
  _country = getValueLocked(kConfigSection, "COUNTRY", L"");
  _language = getValueLocked(kConfigSection, "LANGUAGE", L"");
  _service = getValueLocked(kConfigSection, "SERVICE", L"LIVE");
  _debug = _store->ini.GetBoolValue(kConfigSection, "DEBUG", false);

  loadPatchUiJson();
}

LauncherConfig* LauncherConfig::getInstance() {
  std::lock_guard<std::mutex> lock(g_instanceMutex);
  // A test instance, when set, takes precedence over the process instance, without creating or
  // changing it.
  if (g_testInstance) return g_testInstance;
  if (!g_processInstance) g_processInstance = new LauncherConfig();
  return g_processInstance;
}

LauncherConfig* LauncherConfig::setInstanceForTest(LauncherConfig* instance) {
  std::lock_guard<std::mutex> lock(g_instanceMutex);
  LauncherConfig* previous = g_testInstance;
  g_testInstance = instance;
  // Returns the previous test instance so a test can restore it; passing nullptr goes back to the
  // process instance.
  return previous;
}

std::filesystem::path locateSettingsFile(const std::filesystem::path& executableFolder,
                                         const std::filesystem::path& currentFolder, const char* name) {
  // The executable's folder wins over the current folder. If neither holds the file, the empty
  // result marks it as not found.
  if (!executableFolder.empty()) {
    const auto besideExecutable = executableFolder / name;
    if (canOpenForReading(besideExecutable)) return besideExecutable;
  }
  const auto inCurrentFolder = currentFolder / name;
  if (canOpenForReading(inCurrentFolder)) return inCurrentFolder;
  return {};
}

std::filesystem::path LauncherConfig::locateFile(const char* name) const {
  return locateSettingsFile(_options.executableFolder, _options.currentFolder, name);
}

void LauncherConfig::readQaFile() {
  std::string bytes;
  // Read from the current folder only; without the file there are no overrides, and getQaValue
  // returns 0 for every name.
  if (!platform::readWholeFile(_options.currentFolder / "qa_test.txt", bytes)) return;
  _qaOverrides = parseQaOverrides(platform::utf8ToWide(bytes));
}

void LauncherConfig::loadConfigIni() {
  if (_configPath.empty()) return;
  // A folder, unreadable file or UTF-16 file is logged and leaves the store empty.
  _configProblem = settingsTextProblem(_configPath);
  if (!_configProblem.empty()) {
    writeLog(__LINE__, ePatchLog_Error, L"[%s] %s", L"CONFIG", _configProblem.c_str());
    return;
  }
  // A separate parse only to read DATA, so that the store receives either the decoded settings or
  // the plain file, never a mix.
  CSimpleIniA plain;
  plain.SetUnicode(true);
  if (plain.LoadFile(_configPath.c_str()) < 0) {
    writeLog(__LINE__, ePatchLog_Error, L"[%s] failed. Read %s", L"CONFIG", pathText(_configPath).c_str());
    return;
  }
  const std::string data = plain.GetValue(kConfigSection, "DATA", kNoBlob);
  if (data != kNoBlob) {
    const auto text = settingsBlobDecoder(_options.settingsAlphabet, data);
    // Decoded settings are used only if they are non-empty, load without error and contain at
    // least one section. The plain keys of the file are then ignored.
    if (text && !text->empty() && _store->ini.LoadData(text->data(), text->size()) >= 0 && hasAnySection(_store->ini)) {
      return;
    }
    // An empty or undecodable DATA value counts as no encoded settings: the file is read as is.
    // The value itself is not logged, it may carry secrets.
    _store->ini.Reset();
    writeLog(__LINE__, ePatchLog_Warn, L"[%s] DATA value cannot be decoded%s; reading %s as plain settings", L"CONFIG",
             isValidSettingsAlphabet(_options.settingsAlphabet) ? L"" : L" (no settings alphabet installed)",
             pathText(_configPath).c_str());
  }
  // The load result is not checked; a failure leaves the store empty, so lookups fall back to
  // their defaults.
  _store->ini.LoadFile(_configPath.c_str());
}

std::wstring LauncherConfig::getValueLocked(const char* section, const char* key, const wchar_t* defaultValue) const {
  const std::wstring fallback = defaultValue ? defaultValue : L"";
  // A null section or key, an empty store and a missing key all give defaultValue, or an empty
  // string when that is null.
  if (!section || !key || !hasAnySection(_store->ini)) return fallback;
  const char* value = _store->ini.GetValue(section, key, nullptr);
  return value ? platform::utf8ToWide(value) : fallback;
}

std::wstring LauncherConfig::getConfigValue(const wchar_t* key, const wchar_t* defaultValue) const {
  // Returns before locking; a null key never reaches the store.
  if (!key) return defaultValue ? defaultValue : L"";
  std::lock_guard<std::mutex> lock(_mutex);
  // Always looks in the CONFIG section; the wide key is converted to UTF-8 because the store is in
  // Unicode mode.
  return getValueLocked(kConfigSection, platform::wideToUtf8(key).c_str(), defaultValue);
}

void LauncherConfig::getConfigValueA(std::string& out, const char* key, const char* defaultValue) const {
  out = getConfigValueA(key, defaultValue);
}

std::string LauncherConfig::getConfigValueA(const char* key, const char* defaultValue) const {
  const std::string fallback = defaultValue ? defaultValue : "";
  if (!key) return fallback;
  std::lock_guard<std::mutex> lock(_mutex);
  if (!hasAnySection(_store->ini)) return fallback;
  const char* value = _store->ini.GetValue(kConfigSection, key, nullptr);
  // Returns the stored UTF-8 bytes unconverted.
  return value ? std::string(value) : fallback;
}

std::wstring LauncherConfig::getIniValue(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue) const {
  if (!section || !key) return defaultValue ? defaultValue : L"";
  std::lock_guard<std::mutex> lock(_mutex);
  return getValueLocked(platform::wideToUtf8(section).c_str(), platform::wideToUtf8(key).c_str(), defaultValue);
}

void LauncherConfig::setPatchUrl(const char* url) {
  std::lock_guard<std::mutex> lock(_mutex);
  // Changes only the in-memory store; this method does not save the file. A null url is stored as
  // an empty value.
  _store->ini.SetValue(kConfigSection, "PATCH_URL", url ? url : "");
}

std::wstring LauncherConfig::getTitle() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _title;
}

std::wstring LauncherConfig::getCountry() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _country;
}

std::wstring LauncherConfig::getLanguage() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _language;
}

std::wstring LauncherConfig::getService() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _service;
}

bool LauncherConfig::isTitle(const wchar_t* text) const {
  std::lock_guard<std::mutex> lock(_mutex);
  return text && _title == text;
}

bool LauncherConfig::isCountry(const wchar_t* text) const {
  std::lock_guard<std::mutex> lock(_mutex);
  return text && _country == text;
}

bool LauncherConfig::isService(const wchar_t* text) const {
  std::lock_guard<std::mutex> lock(_mutex);
  return text && _service == text;
}

void LauncherConfig::setLanguage(const wchar_t* code) {
  std::lock_guard<std::mutex> lock(_mutex);
  _language = code ? code : L"";
}

void LauncherConfig::setTitle(const wchar_t* title) {
  std::lock_guard<std::mutex> lock(_mutex);
  _title = title ? title : L"";
}

void LauncherConfig::setCountry(const wchar_t* country) {
  std::lock_guard<std::mutex> lock(_mutex);
  _country = country ? country : L"";
}

bool LauncherConfig::isDebug() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _debug;
}

int LauncherConfig::getQaValue(const std::wstring& name) const {
  std::lock_guard<std::mutex> lock(_mutex);
  const auto it = _qaOverrides.find(name);
  return it == _qaOverrides.end() ? 0 : it->second;
}

void LauncherConfig::setLaunchToken(const std::string& token) {
  std::lock_guard<std::mutex> lock(_mutex);
  _launchToken = token;
}

std::string LauncherConfig::getLaunchToken() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _launchToken;
}

bool LauncherConfig::hasLaunchToken() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return !_launchToken.empty();
}

void LauncherConfig::setSilentMode(bool silent) {
  std::lock_guard<std::mutex> lock(_mutex);
  _silentMode = silent;
}

bool LauncherConfig::isSilentMode() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _silentMode;
}

void LauncherConfig::setSpecialMode(const std::string& name) {
  std::lock_guard<std::mutex> lock(_mutex);
  _specialMode = name;
}

bool LauncherConfig::isSpecialMode(const std::string& name) const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _specialMode == name;
}

std::uint32_t LauncherConfig::now() const {
  // An injected tick source replaces the platform tick count, which is how tests move time.
  return _options.tickSource ? _options.tickSource->now() : platform::getTickCount();
}

std::uint32_t LauncherConfig::storeStartTick() {
  const std::uint32_t tick = now();
  std::lock_guard<std::mutex> lock(_mutex);
  _startTick = tick;
  return tick;
}

bool LauncherConfig::checkStartTimeoutOnce() {
  // Cheap early exit once the time-out has fired.
  if (_startTimeoutFired.load()) return false;
  std::uint32_t start;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    start = _startTick;
  }
  // Unsigned subtraction stays right across a tick wrap: a start of 0xFFFFFF00 and a now of 0x100
  // give 0x200, which is 512 ms.
  if (static_cast<std::uint32_t>(now() - start) < kStartTimeoutMs) return false;
  bool expected = false;
  // Only the one caller whose exchange succeeds gets true; every later or concurrent caller gets
  // false.
  return _startTimeoutFired.compare_exchange_strong(expected, true);
}

std::wstring LauncherConfig::getUiString(int id, const wchar_t* defaultValue) const {
  const std::wstring fallback = defaultValue ? defaultValue : L"";
  std::lock_guard<std::mutex> lock(_mutex);
  if (!_patchUi.hasMembers()) {
    // Without "PatchUI.json" the texts come from the "config.ini" section named by the language; a
    // text that section lacks (or the whole section) comes from the English one, as in the JSON file.
    const std::string key = std::to_string(id);
    const std::string language = platform::wideToUtf8(_language);
    // For example, language "de" and id 12 look up key "12" in section "de". An empty text counts
    // as missing.
    std::wstring text = getValueLocked(language.c_str(), key.c_str(), L"");
    if (text.empty() && language != kFallbackUiLanguage) text = getValueLocked(kFallbackUiLanguage, key.c_str(), L"");
    return text.empty() ? fallback : text;
  }
  // The language is converted to UTF-8 each call, so a setLanguage change applies to the next
  // lookup.
  auto text = _patchUi.lookup(platform::wideToUtf8(_language), id);
  return text ? std::move(*text) : fallback;
}

void LauncherConfig::loadPatchUiJson() {
  const auto path = locateFile("PatchUI.json");
  // Without the JSON file, loadResourceIni is not run either, so _language stays as "config.ini"
  // set it.
  if (path.empty()) return;  // texts then come from "config.ini"; "Resource.ini" is not read
  std::string content;
  if (!platform::readWholeFile(path, content)) return;
  if (!parsePatchUiJson(content)) {
    writeLog(__LINE__, ePatchLog_Error, L"[%s] failed. Parse %s", L"CONFIG", pathText(path).c_str());
  }
}

bool LauncherConfig::parsePatchUiJson(const char* content, size_t length) {
  // Sets the language from "Resource.ini" before the texts are installed.
  loadResourceIni();
  PatchUiTexts texts;
  const bool parsed = content && texts.parse(std::string_view(content, length));
  std::lock_guard<std::mutex> lock(_mutex);
  // Installed even when parsing failed, replacing any earlier texts with whatever the parse left;
  // the return value only reports the failure.
  _patchUi = std::move(texts);
  return parsed;
}

void LauncherConfig::loadResourceIni() {
  // Read by the same rules the options read and write it with.
  const std::wstring path = platform::utf8ToWide((_options.currentFolder / "Resource.ini").string());
  // Read from the current folder only, key RES in section SERVICE; without it _language is left
  // unchanged.
  std::optional<std::wstring> code = platform::PrivateProfile::load(path.c_str()).find(L"SERVICE", L"RES");
  if (!code) return;
  // Underscores are removed, so "en_US" becomes "enUS", and the result overrides the LANGUAGE
  // value from "config.ini".
  std::erase(*code, L'_');
  std::lock_guard<std::mutex> lock(_mutex);
  _language = std::move(*code);
}

// Converts from UTF-8; a null text gives an empty string.
void LauncherConfig::ansiToWide(std::wstring& out, const char* text) { out = text ? platform::utf8ToWide(text) : L""; }

void LauncherConfig::wideToAnsi(std::string& out, const wchar_t* text) { out = text ? platform::wideToUtf8(text) : ""; }

std::filesystem::path LauncherConfig::getConfigPath() const { return _configPath; }

std::wstring LauncherConfig::getConfigProblem() const { return _configProblem; }

// Goes through getInstance, so it reads the test instance when one is set; an unknown id gives an
// empty string.
std::wstring getPatcherUiString(int id) { return LauncherConfig::getInstance()->getUiString(id, L""); }
