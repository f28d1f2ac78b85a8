/*
 * Holds the user's game and launcher options and what the machine reports, read from and written
 * to the option files under the Documents folder and "Resource.ini" in the working folder. The
 * constructor asks the machine environment for adapters, resolutions and Direct3D 11 support, then
 * loads the files. getInstance hands out a lazily built process object, or a test object, and
 * loads again on each call until a load completes. Saving writes only while the dirty flag is set,
 * which the page's option text, server choice or a missing launcher file raise. Every public
 * member takes _mutex itself, and each *Locked member expects the caller to hold it.
 */
#include "QZLauncherCEF/environment/GameOption.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include "Platform/AtomicFileWriter.h"
#include "Platform/DirectoryContents.h"
#include "Platform/DocumentsFolder.h"
#include "Platform/PrivateProfile.h"
#include "Platform/TextCodec.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "QZLauncherCEF/environment/OptionText.h"
#include "QZLauncherCEF/environment/PatchLog.h"
#include "QZLauncherCEF/environment/RegionCodes.h"
#include "QZLauncherCEF/environment/Telemetry.h"

namespace {

namespace fs = std::filesystem;

// Guards only the two instance pointers below; each object's values are guarded by its own _mutex.
std::mutex g_instanceMutex;
GameOption* g_processInstance = nullptr;  // made on first use, lives to the end of the process
// Takes precedence over the process object in getInstance; it is not owned here and never deleted.
GameOption* g_testInstance = nullptr;

constexpr wchar_t kLogTag[] = L"OPTION";
// The option files are a few hundred bytes; a larger file is not one of them.
constexpr std::streamsize kMaxOptionFileBytes = 1 << 20;

// Returns false for an empty path (no Documents folder) or a file that cannot be opened. Otherwise
// it reads 4096-byte pieces until a short read or the size cap, so a 10000-byte file is read as
// 4096 + 4096 + 1808 bytes. A file over 1 MiB yields only its first 1 MiB, still with true.
bool readOptionFile(const std::wstring& path, std::string& out) {
  if (path.empty()) return false;
  std::ifstream in(fs::path(platform::wideToUtf8(path)), std::ios::binary);
  if (!in) return false;
  out.clear();
  char piece[4096];
  while (static_cast<std::streamsize>(out.size()) < kMaxOptionFileBytes) {
    in.read(piece, sizeof piece);
    out.append(piece, static_cast<size_t>(in.gcount()));
    if (in.gcount() < static_cast<std::streamsize>(sizeof piece)) break;
  }
  return true;
}

// An empty path fails silently, because it already means no Documents folder was found. The
// platform writer returns 0 on success and an error code otherwise, which is logged.
bool writeOptionFile(const std::wstring& path, const std::string& bytes) {
  if (path.empty()) return false;
  const int error = platform::writeFileAtomically(platform::wideToUtf8(path), bytes);
  if (error == 0) return true;
  writeLog(__LINE__, ePatchLog_Error, L"[%s] failed to write %s (%d)", kLogTag, path.c_str(), error);
  return false;
}

// Expects low <= high; for example, clampInt(12, 0, 9) gives 9.
int clampInt(int value, int low, int high) { return std::min(std::max(value, low), high); }

}  // namespace

// ---- instance ------------------------------------------------------------------------------------

GameOption::GameOption() : GameOption(Options{}) {}

