// Builds a patch container for the apply library from an old and a new game folder: a delta where
// a file exists in both and differs, the whole file where it is new, a delete where it is gone.
// Exit status 0 on success, 1 when the patch cannot be made, 2 on a usage error.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "StandIns/expapply/ExpPatchFormat.h"
#include "tools/HDiffCompress.h"

namespace fs = std::filesystem;

namespace {

constexpr char kUsage[] =
    "usage: qzpatchmaker [-c none|zlib|bz2|lzma|lzma2] <old folder> <new folder> <patch file>\n"
    "\n"
    "Writes a patch that turns the game in <old folder> into the game in <new folder>: a delta for\n"
    "every file that exists in both and differs, the whole file for a new one, a delete for one that\n"
    "is gone. Both folders must hold regular files and folders only. The deltas are compressed with\n"
    "-c (zlib by default). The patch file is written under a temporary name and renamed when done.\n"
    "\n"
    "  --help  show this text\n";

int usageError(const char* problem, const std::string& what) {
  std::fprintf(stderr, "qzpatchmaker: %s%s\n%s", problem, what.c_str(), kUsage);
  return 2;
}

// Regular files below `root`, keyed by their '/'-separated relative path. Anything else is refused.
bool listFiles(const fs::path& root, std::map<std::string, fs::path>& out) {
  std::error_code ec;
  // Listing stops at the first error, and the error code is checked once the loop ends.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // The link itself is examined, not its target. A symbolic link is refused as not a regular
    // file, and a linked folder is never entered.
    const auto status = it->symlink_status();
    // Folders themselves are not recorded, so an empty folder leaves no trace in the patch.
    if (fs::is_directory(status)) continue;
    if (!fs::is_regular_file(status)) {
      std::fprintf(stderr, "qzpatchmaker: not a regular file: %s\n", it->path().c_str());
      return false;
    }
    // Example: the root "old" and the file "old/bin64/a.exe" give the key "bin64/a.exe". Because
    // the map is sorted, entries are written in name order.
    out.emplace(it->path().lexically_relative(root).generic_string(), it->path());
  }
  if (ec) std::fprintf(stderr, "qzpatchmaker: cannot list %s: %s\n", root.c_str(), ec.message().c_str());
  return !ec;
}

bool sameContents(const fs::path& a, const fs::path& b) {
  // Comparing sizes first avoids reading files whose lengths already differ.
  if (fs::file_size(a) != fs::file_size(b)) return false;
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  std::vector<char> ba(1 << 20), bb(1 << 20);
  while (fa && fb) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    // Chunks of 1 MiB are compared by count and bytes. A short last read sets eof and ends the
    // loop. A file whose size is a multiple of 1 MiB ends on a read of zero bytes from both.
    if (fa.gcount() != fb.gcount() || std::memcmp(ba.data(), bb.data(), static_cast<size_t>(fa.gcount())) != 0)
      return false;
  }
  // A stream that failed to open never reaches eof. The pair then counts as different, and the CRC
  // or delta step reports the file.
  return fa.eof() && fb.eof();
}

}  // namespace

int main(int argc, char** argv) {
  std::string compression = "zlib";
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "-c") {
      if (i + 1 >= argc) return usageError("missing compression after ", arg);
      compression = argv[++i];
      if (!qztools::isKnownCompression(compression)) return usageError("unknown compression ", compression);
    } else if (arg.rfind("-", 0) == 0) {
      return usageError("unknown option ", arg);
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.size() != 3) return usageError("expected <old folder> <new folder> <patch file>", "");
  const fs::path oldRoot = paths[0], newRoot = paths[1], output = paths[2];
  for (const fs::path& folder : {oldRoot, newRoot}) {
    if (!fs::is_directory(folder)) return usageError("not a folder: ", folder.string());
  }

  std::map<std::string, fs::path> oldFiles, newFiles;
  if (!listFiles(oldRoot, oldFiles) || !listFiles(newRoot, newFiles)) return 1;

  expapply::ContainerWriter writer;
  // The patch is built under "<patch file>.tmp" and only renamed at the end. The output name thus
  // never holds a partial patch.
  const fs::path temp = output.string() + ".tmp";
  bool ok = writer.open(temp);
  size_t deltas = 0, wholes = 0, deletes = 0;
  // New files are handled in name order. A file missing from the old folder is stored whole, an
  // identical one is skipped, and any other gets a delta.
  for (const auto& [name, newPath] : newFiles) {
    if (!ok) break;
    const auto old = oldFiles.find(name);
    if (old == oldFiles.end()) {
      ok = writer.addWholeFile(name, newPath);
      ++wholes;
      continue;
    }
    if (sameContents(old->second, newPath)) continue;
    std::uint64_t oldSize = 0, newSize = 0;
    std::uint32_t oldCrc = 0, newCrc = 0;
    std::vector<unsigned char> delta;
    std::string error;
    if (!expapply::crcOfFile(old->second, oldSize, oldCrc) || !expapply::crcOfFile(newPath, newSize, newCrc) ||
        !qztools::makeDelta(old->second, newPath, compression, delta, error)) {
      std::fprintf(stderr, "qzpatchmaker: %s: %s\n", name.c_str(), error.empty() ? "cannot read" : error.c_str());
      ok = false;
      break;
    }
    ok = writer.addDelta(name, oldSize, oldCrc, newSize, newCrc, delta);
    ++deltas;
  }
  // Deletes come after all entries for the new folder's files, one for each name only the old
  // folder has.
  for (const auto& [name, oldPath] : oldFiles) {
    if (!ok) break;
    if (newFiles.count(name) == 0) {
      ok = writer.addDelete(name);
      ++deletes;
    }
  }
  ok = ok && writer.finish();
  std::error_code ec;
  // The rename is attempted only when writing succeeded. On any failure the temporary file is
  // removed and exit status 1 follows.
  if (!ok || (fs::rename(temp, output, ec), ec)) {
    std::fprintf(stderr, "qzpatchmaker: %s\n", writer.error().empty() ? "cannot write the patch" : writer.error().c_str());
    fs::remove(temp, ec);
    return 1;
  }
  std::printf("qzpatchmaker: %zu deltas, %zu whole files, %zu deletes -> %s\n", deltas, wholes, deletes,
              output.c_str());
  return 0;
}
