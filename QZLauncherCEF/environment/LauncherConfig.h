// The launcher's process-wide settings: "config.ini" (section CONFIG, read beside the executable,
// else in the current folder; its DATA value may carry the whole settings text encoded), the QA
// overrides of "qa_test.txt", the localised texts of "PatchUI.json" with the language of
// "Resource.ini", and run-time state several threads consult: the launch token, silent mode, the
// special-mode name, the start stamp with its one-shot time-out, and the process exit code.
//
// Reaching the settings: LauncherConfig::getInstance() builds the process-wide object on first use
// (beside the running executable, in the process's current folder) and never destroys it.
// Tests build their own object with LauncherConfig::Options (folders, prompt, clock, alphabet) and
// install it with LauncherConfig::setInstanceForTest(&config) so that code calling getInstance()
// sees it; they uninstall it with setInstanceForTest(nullptr) before it is destroyed.
//
// Threads: every method may be called from any thread. Getters return copies; the settings that
// change after construction (INI store, texts, LANGUAGE, TITLE, COUNTRY, token, modes, start stamp)
// are guarded by one mutex; the exit code and the time-out flag are atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Platform/Prompt.h"
#include "Platform/TickClock.h"
#include "QZLauncherCEF/environment/PatchUiTexts.h"
#include "QZLauncherCEF/environment/PatcherUiText.h"

class LauncherConfig {
 public:
  struct Options {
    // Folder searched first for "config.ini" and "PatchUI.json"; empty = the executable's folder.
    std::filesystem::path executableFolder;
    // The working folder: second place for those files, and where "qa_test.txt" and
    // "Resource.ini" are read; empty = the process's current folder at construction.
    std::filesystem::path currentFolder;
    // Prompt for the missing-file message; null = the installed platform prompt.
    std::shared_ptr<platform::Prompt> prompt;
    // Clock of the start stamp and time-out; null = the platform tick.
    platform::TickSource* tickSource = nullptr;
    // Substitution alphabet of the DATA value; empty = the one installed with setSettingsAlphabet.
    std::string settingsAlphabet;
  };

  // Reads everything at once (see the file comment). Shows a prompt when "config.ini" is in
  // neither place and goes on with defaults.
  explicit LauncherConfig(Options options);
  LauncherConfig();  // default options: the executable's folder and the current folder
  LauncherConfig(const LauncherConfig&) = delete;
  LauncherConfig& operator=(const LauncherConfig&) = delete;
  ~LauncherConfig();

  // The process-wide settings (or the instance a test installed). Never null.
  static LauncherConfig* getInstance();
  // Makes getInstance() return instance (nullptr: back to the process-wide object). The instance
  // must outlive its installation. Returns the previously installed test instance.
  static LauncherConfig* setInstanceForTest(LauncherConfig* instance);

  // ---- "config.ini" --------------------------------------------------------------------------
  // CONFIG value of key; defaultValue when the store holds no section or the key is missing.
  std::wstring getConfigValue(const wchar_t* key, const wchar_t* defaultValue) const;
  // The same with narrow (UTF-8) key, default and result; used for "PATCH_URL", "LAUNCHER_URL".
  void getConfigValueA(std::string& out, const char* key, const char* defaultValue) const;
  std::string getConfigValueA(const char* key, const char* defaultValue) const;
  // Value of any section; defaultValue when missing.
  std::wstring getIniValue(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue) const;
  // Sets CONFIG "PATCH_URL" in memory only (the file is not written).
  void setPatchUrl(const char* url);

  std::wstring getTitle() const;
  std::wstring getCountry() const;
  std::wstring getLanguage() const;
  std::wstring getService() const;
  // Exact, case-sensitive comparison of the whole value.
  bool isTitle(const wchar_t* text) const;
  bool isCountry(const wchar_t* text) const;
  bool isService(const wchar_t* text) const;
  void setLanguage(const wchar_t* code);
  // Region values for tests and tools; the launcher itself takes them from "config.ini".
  void setTitle(const wchar_t* title);
  void setCountry(const wchar_t* country);
  bool isDebug() const;