GameOption::GameOption(Options options) : _options(std::move(options)) {
  _config = _options.config ? _options.config : LauncherConfig::getInstance();
  // Filling the option in here lets every later use dereference the machine without a null check.
  if (!_options.machine) _options.machine = platform::makeSystemMachineEnvironment();
  const platform::MachineEnvironment& machine = *_options.machine;

  // Held because loadOptionFilesLocked at the end requires _mutex.
  std::lock_guard<std::mutex> lock(_mutex);
  _direct3D11 = machine.isDirect3D11Capable();

  // Adapter names and the display modes of at least 1280 x 720, each once, in listed order.
  std::vector<platform::GpuAdapter> adapters;
  // When listing fails, _resolutions stays empty, and the 1280 x 720 fallback below is not added
  // either.
  if (machine.listAdapters(adapters)) {
    for (const platform::GpuAdapter& adapter : adapters) {
      const std::wstring name = platform::utf8ToWide(adapter.description);
      if (std::find(_adapterNames.begin(), _adapterNames.end(), name) == _adapterNames.end()) {
        _adapterNames.push_back(name);
      }
      for (const platform::DisplayMode& mode : adapter.modes) {
        if (mode.width < 1280 || mode.height < 720) continue;
        const std::pair<int, int> pair{mode.width, mode.height};
        if (std::find(_resolutions.begin(), _resolutions.end(), pair) == _resolutions.end()) {
          _resolutions.push_back(pair);
        }
      }
    }
    // Used when every listed mode was smaller than 1280 x 720, so the dialog always has at least
    // one entry after a successful listing.
    if (_resolutions.empty()) _resolutions.emplace_back(1280, 720);
  }
  // On a Direct3D 11 machine the DXGI names replace the names gathered above, even when the DXGI
  // list is empty.
  if (_direct3D11) {
    _adapterNames.clear();
    for (const std::string& name : machine.listDxgiAdapterNames()) {
      const std::wstring wide = platform::utf8ToWide(name);
      if (std::find(_adapterNames.begin(), _adapterNames.end(), wide) == _adapterNames.end()) {
        _adapterNames.push_back(wide);
      }
    }
  }
  // A second game forces this to true during loading, and a launcher file's bitMode key overrides
  // it afterwards.
  _v.bitMode = machine.is64BitSystem();

  // Must come before the screen check: loading sets launcherMiniMode from the file, or to false
  // when the launcher file is missing, and the check below can only turn it on.
  loadOptionFilesLocked();

  const platform::ScreenMetrics screen = machine.primaryScreen();
  if (isSmallScreen(screen.widthPixels, screen.heightPixels, screen.dpiX) || isCountry(L"GT")) {
    _v.launcherMiniMode = true;
  }
}

GameOption::~GameOption() = default;

// The pointer is chosen under g_instanceMutex, but loading happens afterwards under the object's
// own mutex. Two threads may therefore load at once without blocking other getInstance callers.
// Once a load has set loaded, each further call returns at once.
GameOption* GameOption::getInstance() {
  GameOption* instance = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (g_testInstance) {
      instance = g_testInstance;
    } else {
      if (!g_processInstance) g_processInstance = new GameOption();
      instance = g_processInstance;
    }
  }
  instance->loadOptionFiles();
  return instance;
}

// Does not take ownership; passing nullptr makes getInstance fall back to the process object.
GameOption* GameOption::setInstanceForTest(GameOption* instance) {
  std::lock_guard<std::mutex> lock(g_instanceMutex);
  GameOption* previous = g_testInstance;
  g_testInstance = instance;
  return previous;
}

bool GameOption::isSecondGame() const { return _config->isTitle(L"CINDERFIELD"); }

bool GameOption::isCountry(const wchar_t* country) const { return _config->isCountry(country); }

// ---- reading -------------------------------------------------------------------------------------

void GameOption::loadOptionFiles() {
  std::lock_guard<std::mutex> lock(_mutex);
  loadOptionFilesLocked();
}

// Until a load completes, each call recomputes the three paths and re-reads "EventLog.txt". Only a
// present "GameOption.txt" sets loaded.
void GameOption::loadOptionFilesLocked() {
  if (_v.loaded) return;

  const bool secondGame = isSecondGame();
  const std::string documents = platform::getDocumentsFolder();
  // With the paths cleared, readOptionFile and writeOptionFile both fail at once, so defaults
  // apply and nothing is written.
  if (documents.empty()) {
    // Without a home the files have no place: defaults, and the writers write nothing.
    writeLog(__LINE__, ePatchLog_Error, L"[%s] no Documents folder; options are not kept", kLogTag);
    _gameOptionPath.clear();
    _launcherOptionPath.clear();
    _eventLogPath.clear();
  } else {
    // The game folder is "Cinder Field" for the second game, else "Stone Marrow", with "Stone
    // Marrow Lab" for COUNTRY "GT".
    const char* gameFolder = secondGame ? "Cinder Field" : (isCountry(L"GT") ? "Stone Marrow Lab" : "Stone Marrow");
    const fs::path folder = fs::path(documents) / gameFolder;
    std::error_code ec;
    // A creation error is ignored here and shows up later as failed reads and writes.
    fs::create_directories(folder, ec);
    _gameOptionPath = platform::utf8ToWide((folder / kGameOptionFile).string());
    _launcherOptionPath = platform::utf8ToWide((folder / kLauncherOptionFile).string());
    _eventLogPath = platform::utf8ToWide((folder / kEventLogFile).string());
  }
  if (secondGame) _v.bitMode = true;

  std::string text;
  // Telemetry consent defaults to on. Only the value of the file's first pair counts, whatever its
  // key, so "EventLog = 0" gives 0.
  _v.eventLog = 1;
  if (readOptionFile(_eventLogPath, text)) {
    OptionPairReader reader(text);
    std::string key, value;
    if (reader.next(key, value)) _v.eventLog = parseLeadingInt(value);
  }

  std::string gameText;
  // Returns without setting loaded, so the launcher file is not read and the next access tries
  // again.
  if (!readOptionFile(_gameOptionPath, gameText)) {
    // Choices made since the last save stay: the game file may simply not be written yet.
    if (!_v.dirty) applyMissingGameOptionDefaults();
    return;
  }

  std::string launcherText;
  const bool haveLauncherFile = readOptionFile(_launcherOptionPath, launcherText);
  // With no launcher file, region defaults apply: type 9 for "GT" and 2 otherwise, while the
  // second game keeps its current value. Setting dirty makes the next saveGameOption write both
  // files.
  if (!haveLauncherFile) {
    if (!secondGame) _v.launcherResourceType = isCountry(L"GT") ? 9 : 2;
    _v.launcherRetain = false;
    _v.launcherMiniMode = false;
    _v.launcherGpu = true;
    _v.dirty = true;  // the launcher file is written at the next save
  }

  // Game pairs come first, so the launcher file's pairs win where both touch the same value.
  readGameOptionPairs(gameText);
  if (haveLauncherFile) readLauncherOptionPairs(launcherText);

  // "GT" always gets the small layout, whatever the launcher file says.
  if (isCountry(L"GT")) _v.launcherMiniMode = true;
  _v.loaded = true;
  _selectedServer2 = "-1";
}

