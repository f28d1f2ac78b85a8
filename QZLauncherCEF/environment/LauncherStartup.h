// Start-up of the launcher environment: the first call of every program that reads the launcher
// settings (the launcher and the headless driver qzpatch), made before LauncherConfig::getInstance.
//
// It installs the settings alphabet, the 63-character substitution alphabet of the DATA value of
// "config.ini" (SettingsBlobDecoder.h). The alphabet is deployment data and never built in: it is
// the first line of "SettingsAlphabet.txt", looked for where "config.ini" is (beside the
// executable, else in the current folder). Without that file no alphabet is installed, and a DATA
// value cannot be decoded (the settings are then read as plain text, with a warning in the log).
//
// Threads: the main thread, before any other thread reads the settings.
#pragma once

#include <filesystem>
#include <string>

constexpr char kSettingsAlphabetFileName[] = "SettingsAlphabet.txt";

// Empty folders mean the executable's folder and the process's current folder. Returns an empty
// text, or what is wrong with the alphabet file; no alphabet is installed then.
std::wstring initLauncherEnvironment(const std::filesystem::path& executableFolder = {},
                                     const std::filesystem::path& currentFolder = {});
