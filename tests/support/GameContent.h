// A deterministic model of the game's content across versions, and the builders that lay it down:
// the game folder as installed at a version, and the patch server's tree with every file the patch
// flows fetch. Tests change the model (versions, additional files) and build again.
//
// Game folder at version v:
//   Qzz/qzd00000.meta             version word v, one descriptor per pack
//   Qzz/QZD0000k.QZZ              packs 1..packCount; pack k changes at every packCount-th version
//   bin/launcher.dat, bin64/Game.exe, bin64/plugins/render.dll   binaries (the exe changes every
//                                 version, the plug-in every second version)
// Patch server (document root of the local patch server):
//   client_version                "<latest>\n<oldest patchable>"
//   patcher_version               "<patcher>\n<launcher>"
//   install_client_version        the install build name ("build<installVersion>")
//   client/<build>/...            the game folder at installVersion, plus "bin_path" (one folder a
//                                 line, one written with a backslash) and "bin_files" (one file a line)
//   patch/<v>.QZP                 made with the patch maker from version v-1 to v (v > firstVersion)
//   ads_version, ads_files        additional-files version and "name version" list
//   ads/<last 4 chars>/<version>/<name>   each additional file
//   <TYPE>_service.ini            one per service type (OLD, NEW, ...)
//   <code>_Resource.ini           one per resource code (_EN_, _DE_, ...)
//   StonemarrowLauncher.exe       the launcher executable of launcherVersion
// One version of the game folder takes a few milliseconds, a server tree some tens of
// milliseconds, and each patch (the patch maker runs once per version step) about as much again;
// bench/FixtureBench.cc measures them.
// Thread rules: plain values; build from the test thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace qztest {

struct AdditionFile {
  std::string name;  // file name below "ads/" (may hold folders, '/' or '\\' separated)
  int version = 1;
};

struct GameContentOptions {
  int firstVersion = 100;     // oldest version the model has content for
  int latestVersion = 103;    // server's latest version
  int oldestPatchable = 100;  // second line of "client_version"
  int installVersion = 103;   // version of the full copy under "client/<build>/"
  int packCount = 3;
  size_t packBodySize = 200;
  std::map<int, size_t> packBodySizes;  // body sizes of single packs by id (the others: packBodySize)
  int patcherVersion = 1;
  int launcherVersion = 1;
  int additionVersion = 1;  // "ads_version"
  std::vector<AdditionFile> additionFiles = {{"banner01.png", 7}, {"notice.txt", 3}, {"intro.webm", 2}};
  std::vector<std::string> serviceTypes = {"OLD", "NEW", "NA"};
  std::vector<std::string> resourceCodes = {"_EN_", "_DE_"};
};

class GameContentModel {
 public:
  explicit GameContentModel(GameContentOptions options = {}) : _options(std::move(options)) {}

  GameContentOptions& options() { return _options; }
  const GameContentOptions& options() const { return _options; }

  // Every file of the installed game at `version`, by '/'-separated relative path.
  std::map<std::string, std::string> gameFiles(int version) const;
  // Bytes of pack `packId` (1..packCount): the checksum head and the body.
  std::string packBytes(int packId, int version) const;
  std::string metaBytes(int version) const;
  std::string packFileName(int packId) const;  // "Qzz/QZD00001.QZZ"
  std::map<std::string, std::string> binaries(int version) const;
  // Lines of "bin_path" and "bin_files" as the server lists them.
  std::vector<std::string> binFolderLines() const;
  std::vector<std::string> binFileLines() const;

  std::string installBuildName() const;
  std::string additionFileBytes(const AdditionFile& file) const;
  // "ads/" + last four characters of the name + "/" + version + "/" + name, '\\' turned into '/'.
  static std::string additionServerLocation(const AdditionFile& file);
  std::string additionListText() const;  // "ads_files"
  std::string serviceIniText(const std::string& type) const;
  std::string resourceIniText(const std::string& code) const;
  std::string launcherBytes() const;

 private:
  GameContentOptions _options;
};

// Writes the game at `version` into dir (created when missing). Other files in dir are left alone.
void writeGameFolder(const GameContentModel& model, const std::filesystem::path& dir, int version);

// Writes the additional files and "ads_version"/"ads_files" as a complete update leaves them.
void writeAdditionState(const GameContentModel& model, const std::filesystem::path& dir);

// Replaces everything in root with the patch server's tree. withPatches false leaves out
// "patch/" (and so does not run the patch maker). Throws std::runtime_error when the patch maker
// fails.
void writeServerTree(const GameContentModel& model, const std::filesystem::path& root, bool withPatches = true);

// The patch maker the build makes ("<build>/bin/qzpatchmaker").
std::filesystem::path patchMakerPath();

}  // namespace qztest