void GameOption::applyMissingGameOptionDefaults() {
  _v.version = 0;
  _v.adaptor = 0;
  _v.width = 1280;
  _v.height = 720;
  _v.windowed = 1;
  _v.graphicOption = 0;
  _v.textureQuality = 1;
  // Sets audio type 1 for "KR", 9 for "TW" and 2 otherwise.
  _v.audioResourceType = isCountry(L"KR") ? 1 : (isCountry(L"TW") ? 9 : 2);
}

void GameOption::applyAudioResourceRule() {
  // Only the kNoResourceType marker is replaced, with 1 for "KR" and 2 for any other country, "TW"
  // included.
  if (_v.audioResourceType == kNoResourceType) _v.audioResourceType = isCountry(L"KR") ? 1 : 2;
}

// Known keys set values, clamped where a table bounds them (graphicOption 12 becomes 9), while
// version, adaptor, width and height are taken as read. Any other key is kept as a normalised "key
// = value" line and written back after the known keys. Clearing first keeps repeated reads from
// duplicating those lines.
void GameOption::readGameOptionPairs(const std::string& text) {
  _keptLines.clear();
  OptionPairReader reader(text);
  std::string key, value;
  while (reader.next(key, value)) {
    const int number = parseLeadingInt(value);
    if (key == "version") {
      _v.version = number;
    } else if (key == "adaptor") {
      _v.adaptor = number;
    } else if (key == "windowed") {
      _v.windowed = number;
    } else if (key == "width") {
      _v.width = number;
    } else if (key == "height") {
      _v.height = number;
    } else if (key == "graphicOption") {
      _v.graphicOption = clampInt(number, 0, 9);
    } else if (key == "textureQuality") {
      _v.textureQuality = clampInt(number, 0, 2);
    } else if (key == "AudioResourceType") {
      _v.audioResourceType = clampInt(number, 0, kNoResourceType);
    } else if (key == "selectedServer") {
      _selectedServer = value;
    } else {
      _keptLines.push_back(key + " = " + value);
    }
    // Runs after every pair, not only the AudioResourceType pair.
    applyAudioResourceRule();
  }
}

// Keys other than the five handled here are ignored.
void GameOption::readLauncherOptionPairs(const std::string& text) {
  OptionPairReader reader(text);
  std::string key, value;
  while (reader.next(key, value)) {
    const int number = parseLeadingInt(value);
    if (key == "LauncherResourceType") {
      const int clamped = clampInt(number, 0, kNoResourceType);
      // The first game passes the number through the country's language rule. For the second game,
      // "Resource.ini" wins whenever it can be opened.
      if (!isSecondGame()) {
        _v.launcherResourceType = applyRegionLanguageRule(_config->getCountry(), clamped);
      } else {
        _v.launcherResourceType = resourceIniLoads() ? readResourceTypeLocked() : clamped;
      }
    } else if (key == "bitMode") {
      _v.bitMode = number != 0;
    } else if (key == "launcherRetain") {
      _v.launcherRetain = number != 0;
    } else if (key == "launcherMiniMode") {
      _v.launcherMiniMode = number != 0;
    } else if (key == "launcherGpu") {
      _v.launcherGpu = number != 0;
    }
    applyAudioResourceRule();
  }
}