  // ---- QA overrides ("qa_test.txt") ----------------------------------------------------------
  // The override's value; 0 when name is absent.
  int getQaValue(const std::wstring& name) const;

  // ---- run-time state --------------------------------------------------------------------------
  // The launch token from the command line. It is a secret: never log or show it.
  void setLaunchToken(const std::string& token);
  std::string getLaunchToken() const;
  bool hasLaunchToken() const;

  // Silent mode: no prompts, no windows; set by the start-up code (off after construction).
  void setSilentMode(bool silent);
  bool isSilentMode() const;
  // Special-mode name ("GFN", "EndGame"); empty after construction.
  void setSpecialMode(const std::string& name);
  bool isSpecialMode(const std::string& name) const;

  // Stores the current tick as the start stamp and returns it.
  std::uint32_t storeStartTick();
  // True exactly once: on the first call made 60,000 ms or more after the start stamp.
  bool checkStartTimeoutOnce();

  void setExitCode(int code) { _exitCode.store(code); }
  int getExitCode() const { return _exitCode.load(); }

  // ---- localised texts ("PatchUI.json", "Resource.ini", "config.ini") ---------------------------
  // Text number id in the current language, else defaultValue (null counts as empty).
  std::wstring getUiString(int id, const wchar_t* defaultValue) const;
  // Finds and reads "PatchUI.json" (executable folder, then current folder) and parses it.
  void loadPatchUiJson();
  // Applies "Resource.ini", then parses content (plain or upper-case hex JSON). True when parsed.
  bool parsePatchUiJson(const char* content, size_t length);
  bool parsePatchUiJson(const std::string& content) { return parsePatchUiJson(content.data(), content.size()); }
  // LANGUAGE := the SERVICE RES value of "Resource.ini" without '_' (unchanged when absent).
  void loadResourceIni();

  // ---- text conversions (the ANSI code page is UTF-8 here) -------------------------------------
  static void ansiToWide(std::wstring& out, const char* text);
  static void wideToAnsi(std::string& out, const wchar_t* text);

  // Where "config.ini" was found (empty when nowhere).
  std::filesystem::path getConfigPath() const;
  // Why the "config.ini" that was found could not be read as settings text (it is a folder, cannot
  // be read, or is UTF-16 or other non-text bytes); its settings then all take their defaults.
  // Empty when it was read, and when there is none (the "File Not Found" prompt says so).
  std::wstring getConfigProblem() const;

  static constexpr std::uint32_t kStartTimeoutMs = 60000;

 private:
  std::filesystem::path locateFile(const char* name) const;
  void readQaFile();
  void loadConfigIni();
  std::wstring getValueLocked(const char* section, const char* key, const wchar_t* defaultValue) const;
  std::uint32_t now() const;

  Options _options;
  mutable std::mutex _mutex;
  struct IniStore;  // UTF-8 INI store of "config.ini" (or of the decoded DATA text)
  std::unique_ptr<IniStore> _store;
  std::filesystem::path _configPath;
  std::wstring _configProblem;
  std::wstring _title = L"STONEMARROW";
  std::wstring _country;
  std::wstring _language;
  std::wstring _service = L"LIVE";
  bool _debug = false;
  PatchUiTexts _patchUi;
  std::uint32_t _startTick = 0;
  std::atomic<bool> _startTimeoutFired{false};
  bool _silentMode = false;
  std::string _specialMode;
  std::string _launchToken;
  std::atomic<int> _exitCode{0};
  std::map<std::wstring, int> _qaOverrides;
};

// Where the launcher's settings files are found: beside the executable, else in the current folder;
// empty when neither file can be opened for reading. Thread-safe.
std::filesystem::path locateSettingsFile(const std::filesystem::path& executableFolder,
                                         const std::filesystem::path& currentFolder, const char* name);

// LauncherConfig::getUiString of the process-wide settings with an empty default: how the patch
// engine and the shell fetch texts by number (EPatcherUiText). Any thread.
std::wstring getPatcherUiString(int id);
