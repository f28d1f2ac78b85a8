// qzdemotree: writes a patch server's tree for the demo from the game-content model the tests use
// (versions, packs, binaries, full copy, patch files made by the patch maker), and optionally the
// game folder as it must look at the latest version, for comparison after a run. The game's
// program is the demo game (qzdemogame) as "bin64/stonemarrow64.exe", served and listed like every
// other file of the game, so that a full install or a repair brings it back.
//
// Exit status 0 on success, 1 when writing failed, 2 on a usage error.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "tools/fixtures/GameContent.h"
#include "tools/fixtures/TempDir.h"

namespace {

// The defaults this text names are the values main sets before parsing. It goes to standard output
// for --help and to standard error after every usage error.
constexpr char kUsage[] =
    "usage: qzdemotree <server root> [--expect <folder>] [--game <folder>] [--first N] [--latest N]\n"
    "                  [--install N] [--packs N] [--pack-bytes N] [--size-mib N]\n"
    "\n"
    "Writes a demo patch server's tree into <server root> (replacing what is there): versions\n"
    "--first (100) to --latest (104) of a demo game, the full copy of version --install (101) under\n"
    "\"client/build<N>/\", one patch per version under \"patch/\" (made with qzpatchmaker, which must\n"
    "be beside this program), the version files, lists and additional files. The game's program\n"
    "\"bin64/stonemarrow64.exe\" is the demo game qzdemogame, which must be beside this program too.\n"
    "\n"
    "  --expect <folder>  also write the game as it is at the latest version\n"
    "  --game <folder>    also write the game at the first version, with the server's \"patcher_version\"\n"
    "  --packs N          packs that change from version to version (4), one each version in turn\n"
    "  --pack-bytes N     size of each of those packs in bytes (1048576)\n"
    "  --size-mib N       make the game about N MiB: one more pack, which no version up to\n"
    "                     --first + --packs changes, holds what the changing packs leave\n"
    "  --help             show this text\n";

// The two texts are joined into one message line, for example "unknown option " and "--foo", and
// the usage follows. The result 2 is the usage-error exit status.
int usageError(const char* problem, const char* what) {
  std::fprintf(stderr, "qzdemotree: %s%s\n%s", problem, what, kUsage);
  return 2;
}

constexpr char kGameProgram[] = "bin64/stonemarrow64.exe";

// The game's program in a game folder the tool wrote runs like an installed one.
void makeProgramExecutable(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  // Execute bits are added for owner, group and others without removing any other bit. This
  // overload throws on failure, and main's catch turns that into exit status 1.
  fs::permissions(folder / kGameProgram, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add);
}

bool readNumber(const char* text, long& out) {
  char* end = nullptr;
  errno = 0;
  out = std::strtol(text, &end, 10);
  // Only a whole base-10 number above zero that fits a long is accepted: "12x", "", "0" and "-3"
  // are refused. Leading blanks and a '+' are let through by strtol.
  return end && end != text && *end == '\0' && errno == 0 && out > 0;
}

}  // namespace