// ---- writing -------------------------------------------------------------------------------------

void GameOption::saveGameOption() {
  std::lock_guard<std::mutex> lock(_mutex);
  saveLauncherOptionLocked();
  if (!_v.dirty) return;

  // For the second game the graphics level follows texture quality: 0 gives 9, 1 gives 2, and 2
  // gives 4.
  if (isSecondGame()) {
    static const int kGraphicsOfTexture[] = {9, 2, 4};
    _v.graphicOption = kGraphicsOfTexture[clampInt(_v.textureQuality, 0, 2)];
  }
  std::string text = formatString("version = %d\n", _v.version);
  text += formatString("adaptor = %d\n", _v.adaptor);
  text += formatString("windowed = %d\n", _v.windowed);
  text += formatString("width = %d\n", _v.width);
  text += formatString("height = %d\n", _v.height);
  text += formatString("graphicOption = %d\n", _v.graphicOption);
  text += formatString("textureQuality = %d\n", _v.textureQuality);
  // An AudioResourceType read in another country is consumed by the reader and so is not written
  // back.
  if (isCountry(L"TW")) text += formatString("AudioResourceType = %d\n", _v.audioResourceType);
  // An empty server would make the reader take the next line's key as its value.
  if (isSecondGame() && !_selectedServer.empty()) {
    text += formatString("selectedServer = %s\n", _selectedServer.c_str());
  }
  for (const std::string& line : _keptLines) text += line + "\n";
  // The result is not checked here; a failure is logged inside writeOptionFile.
  writeOptionFile(_gameOptionPath, text);
}

int GameOption::saveLauncherOption() {
  std::lock_guard<std::mutex> lock(_mutex);
  return saveLauncherOptionLocked();
}

// Returns 0 both when nothing is dirty and when the write fails, so callers cannot tell the two
// apart.
int GameOption::saveLauncherOptionLocked() {
  if (!_v.dirty) return 0;
  std::string text = formatString("LauncherResourceType = %d\n", _v.launcherResourceType);
  text += formatString("webvLanguage = %d\n", _v.webvLanguage);
  text += formatString("launcherRetain = %d\n", _v.launcherRetain ? 1 : 0);
  text += formatString("launcherMiniMode = %d\n", _v.launcherMiniMode ? 1 : 0);
  text += formatString("launcherGpu = %d\n", _v.launcherGpu ? 1 : 0);
  if (!writeOptionFile(_launcherOptionPath, text)) return 0;
  // Re-applies the "GT" small layout, as loading does.
  if (isCountry(L"GT")) _v.launcherMiniMode = true;
  return 1;
}

void GameOption::saveEventLog(int eventLog, int family) {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    // On a failed write the stored values and the telemetry setting stay unchanged.
    if (!writeOptionFile(_eventLogPath, formatString("EventLog = %d\n", eventLog))) return;
    _v.eventLog = eventLog;
    _v.familyFlag = family;
  }
  // Outside the lock: telemetry never has to wait for the options.
  setTelemetryEnabled(eventLog != 0);
}

// ---- "Resource.ini" --------------------------------------------------------------------------------

fs::path GameOption::resourceIniPath() const {
  // A relative name is resolved against whatever the working directory is at each call.
  return _options.currentFolder.empty() ? fs::path("Resource.ini") : _options.currentFolder / "Resource.ini";
}

// Only tests that the file opens; its contents are not checked.
bool GameOption::resourceIniLoads() const { return std::ifstream(resourceIniPath(), std::ios::binary).is_open(); }

int GameOption::readResourceType() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return readResourceTypeLocked();
}

// The RES value is read into a 256-wide-character buffer and converted with
// resourceTypeOfRegionCode.
int GameOption::readResourceTypeLocked() const {
  wchar_t buffer[256] = {};
  const std::wstring path = platform::utf8ToWide(resourceIniPath().string());
  platform::getPrivateProfileString(L"SERVICE", L"RES", L"", buffer, 256, path.c_str());
  return resourceTypeOfRegionCode(buffer);
}

void GameOption::writeResourceIni(const char* code) {
  std::lock_guard<std::mutex> lock(_mutex);
  writeResourceIniLocked(code);
}

