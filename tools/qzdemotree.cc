// qzdemotree: writes a patch server's tree for the demo from the game-content model the tests use
// (versions, packs, binaries, full copy, patch files made by the patch maker), and optionally the
// game folder as it must look at the latest version, for comparison after a run.
//
//   qzdemotree <server root> [--expect <folder>] [--game <folder>] [--first N] [--latest N]
//              [--install N] [--packs N] [--pack-bytes N]
//
// --expect writes the game at the latest version, --game the game at the first version (with the
// launcher's "patcher_version" equal to the server's).
//
// Exit status 0 on success, 1 when writing failed, 2 on a usage error.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "tests/support/GameContent.h"
#include "tests/support/TempDir.h"

namespace {

bool readNumber(const char* text, long& out) {
  char* end = nullptr;
  out = std::strtol(text, &end, 10);
  return end && *end == '\0' && out > 0;
}

int usage(const char* self) {
  std::fprintf(stderr,
               "usage: %s <server root> [--expect <folder>] [--game <folder>] [--first N] [--latest N] [--install N] [--packs N] "
               "[--pack-bytes N]\n",
               self);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage(argv[0]);
  const std::filesystem::path root = argv[1];
  std::filesystem::path expect;
  std::filesystem::path game;
  qztest::GameContentOptions options;
  options.firstVersion = 100;
  options.latestVersion = 104;
  options.oldestPatchable = 100;
  options.installVersion = 101;
  options.packCount = 4;
  options.packBodySize = 1 << 20;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return usage(argv[0]);
    const char* value = argv[++i];
    long number = 0;
    if (arg == "--expect" || arg == "--game") {
      (arg == "--expect" ? expect : game) = value;
      continue;
    }
    if (!readNumber(value, number)) return usage(argv[0]);
    if (arg == "--first") options.firstVersion = static_cast<int>(number);
    else if (arg == "--latest") options.latestVersion = static_cast<int>(number);
    else if (arg == "--install") options.installVersion = static_cast<int>(number);
    else if (arg == "--packs") options.packCount = static_cast<int>(number);
    else if (arg == "--pack-bytes") options.packBodySize = static_cast<size_t>(number);
    else return usage(argv[0]);
  }
  options.oldestPatchable = options.firstVersion;
  if (options.latestVersion < options.firstVersion || options.installVersion < options.firstVersion ||
      options.installVersion > options.latestVersion) {
    return usage(argv[0]);
  }
  try {
    const qztest::GameContentModel model(options);
    qztest::writeServerTree(model, root, true);
    if (!expect.empty()) qztest::writeGameFolder(model, expect, options.latestVersion);
    if (!game.empty()) {
      qztest::writeGameFolder(model, game, options.firstVersion);
      qztest::writeFile(game / "patcher_version",
                        std::to_string(options.patcherVersion) + "\n" + std::to_string(options.launcherVersion));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qzdemotree: %s\n", e.what());
    return 1;
  }
  std::printf("qzdemotree: versions %d to %d (full copy at %d) written to %s\n", options.firstVersion,
              options.latestVersion, options.installVersion, root.string().c_str());
  return 0;
}