int main(int argc, char** argv) {
  // --help is looked for among all arguments first, so it wins even when another argument would be
  // a usage error.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  std::filesystem::path root;
  std::filesystem::path expect;
  std::filesystem::path game;
  qztest::GameContentOptions options;
  options.firstVersion = 100;
  options.latestVersion = 104;
  options.oldestPatchable = 100;
  options.installVersion = 101;
  options.packCount = 4;
  options.packBodySize = 1 << 20;
  long sizeMiB = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Any argument not starting with '-' is the server root, and a second one is an error. A lone
    // "-" counts as an option and is refused as unknown.
    if (arg.rfind("-", 0) != 0) {
      if (!root.empty()) return usageError("more than one server root: ", argv[i]);
      root = arg;
      continue;
    }
    if (arg == "--expect" || arg == "--game") {
      if (i + 1 >= argc) return usageError("missing folder after ", argv[i]);
      (arg == "--expect" ? expect : game) = argv[++i];
      continue;
    }
    long number = 0;
    const bool known = arg == "--first" || arg == "--latest" || arg == "--install" || arg == "--packs" ||
                       arg == "--pack-bytes" || arg == "--size-mib";
    if (!known) return usageError("unknown option ", argv[i]);
    // The number must be the next argument. After a successful read, ++i skips it.
    if (i + 1 >= argc || !readNumber(argv[i + 1], number)) return usageError("expected a positive number after ", argv[i]);
    ++i;
    if (arg == "--first") options.firstVersion = static_cast<int>(number);
    else if (arg == "--latest") options.latestVersion = static_cast<int>(number);
    else if (arg == "--install") options.installVersion = static_cast<int>(number);
    else if (arg == "--packs") options.packCount = static_cast<int>(number);
    else if (arg == "--pack-bytes") options.packBodySize = static_cast<size_t>(number);
    else sizeMiB = number;
  }
  if (root.empty()) return usageError("no server root given", "");
  // The oldest patchable version always follows --first, whatever was parsed.
  options.oldestPatchable = options.firstVersion;
  // Example: --install 105 with the default --latest 104 is refused.
  if (options.latestVersion < options.firstVersion || options.installVersion < options.firstVersion ||
      options.installVersion > options.latestVersion) {
    return usageError("versions out of order: --first <= --install <= --latest", "");
  }
  // With the defaults and --size-mib 10: wanted = 10485760 and changing = 4 × 1048576 = 4194304.
  // One extra pack of 6291456 bytes is added, and packCount becomes 5. That pack's size is stored
  // under the new count, the last pack number.
  if (sizeMiB > 0) {
    const std::uint64_t wanted = static_cast<std::uint64_t>(sizeMiB) << 20;
    const std::uint64_t changing = static_cast<std::uint64_t>(options.packCount) * options.packBodySize;
    if (wanted <= changing) return usageError("--size-mib is not above the changing packs' size", "");
    // The package metadata holds a pack's size in 32 bits.
    if (wanted - changing >= (std::uint64_t{1} << 32) - 4) return usageError("--size-mib makes a pack of 4 GiB or more", "");
    options.packCount += 1;
    options.packBodySizes[options.packCount] = static_cast<size_t>(wanted - changing);
  }
  try {
    // The demo game is looked for in the same folder as the patch maker.
    const std::filesystem::path program = qztest::patchMakerPath().parent_path() / "qzdemogame";
    // Stored under the game program's path, so the model serves these bytes as that file like any
    // other game file.
    options.fixedBinaries[kGameProgram] = qztest::readFile(program);
    // An empty read stops the run with exit status 1 before anything is written.
    if (options.fixedBinaries[kGameProgram].empty()) {
      std::fprintf(stderr, "qzdemotree: the demo game %s is missing or empty (build the target qzdemogame)\n",
                   program.string().c_str());
      return 1;
    }
    const qztest::GameContentModel model(options);
    qztest::writeServerTree(model, root, true);
    if (!expect.empty()) {
      // The expected folder holds the latest version, and the game folder the first. Both get an
      // executable game program.
      qztest::writeGameFolder(model, expect, options.latestVersion);
      makeProgramExecutable(expect);
    }
    if (!game.empty()) {
      qztest::writeGameFolder(model, game, options.firstVersion);
      makeProgramExecutable(game);
      // Two lines: the patcher version, then the launcher version, with no newline after the
      // second.
      qztest::writeFile(game / "patcher_version",
                        std::to_string(options.patcherVersion) + "\n" + std::to_string(options.launcherVersion));
    }
  } catch (const std::exception& e) {
    // Any exception while reading, building the model or writing ends with exit status 1.
    std::fprintf(stderr, "qzdemotree: %s\n", e.what());
    return 1;
  }
  std::printf("qzdemotree: versions %d to %d (full copy at %d) written to %s\n", options.firstVersion,
              options.latestVersion, options.installVersion, root.string().c_str());
  return 0;
}