void GameOption::writeResourceIniLocked(const char* code) {
  // Silently does nothing outside the second game and "NA". An unknown code is refused with a
  // warning, and then the language is left unchanged too.
  if (!isSecondGame() && !isCountry(L"NA")) return;
  if (!code || !isKnownRegionCode(code)) {
    writeLog(__LINE__, ePatchLog_Warn, L"[%s] refused language code for Resource.ini", kLogTag);
    return;
  }
  // Written by the rules it is read with, the file's other lines kept; a file that cannot be
  // changed safely (a UTF-16 file, one whose lines the readers may split differently, one that
  // cannot be written) is left as it is. The launcher's language follows the choice either way.
  std::string error;
  if (!platform::writePrivateProfileString("SERVICE", "RES", code, resourceIniPath().string(), &error)) {
    writeLog(__LINE__, ePatchLog_Error, L"[%s] Resource.ini not changed: %s", kLogTag, platform::utf8ToWide(error).c_str());
  }

  // The language is the code without underscores; for example, "_DE_" becomes "DE".
  std::string language(code);
  std::erase(language, '_');
  _config->setLanguage(platform::utf8ToWide(language).c_str());
}

// ---- values ----------------------------------------------------------------------------------------

#define QZ_LOCKED_GETTER(type, name, expression)  \
  type GameOption::name() const {                 \
    std::lock_guard<std::mutex> lock(_mutex);     \
    return expression;                            \
  }

// Each getter returns a copy made under the lock, so a caller never sees a value halfway through
// an update.
QZ_LOCKED_GETTER(int, getEventLogFlag, _v.eventLog)
QZ_LOCKED_GETTER(bool, getLauncherGpu, _v.launcherGpu)
QZ_LOCKED_GETTER(bool, getLauncherMiniMode, _v.launcherMiniMode)
QZ_LOCKED_GETTER(bool, getLauncherRetain, _v.launcherRetain)
QZ_LOCKED_GETTER(int, getFamilyFlag, _v.familyFlag)
QZ_LOCKED_GETTER(bool, getBitMode, _v.bitMode)
QZ_LOCKED_GETTER(bool, isDirect3D11Capable, _direct3D11)
QZ_LOCKED_GETTER(int, getLauncherResourceType, _v.launcherResourceType)
QZ_LOCKED_GETTER(std::wstring, getWebLanguage, _v.webLanguage)
QZ_LOCKED_GETTER(std::vector<std::wstring>, getAdapterNames, _adapterNames)
QZ_LOCKED_GETTER(GameOption::Values, getValues, _v)
QZ_LOCKED_GETTER(std::wstring, getGameOptionPath, _gameOptionPath)
QZ_LOCKED_GETTER(std::string, getSelectedServer, _selectedServer)
QZ_LOCKED_GETTER(std::string, getSelectedServer2, _selectedServer2)

#undef QZ_LOCKED_GETTER

std::vector<std::pair<int, int>> GameOption::getResolutions() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _resolutions;
}

bool GameOption::setSelectedServer(const std::string& server) {
  // Checked before taking the lock; a refused name leaves both the server and the dirty flag
  // unchanged.
  if (!isSafeOptionValue(server)) {
    writeLog(__LINE__, ePatchLog_Warn, L"[%s] refused server name", kLogTag);
    return false;
  }
  std::lock_guard<std::mutex> lock(_mutex);
  _selectedServer = server;
  _v.dirty = true;  // saved with the next saveGameOption
  return true;
}

// Not validated and not marked dirty, since this choice is never saved.
void GameOption::setSelectedServer2(const std::string& server) {
  std::lock_guard<std::mutex> lock(_mutex);
  _selectedServer2 = server;
}

// ---- helpers ---------------------------------------------------------------------------------------

int GameOption::removeDirectoryTree(const std::wstring& path, bool recursive) {
  return platform::removeDirectoryContents(platform::wideToUtf8(path), recursive);
}

// A null text gives an empty string.
void GameOption::toWide(std::wstring& out, const char* text) { out = text ? platform::utf8ToWide(text) : L""; }

// Formats into a 512-byte stack buffer first. When the output does not fit, the copied argument
// list formats again into a string sized from the first pass, because the first vsnprintf has
// already consumed args. For a 600-character result, length 600 sizes the string to 601 for the
// terminator, then trims it to 600. A formatting error gives an empty string.
std::string GameOption::formatString(const char* format, ...) {
  if (!format) return {};
  char fixed[512];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(fixed, sizeof fixed, format, args);
  va_end(args);
  std::string out;
  if (length < 0) {
    out.clear();
  } else if (static_cast<size_t>(length) < sizeof fixed) {
    out.assign(fixed, static_cast<size_t>(length));
  } else {
    out.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(out.data(), out.size(), format, again);
    out.resize(static_cast<size_t>(length));
  }
  va_end(again);
  return out;
}
