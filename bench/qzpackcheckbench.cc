// Full check of a 1 GiB pack set (QZPatcherUtil::checkPackageInfo with fullCheck) against a tight
// streamed read-and-hash loop over the same files (read in 1 MiB pieces, hashed as they come), both
// reading from the disk: cold (each pack's cached pages dropped first) and warm (from the page
// cache). Rounds alternate which side goes first; each round's time ratio (check / loop, at most
// 1.0 means at least as fast) is paired, and the medians are shown with their ranges, the load and
// the check's peak memory. The packs are written once to a temporary folder outside the repository.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Foundation/FileUtil.h"
#include "Foundation/QZHash.h"
#include "QZPatcherLib/QZPatcherUtilFilesReport.h"
#include "QZPatcherLib/QZPatcherUtilPackage.h"
#include "bench/BenchStats.h"

namespace fs = std::filesystem;

namespace {

using qzbench::loadAverage;
using qzbench::median;
using qzbench::range;

int g_packs = 64;
size_t g_packBytes = 16u << 20;
int g_rounds = 5;
fs::path g_folder;
QZPackEntryList g_entries;

// Peak resident memory (VmHWM) in bytes; resetPeak starts a new measurement.
long long statusBytes(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + std::strlen(key)) * 1024;
  return -1;
}
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string narrowName(const std::wstring& wide) {
  std::string narrow;
  for (wchar_t c : wide) narrow.push_back(static_cast<char>(c));
  return narrow;
}

void writePacks() {
  g_folder = fs::temp_directory_path() / ("qzpackcheckbench-" + std::to_string(::getpid()));
  fs::create_directories(g_folder);
  std::vector<unsigned char> bytes(g_packBytes);
  std::uint32_t x = 12345;
  for (int p = 0; p < g_packs; ++p) {
    for (size_t i = 4; i < bytes.size(); ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      bytes[i] = static_cast<unsigned char>(x);
    }
    const std::uint32_t sum = qz::computeHash(bytes.data() + 4, static_cast<unsigned>(bytes.size() - 4));
    std::memcpy(bytes.data(), &sum, 4);  // little-endian head
    wchar_t name[32];
    qz::makePackFileName(p + 1, name, 32);
    const fs::path path = g_folder / narrowName(name);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    g_entries.push_back({path.wstring(), static_cast<std::uint64_t>(bytes.size()), sum});
  }
  ::sync();  // written back, so that their pages can be dropped for the cold passes
}

// Drops the packs' pages from the page cache (clean pages only: nothing else is touched).
void dropCachedPacks() {
  for (const auto& e : g_entries) {
    const int fd = ::open(narrowName(e._fileName).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

// The reference: read each pack in 1 MiB pieces and hash as they come.
bool streamedHash(const QZPackEntry& e) {
  constexpr size_t kPiece = 1 << 20;
  static std::unique_ptr<unsigned char[]> piece(new unsigned char[kPiece]);
  const int fd = ::open(narrowName(e._fileName).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char head[4];
  bool ok = ::read(fd, head, 4) == 4;
  qz::HashLittleStream hash(static_cast<size_t>(e._size) - 4, qz::kHashInitialValue);
  for (std::uint64_t left = e._size - 4; ok && left > 0;) {
    const ssize_t n = ::read(fd, piece.get(), static_cast<size_t>(std::min<std::uint64_t>(left, kPiece)));
    if (n <= 0) ok = false;
    else {
      hash.update(piece.get(), static_cast<size_t>(n));
      left -= static_cast<std::uint64_t>(n);
    }
  }
  ::close(fd);
  std::uint32_t stored = 0;
  std::memcpy(&stored, head, 4);
  return ok && hash.value() == e._checksum && stored == e._checksum;
}

}  // namespace

constexpr char kUsage[] =
    "usage: qzpackcheckbench [--packs=N] [--pack_mib=N] [--rounds=N]\n"
    "\n"
    "The full check of a pack set written to a temporary folder against a streamed read-and-hash\n"
    "loop over the same files, cold and warm, in paired rounds, with the check's peak memory.\n"
    "\n"
    "  --packs=N     packs in the set (64)\n"
    "  --pack_mib=N  size of each pack in MiB (16)\n"
    "  --rounds=N    rounds (5)\n"
    "  --help        show this text\n";

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strncmp(argv[i], "--packs=", 8) == 0) g_packs = std::max(1, std::atoi(argv[i] + 8));
    else if (std::strncmp(argv[i], "--pack_mib=", 11) == 0)
      g_packBytes = static_cast<size_t>(std::max(1, std::atoi(argv[i] + 11))) << 20;
    else if (std::strncmp(argv[i], "--rounds=", 9) == 0) g_rounds = std::max(1, std::atoi(argv[i] + 9));
    else {
      std::fprintf(stderr, "qzpackcheckbench: unknown argument %s\n%s", argv[i], kUsage);
      return 2;
    }
  }
  QZPatcherUtil::setFileLogFunction([](int, const std::wstring&) {});
  writePacks();
  std::printf("pack set: %d packs x %zu MiB in %s; load average at the start: %s\n", g_packs, g_packBytes >> 20,
              g_folder.c_str(), loadAverage().c_str());

  using Pass = std::function<bool(const QZPackEntry&)>;
  const Pass check = [](const QZPackEntry& e) { return QZPatcherUtil::checkPackageInfo(e, true); };
  const Pass loop = &streamedHash;
  // Seconds of one pass over every pack; false in ok when a pack did not check.
  bool ok = true;
  auto pass = [&](const Pass& one, bool cold) {
    if (cold) dropCachedPacks();
    const auto start = std::chrono::steady_clock::now();
    for (const auto& e : g_entries) ok = one(e) && ok;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  const double mib = static_cast<double>(g_packs) * static_cast<double>(g_packBytes) / (1 << 20);
  long long peakExtra = 0;
  for (const bool cold : {true, false}) {
    const char* label = cold ? "cold" : "warm";
    if (!cold) pass(loop, false);  // warms the page cache
    std::vector<double> checks, loops, ratios;
    for (int r = 0; r < g_rounds; ++r) {
      double c = 0, l = 0;
      if (r % 2 == 0) {
        const long long before = statusBytes("VmRSS:");
        resetPeak();
        c = pass(check, cold);
        peakExtra = std::max(peakExtra, statusBytes("VmHWM:") - before);
        l = pass(loop, cold);
      } else {
        l = pass(loop, cold);
        c = pass(check, cold);
      }
      checks.push_back(c);
      loops.push_back(l);
      ratios.push_back(c / l);
      std::printf("%s round %d (%s first, load %s): check %.0f MiB/s, loop %.0f MiB/s, ratio %.3f\n", label, r + 1,
                  r % 2 == 0 ? "check" : "loop", loadAverage().substr(0, loadAverage().find(' ')).c_str(), mib / c,
                  mib / l, c / l);
    }
    std::printf("%s: check %.3f s (%s), loop %.3f s (%s); time ratio check / loop %.3f (%s; at most 1.0 = as fast)\n",
                label, median(checks), range(checks).c_str(), median(loops), range(loops).c_str(), median(ratios),
                range(ratios).c_str());
  }
  std::printf("check's peak extra memory %.1f MiB; load average at the end: %s; %s\n",
              static_cast<double>(peakExtra) / (1 << 20), loadAverage().c_str(),
              ok ? "every pack checked" : "A PACK DID NOT CHECK");
  std::error_code ec;
  fs::remove_all(g_folder, ec);
  return ok ? 0 : 1;
}
