// The user's game and launcher options and what the launcher knows about the machine.
//
// Files (narrow UTF-8 text, one "key = value" pair per line) in the game's folder below the
// Documents folder ("Stone Marrow", "Stone Marrow Lab" for COUNTRY "GT", "Cinder Field" for the
// second game):
// - "GameOption.txt", read by the game itself: version, adaptor, windowed, width, height,
//   graphicOption, textureQuality, AudioResourceType (COUNTRY "TW"), selectedServer (second game),
//   then every line of other keys as it was read;
// - "GameOptionLauncher.txt": LauncherResourceType, webvLanguage, launcherRetain,
//   launcherMiniMode, launcherGpu;
// - "EventLog.txt": the event-log (telemetry) consent.
// "Resource.ini" in the working folder (SERVICE RES, a region code) is rewritten when the user
// picks another client language (second game and COUNTRY "NA" only). Every file is replaced
// atomically.
//
// Reading: the files are read on the first access and, later, only while "GameOption.txt" is
// missing (each access then reads again; choices not saved yet are kept). Writing happens only
// when dirty: after a change from the page or when "GameOptionLauncher.txt" was missing.
//
// Machine environment: adapters, display modes, Direct3D 11 capability, 64-bit system and the
// primary screen come from a platform::MachineEnvironment (the live machine unless a test injects
// one).
//
// The page's option dialog works on it through buildOptionJson and parseOptionJson
// (GameOptionDocument.cc).
//
// Threads: every method may be called from any thread (the UI thread and the patch threads use
// it); one mutex guards all members. getInstance builds the process-wide object once.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Platform/MachineEnvironment.h"

class LauncherConfig;

class GameOption {
 public:
  struct Options {
    // Settings that decide TITLE, COUNTRY and receive LANGUAGE; null = LauncherConfig::getInstance().
    LauncherConfig* config = nullptr;
    // Machine environment; null = the live machine.
    std::shared_ptr<platform::MachineEnvironment> machine;
    // Folder of "Resource.ini"; empty = the process's current folder at each use.
    std::filesystem::path currentFolder;
  };

  // Copy of the option values, for callers that show or test them.
  struct Values {
    int version = 0;
    int width = 0;
    int height = 0;
    int windowed = 0;  // 0 "Full", 1 "Full Windowed", 2 "Windowed"
    int graphicOption = 0;
    int textureQuality = 0;
    int audioResourceType = 21;
    int launcherResourceType = 21;
    int adaptor = 0;
    int webvLanguage = 0;
    bool bitMode = false;
    bool launcherRetain = false;
    bool launcherMiniMode = false;
    bool launcherGpu = true;
    int eventLog = 1;
    int familyFlag = 0;
    std::wstring webLanguage = L"EN";
    bool loaded = false;
    bool dirty = false;
  };

  // Asks the machine environment, reads the option files, decides the small layout.
  explicit GameOption(Options options);
  GameOption();
  GameOption(const GameOption&) = delete;
  GameOption& operator=(const GameOption&) = delete;
  virtual ~GameOption();

  // The process-wide object (or the one a test installed), built on first use; reads the option
  // files on every call while they have not been read completely. Never null.
  static GameOption* getInstance();
  // Makes getInstance() return instance (nullptr: back to the process-wide object); returns the
  // previous test instance. The instance must outlive its installation.
  static GameOption* setInstanceForTest(GameOption* instance);

  // ---- option files ---------------------------------------------------------------------------
  // Reads the three files unless they were read completely before.
  void loadOptionFiles();
  // saveLauncherOption, then, when dirty, writes "GameOption.txt". The dirty flag stays set.
  void saveGameOption();
  // When dirty, writes "GameOptionLauncher.txt" (then the small layout is forced for COUNTRY
  // "GT"). Returns 1 when the file was written, else 0.
  int saveLauncherOption();
  // Writes "EventLog.txt"; when written, stores both values and turns telemetry on or off
  // (setTelemetryEnabled).
  void saveEventLog(int eventLog, int family);

