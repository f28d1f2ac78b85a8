/*
 * Derives every byte of a synthetic game from its options and a version, and writes game folders
 * and a patch-server tree from that. Packs change in turn as versions go up, the metadata file
 * lists each pack's head bytes and size at a version, and the binaries change at their own rates.
 * writeServerTree also builds one patch per version step by staging each version as a folder and
 * running the patch maker on each neighbouring pair.
 */
#include "tests/support/GameContent.h"

#include <algorithm>
#include <stdexcept>

#include "tests/support/PackFixture.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

namespace qztest {

namespace fs = std::filesystem;

namespace {

// Little-endian: 0x01020304 becomes the bytes 04 03 02 01.
void appendLe32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

std::string packBody(const GameContentOptions& o, int packId, int version) {
  // Pack k changes at the versions first+k, first+k+packCount, ...
  int changes = 0;
  // With firstVersion 10 and packCount 3, versions 11, 12, 13, 14 change packs 1, 2, 3, 1, so pack
  // 1 at version 14 has 2 changes and body seed 1002.
  for (int v = o.firstVersion + 1; v <= version; ++v) {
    if ((v - o.firstVersion - 1) % o.packCount + 1 == packId) ++changes;
  }
  // An entry in packBodySizes for this pack overrides packBodySize.
  const auto size = o.packBodySizes.find(packId);
  return makePackBody(static_cast<std::uint32_t>(packId * 1000 + changes),
                      size != o.packBodySizes.end() ? size->second : o.packBodySize);
}

void writeAll(const fs::path& root, const std::map<std::string, std::string>& files) {
  for (const auto& [name, bytes] : files) writeFile(root / name, bytes);
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

}  // namespace

std::string GameContentModel::packFileName(int packId) const {
  char name[32];
  // Zero-padded to five digits: pack 7 is "Qzz/QZD00007.QZZ".
  std::snprintf(name, sizeof(name), "Qzz/QZD%05d.QZZ", packId);
  return name;
}

std::string GameContentModel::packBytes(int packId, int version) const {
  return makePackBytes(packBody(_options, packId, version));
}

// Layout: version and pack count, then per pack its id, the pack's first four bytes and its size,
// numbers 4 bytes little-endian; two packs give 8 + 2 × 12 = 32 bytes.
std::string GameContentModel::metaBytes(int version) const {
  std::string bytes;
  appendLe32(bytes, static_cast<std::uint32_t>(version));
  appendLe32(bytes, static_cast<std::uint32_t>(_options.packCount));
  for (int k = 1; k <= _options.packCount; ++k) {
    const std::string pack = packBytes(k, version);
    appendLe32(bytes, static_cast<std::uint32_t>(k));
    bytes.append(pack, 0, 4);  // the checksum, as the pack's head holds it
    appendLe32(bytes, static_cast<std::uint32_t>(pack.size()));
  }
  return bytes;
}

std::map<std::string, std::string> GameContentModel::binaries(int version) const {
  // Game.exe changes at every version, render.dll every second one (versions 6 and 7 both give
  // "r3"), launcher.dat never.
  return {
      {"bin/launcher.dat", "launcher data\n"},
      {"bin64/Game.exe", "game executable v" + std::to_string(version) + "\n" + makePackBody(static_cast<std::uint32_t>(version), 300)},
      {"bin64/plugins/render.dll", "render plug-in r" + std::to_string(version / 2) + "\n"},
  };
}

std::vector<std::string> GameContentModel::binFolderLines() const { return {"bin", "bin64", "bin64\\plugins"}; }

// The entries use both '\\' and '/' as separators, so readers of bin_path and bin_files meet both
// forms.
std::vector<std::string> GameContentModel::binFileLines() const {
  return {"bin/launcher.dat", "bin64\\Game.exe", "bin64/plugins/render.dll"};
}

// Binaries, then the metadata file and each pack; the names are distinct, so nothing is
// overwritten.
std::map<std::string, std::string> GameContentModel::gameFiles(int version) const {
  std::map<std::string, std::string> files = binaries(version);
  files["Qzz/qzd00000.meta"] = metaBytes(version);
  for (int k = 1; k <= _options.packCount; ++k) files[packFileName(k)] = packBytes(k, version);
  return files;
}

std::string GameContentModel::installBuildName() const { return "build" + std::to_string(_options.installVersion); }

std::string GameContentModel::additionFileBytes(const AdditionFile& file) const {
  // The body seed is 31 × version plus the name's length: "a.dat" at version 2 gives 62 + 5 = 67.
  return "additional file " + file.name + " version " + std::to_string(file.version) + "\n" +
         makePackBody(static_cast<std::uint32_t>(file.version * 31 + file.name.size()), 64);
}

std::string GameContentModel::additionServerLocation(const AdditionFile& file) {
  const std::string& n = file.name;
  // The folder is the name's last four characters, or the whole name when shorter: "sub\\x.pak" at
  // version 3 becomes "ads/.pak/3/sub/x.pak".
  const std::string tail = n.size() >= 4 ? n.substr(n.size() - 4) : n;
  std::string location = "ads/" + tail + "/" + std::to_string(file.version) + "/" + n;
  std::replace(location.begin(), location.end(), '\\', '/');  // the server's folders use '/'
  return location;
}

std::string GameContentModel::additionListText() const {
  std::string out;
  // One "name version" line per file, in option order.
  for (const auto& f : _options.additionFiles) out += f.name + " " + std::to_string(f.version) + "\n";
  return out;
}

std::string GameContentModel::serviceIniText(const std::string& type) const {
  return "[SERVICE]\nTYPE=" + type + "\nPATCH_URL=http://127.0.0.1/" + type + "/\n";
}

std::string GameContentModel::resourceIniText(const std::string& code) const {
  return "[SERVICE]\nRES = " + code + "\n";
}

std::string GameContentModel::launcherBytes() const {
  return "launcher executable v" + std::to_string(_options.launcherVersion) + "\n";
}

void writeGameFolder(const GameContentModel& model, const fs::path& dir, int version) {
  fs::create_directories(dir);
  writeAll(dir, model.gameFiles(version));
}

// Additions go into the game folder under ads/ by plain name, unlike the per-version folders on
// the server.
void writeAdditionState(const GameContentModel& model, const fs::path& dir) {
  const auto& o = model.options();
  fs::create_directories(dir / "ads");
  for (const auto& f : o.additionFiles) writeFile(dir / "ads" / f.name, model.additionFileBytes(f));
  writeFile(dir / "ads_version", std::to_string(o.additionVersion) + "\n");
  writeFile(dir / "ads_files", model.additionListText());
}

fs::path patchMakerPath() { return fs::path(QZ_BINARY_DIR) / "bin" / "qzpatchmaker"; }

void writeServerTree(const GameContentModel& model, const fs::path& root, bool withPatches) {
  const auto& o = model.options();
  std::error_code ec;
  // The whole tree is removed first so files from an earlier build cannot linger; a missing root
  // is no error.
  fs::remove_all(root, ec);
  fs::create_directories(root);

  // The latest version, then the oldest patchable one, one per line.
  writeFile(root / "client_version", std::to_string(o.latestVersion) + "\n" + std::to_string(o.oldestPatchable) + "\n");
  writeFile(root / "patcher_version", std::to_string(o.patcherVersion) + "\n" + std::to_string(o.launcherVersion));
  writeFile(root / "install_client_version", model.installBuildName() + "\n");
  writeFile(root / "StonemarrowLauncher.exe", model.launcherBytes());

  // The full client for fresh installs lies under client/build<installVersion>, the name
  // install_client_version gives.
  const fs::path client = root / "client" / model.installBuildName();
  writeAll(client, model.gameFiles(o.installVersion));
  writeFile(client / "bin_path", joinLines(model.binFolderLines()));
  writeFile(client / "bin_files", joinLines(model.binFileLines()));

  writeFile(root / "ads_version", std::to_string(o.additionVersion) + "\n");
  writeFile(root / "ads_files", model.additionListText());
  for (const auto& f : o.additionFiles) {
    writeFile(root / GameContentModel::additionServerLocation(f), model.additionFileBytes(f));
  }
  for (const auto& type : o.serviceTypes) writeFile(root / (type + "_service.ini"), model.serviceIniText(type));
  for (const auto& code : o.resourceCodes) writeFile(root / (code + "_Resource.ini"), model.resourceIniText(code));

  // Without patches the tree still serves versions, client, additions and ini files, but has no
  // patch folder.
  if (!withPatches) return;
  // The patch maker compares two folders: lay down every version once, then one patch per step.
  TempDir staging;
  // Each version is written once, so every step from v-1 to v can diff two ready folders.
  for (int v = o.firstVersion; v <= o.latestVersion; ++v) writeAll(staging / std::to_string(v), model.gameFiles(v));
  fs::create_directories(root / "patch");
  for (int v = o.firstVersion + 1; v <= o.latestVersion; ++v) {
    const fs::path out = root / "patch" / (std::to_string(v) + ".QZP");
    const int rc = runProgram({patchMakerPath().string(), (staging / std::to_string(v - 1)).string(),
                               (staging / std::to_string(v)).string(), out.string()});
    // A failing step aborts the build with an exception naming the version; patches already made
    // stay in place.
    if (rc != 0) throw std::runtime_error("patch maker failed for version " + std::to_string(v));
  }
}

}  // namespace qztest
