// Throughput of the shared downloader against the curl command line, both fetching the same large
// file from Debian's nginx on a loopback port in the same run: a full download and a resume from
// the middle. Prints MiB/s per tool and the ratio (downloader / curl) for each case.
//
// Usage: DownloaderBench [--size-mib N] [--rounds N] [--work DIR]
//   --size-mib  size of the served file (default 1024)
//   --rounds    rounds per case; the best round of each tool counts (default 5)
//   --work      folder for the served file and the downloads (default: a new folder under /tmp)
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "QZPatcherLib/QZCurlFileDownloader.h"
#include "tests/support/Fakes.h"
#include "tests/support/NginxServer.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::uint64_t sizeMiB = 1024;
  int rounds = 5;
  fs::path work;
};

Options parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--size-mib") options.sizeMiB = std::max<std::uint64_t>(1, std::strtoull(argv[i + 1], nullptr, 10));
    else if (name == "--rounds") options.rounds = std::max(1, std::atoi(argv[i + 1]));
    else if (name == "--work") options.work = argv[i + 1];
  }
  return options;
}

// Writes size bytes of a cheap pattern (so nothing is a sparse hole) in 4 MiB blocks.
bool generateFile(const fs::path& path, std::uint64_t size) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  std::vector<std::uint64_t> block(4 * 1024 * 1024 / sizeof(std::uint64_t));
  std::uint64_t v = 0x9E3779B97F4A7C15ull;
  for (std::uint64_t written = 0; written < size;) {
    for (auto& word : block) {
      v += 0x9E3779B97F4A7C15ull;
      word = v ^ (v >> 29);
    }
    const auto n = static_cast<size_t>(std::min<std::uint64_t>(block.size() * sizeof(std::uint64_t), size - written));
    if (std::fwrite(block.data(), 1, n, out) != n) {
      std::fclose(out);
      return false;
    }
    written += n;
  }
  return std::fclose(out) == 0;
}

bool sameSize(const fs::path& path, std::uint64_t size) {
  std::error_code ec;
  return fs::file_size(path, ec) == size && !ec;
}

// Keeps the first half of path (or of a copy of the source when path is missing).
void truncateToHalf(const fs::path& path, std::uint64_t size) { fs::resize_file(path, size / 2); }

int runProgram(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double mibPerSecond(std::uint64_t bytes, Clock::duration elapsed) {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  return seconds > 0 ? static_cast<double>(bytes) / (1024.0 * 1024.0) / seconds : 0.0;
}

struct CaseResult {
  double ours = 0;
  double curl = 0;
  bool ok = true;
};

}  // namespace

int main(int argc, char** argv) {
  const Options options = parseOptions(argc, argv);
  if (!qztest::NginxServer::available()) {
    std::fprintf(stderr, "nginx is not installed (scripts/install-deps.sh installs nginx-light)\n");
    return 2;
  }
  fs::path work = options.work;
  bool ownWork = false;
  if (work.empty()) {
    std::string pattern = (fs::temp_directory_path() / "qzdlbench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      return 2;
    }
    work = pattern;
    ownWork = true;
  }
  const fs::path www = work / "www";
  const fs::path game = work / "game";
  fs::create_directories(www);
  fs::create_directories(game);
  const std::uint64_t size = options.sizeMiB * 1024 * 1024;
  std::printf("generating %llu MiB in %s\n", static_cast<unsigned long long>(options.sizeMiB), www.c_str());
  if (!sameSize(www / "big.bin", size) && !generateFile(www / "big.bin", size)) {
    std::fprintf(stderr, "cannot write the served file\n");
    return 2;
  }

  qztest::NginxServer nginx(www);
  if (!nginx.running()) {
    std::fprintf(stderr, "nginx did not start: %s\n", nginx.error().c_str());
    return 2;
  }
  {
    std::ofstream ini(work / "config.ini");
    ini << "[CONFIG]\nTITLE=STONEMARROW\nPATCH_URL=" << nginx.baseUrl() << "/\n";
  }
  LauncherConfig::Options configOptions;
  configOptions.executableFolder = work;
  configOptions.currentFolder = game;
  configOptions.prompt = std::make_shared<qztest::ScriptedPrompt>();
  LauncherConfig config(configOptions);
  LauncherConfig::setInstanceForTest(&config);
  fs::current_path(game);

  const std::string url = nginx.baseUrl() + "/big.bin";
  QZCurlFileDownloader* downloader = QZCurlFileDownloader::getInstance();
  // The flows download with a progress callback installed; measure that path.
  downloader->setProgressCallback(&onDownloadProgress);

  CaseResult full, resumed;
  const std::uint64_t rest = size - size / 2;
  // One timed download; the page cache is written back first so that one tool's dirty pages do
  // not slow the next one down.
  auto timed = [&](std::uint64_t bytes, double& best, bool& allOk, auto&& run) {
    ::sync();
    const auto start = Clock::now();
    const bool ok = run();
    best = std::max(best, mibPerSecond(bytes, Clock::now() - start));
    allOk = allOk && ok;
  };
  auto oursFull = [&] {
    fs::remove(game / "ours.bin");
    timed(size, full.ours, full.ok, [&] {
      return downloader->download(L"", L"big.bin", L"ours.bin", true) && sameSize(game / "ours.bin", size);
    });
  };
  auto curlFull = [&] {
    fs::remove(game / "curl.bin");
    timed(size, full.curl, full.ok, [&] {
      return runProgram({"curl", "-s", "-f", "-o", (game / "curl.bin").string(), url}) == 0 &&
             sameSize(game / "curl.bin", size);
    });
  };
  // Resume from the middle: both tools fetch the second half.
  auto oursResume = [&] {
    truncateToHalf(game / "ours.bin", size);
    timed(rest, resumed.ours, resumed.ok, [&] {
      return downloader->download(L"", L"big.bin", L"ours.bin", false) && sameSize(game / "ours.bin", size);
    });
  };
  auto curlResume = [&] {
    truncateToHalf(game / "curl.bin", size);
    timed(rest, resumed.curl, resumed.ok, [&] {
      return runProgram({"curl", "-s", "-f", "-C", "-", "-o", (game / "curl.bin").string(), url}) == 0 &&
             sameSize(game / "curl.bin", size);
    });
  };
  for (int round = 0; round < options.rounds; ++round) {
    // The tools take turns in going first.
    if (round % 2 == 0) {
      oursFull();
      curlFull();
      oursResume();
      curlResume();
    } else {
      curlFull();
      oursFull();
      curlResume();
      oursResume();
    }
    std::printf("round %d done\n", round + 1);
  }
  const bool identical = runProgram({"cmp", "-s", (game / "ours.bin").string(), (www / "big.bin").string()}) == 0;

  std::printf("\n%-8s %14s %14s %8s\n", "case", "downloader", "curl", "ratio");
  for (const auto& [name, result] : {std::pair{"full", full}, std::pair{"resume", resumed}}) {
    std::printf("%-8s %9.1f MiB/s %9.1f MiB/s %8.3f%s\n", name, result.ours, result.curl,
                result.curl > 0 ? result.ours / result.curl : 0.0, result.ok ? "" : "  (a download failed)");
  }
  std::printf("file %llu MiB, best of %d rounds; downloaded file %s the served one\n",
              static_cast<unsigned long long>(options.sizeMiB), options.rounds, identical ? "matches" : "DIFFERS from");

  LauncherConfig::setInstanceForTest(nullptr);
  fs::current_path(work.parent_path());
  if (ownWork) fs::remove_all(work);
  return full.ok && resumed.ok && identical ? 0 : 1;
}