  // ---- "Resource.ini" --------------------------------------------------------------------------
  // LauncherResourceType number of SERVICE RES (see resourceTypeOfRegionCode).
  int readResourceType() const;
  // Second game or COUNTRY "NA" only: stores code as RES (creating the file with "_EN_" when
  // missing) and sets LANGUAGE to code without '_'. Codes outside the region table are refused.
  // A file the writer refuses (logged; UTF-16, lines the readers may split differently, not
  // writable) stays as it is, and LANGUAGE is set all the same.
  void writeResourceIni(const char* code);

  // ---- values ------------------------------------------------------------------------------------
  int getEventLogFlag() const;
  bool getLauncherGpu() const;
  bool getLauncherMiniMode() const;
  bool getLauncherRetain() const;
  int getFamilyFlag() const;
  bool getBitMode() const;
  bool isDirect3D11Capable() const;
  int getLauncherResourceType() const;
  std::wstring getWebLanguage() const;
  std::vector<std::wstring> getAdapterNames() const;
  std::vector<std::pair<int, int>> getResolutions() const;
  Values getValues() const;
  std::wstring getGameOptionPath() const;

  // Server of the second game, saved in "GameOption.txt". A name that could not be read back from
  // the file (empty, blanks, control characters, over 255 bytes) is refused: false, nothing changes.
  std::string getSelectedServer() const;
  bool setSelectedServer(const std::string& server);
  // Second server choice; not saved, set to "-1" by each complete load.
  std::string getSelectedServer2() const;
  void setSelectedServer2(const std::string& server);
  // Fetches the service file of the stored server choice: the second game's server, or the second
  // choice for COUNTRY "JP", "TW", "GT", "NA" and "RU" (upper-cased); nothing for other countries.
  // The result of the fetch is not used. Defined by the launcher shell, its only user, as it runs a
  // patch flow (game_option_server.cc); the environment itself never calls it.
  void applySelectedServer();

  // ---- option document for the page (GameOptionDocument.cc) ---------------------------------
  // Refreshes LauncherResourceType from "Resource.ini", then builds the JSON document with the
  // objects "default", "select" and "selectList".
  void buildOptionJson(std::wstring& out);
  // Applies the page's option text ("resolution=2:windowMode=1:..."), then marks the options
  // dirty. A value that is not a decimal int stops the parse: earlier fields stay applied, the
  // options are not marked dirty, and the result is false. Values outside their tables are
  // skipped (logged). True when the whole text was applied.
  bool parseOptionJson(const std::string& text);
  // Client language from a two-letter code (second game and COUNTRY "NA" only).
  void setLauncherResourceType(const std::string& code);
  // Web-page language for COUNTRY "NA": "EN", "DE", "FR" or "SP"; any other code gives "EN".
  void setWebLanguage(const std::wstring& code);

  // ---- helpers -----------------------------------------------------------------------------------
  // Empties the folder at path and removes it (see platform::removeDirectoryContents: links are
  // never followed, hidden entries removed too). 0 or the system error code.
  static int removeDirectoryTree(const std::wstring& path, bool recursive);
  static void toWide(std::wstring& out, const char* text);
  static std::string formatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

  static constexpr const char* kGameOptionFile = "GameOption.txt";
  static constexpr const char* kLauncherOptionFile = "GameOptionLauncher.txt";
  static constexpr const char* kEventLogFile = "EventLog.txt";

 private:
  // All *Locked members expect _mutex to be held.
  void loadOptionFilesLocked();
  void applyMissingGameOptionDefaults();
  void readGameOptionPairs(const std::string& text);
  void readLauncherOptionPairs(const std::string& text);
  void applyAudioResourceRule();
  int saveLauncherOptionLocked();
  void writeResourceIniLocked(const char* code);
  int readResourceTypeLocked() const;
  bool resourceIniLoads() const;
  std::filesystem::path resourceIniPath() const;
  bool isSecondGame() const;
  bool isCountry(const wchar_t* country) const;
  int resolutionIndexLocked() const;
  void applyLauncherResourceTypeFromPage(int value);

  Options _options;
  LauncherConfig* _config = nullptr;
  mutable std::mutex _mutex;

  std::wstring _gameOptionPath;
  std::wstring _launcherOptionPath;
  std::wstring _eventLogPath;
  std::string _selectedServer;
  std::string _selectedServer2;
  Values _v;
  std::vector<std::wstring> _adapterNames;
  std::vector<std::pair<int, int>> _resolutions;
  std::vector<std::string> _keptLines;
  bool _direct3D11 = false;
};
