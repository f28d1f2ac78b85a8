// Full check of a 1 GiB pack set (QZPatcherUtil::checkPackageInfo with fullCheck) against a plain
// qz::computeHash loop over the same bytes already in memory, plus the peak memory of each. The
// packs are written once to a temporary folder outside the repository and read from the page
// cache (a first pass warms it). Prints the throughput ratio check / hash (goal: at least 0.9).
//
// Usage: qzpackcheckbench [--packs=N] [--pack_mib=M] [benchmark flags]   (default 64 x 16 MiB)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Foundation/FileUtil.h"
#include "Foundation/QZHash.h"
#include "QZPatcherLib/QZPatcherUtilPackage.h"
#include "QZPatcherLib/QZPatcherUtilFilesReport.h"

namespace fs = std::filesystem;

namespace {

int g_packs = 64;
size_t g_packBytes = 16u << 20;
fs::path g_folder;
QZPackEntryList g_entries;

// Peak resident memory (VmHWM) in bytes; resetPeak starts a new measurement.
long long peakResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6) * 1024;
  return -1;
}
long long currentResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6) * 1024;
  return -1;
}
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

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
    std::string narrow;
    for (const wchar_t* c = name; *c; ++c) narrow.push_back(static_cast<char>(*c));
    const fs::path path = g_folder / narrow;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    g_entries.push_back({path.wstring(), static_cast<std::uint64_t>(bytes.size()), sum});
  }
}

void BM_CheckPackageInfoFull(benchmark::State& state) {
  const long long before = currentResidentBytes();
  for (const auto& e : g_entries) QZPatcherUtil::checkPackageInfo(e, true);  // warm the page cache
  resetPeak();
  for (auto _ : state) {
    for (const auto& e : g_entries)
      if (!QZPatcherUtil::checkPackageInfo(e, true)) state.SkipWithError("pack check failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<long long>(g_packs) * static_cast<long long>(g_packBytes));
  state.counters["peak_extra_MiB"] = static_cast<double>(peakResidentBytes() - before) / (1 << 20);
}

void BM_ComputeHashInMemory(benchmark::State& state) {
  const long long before = currentResidentBytes();
  resetPeak();
  std::vector<std::vector<unsigned char>> packs;
  for (const auto& e : g_entries) {
    std::vector<unsigned char> bytes(static_cast<size_t>(e._size));
    std::ifstream(fs::path(e._fileName), std::ios::binary).read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(e._size));
    packs.push_back(std::move(bytes));
  }
  for (auto _ : state) {
    for (size_t i = 0; i < packs.size(); ++i) {
      const unsigned sum = qz::computeHash(packs[i].data() + 4, static_cast<unsigned>(packs[i].size() - 4));
      if (sum != g_entries[i]._checksum) state.SkipWithError("hash mismatch");
      benchmark::DoNotOptimize(sum);
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<long long>(g_packs) * static_cast<long long>(g_packBytes));
  state.counters["peak_extra_MiB"] = static_cast<double>(peakResidentBytes() - before) / (1 << 20);
}

// Keeps each benchmark's throughput for the ratio printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end() && run.run_type == Run::RT_Iteration) throughput[run.run_name.function_name] = it->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> throughput;
};

}  // namespace

constexpr char kUsage[] =
    "usage: qzpackcheckbench [--packs=N] [--pack_mib=N] [Google Benchmark options (--benchmark_...)]\n"
    "\n"
    "The full check of a pack set written to a temporary folder against a plain in-memory hash of\n"
    "the same bytes, with peak memory.\n"
    "\n"
    "  --packs=N     packs in the set\n"
    "  --pack_mib=N  size of each pack in MiB\n"
    "  --help        show this text\n";

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strncmp(argv[i], "--packs=", 8) == 0) g_packs = std::atoi(argv[i] + 8);
    else if (std::strncmp(argv[i], "--pack_mib=", 11) == 0) g_packBytes = static_cast<size_t>(std::atoi(argv[i] + 11)) << 20;
    else rest.push_back(argv[i]);
  }
  int restCount = static_cast<int>(rest.size());
  benchmark::Initialize(&restCount, rest.data());
  if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  QZPatcherUtil::setFileLogFunction([](int, const std::wstring&) {});
  writePacks();
  std::printf("pack set: %d packs x %zu MiB in %s\n", g_packs, g_packBytes >> 20, g_folder.c_str());

  benchmark::RegisterBenchmark("CheckPackageInfoFull", BM_CheckPackageInfoFull)->Unit(benchmark::kMillisecond)->MinTime(3);
  benchmark::RegisterBenchmark("ComputeHashInMemory", BM_ComputeHashInMemory)->Unit(benchmark::kMillisecond)->MinTime(3);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const double check = reporter.throughput["CheckPackageInfoFull"];
  const double hash = reporter.throughput["ComputeHashInMemory"];
  if (check > 0 && hash > 0)
    std::printf("throughput: check %.1f MiB/s, in-memory hash %.1f MiB/s, ratio %.3f (goal >= 0.9)\n",
                check / (1 << 20), hash / (1 << 20), check / hash);
  std::error_code ec;
  fs::remove_all(g_folder, ec);
  return 0;
}
