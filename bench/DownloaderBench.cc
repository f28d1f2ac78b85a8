// Throughput of the shared downloader against three references fetching the same large file from
// Debian's nginx on a loopback port in the same run, each tool a new process for every download:
// qzdownload (the shared downloader with the flows' progress callback), the curl command line,
// qzcurlget (the smallest libcurl download, with the shared downloader's receive buffer size) and
// qzcurlbuf (a small libcurl client with sensible buffers: 256 KiB receive buffer, 256 KiB stdio
// write buffer). Two cases: a full download and a resume from the middle. The tools take turns in
// going first; each round's figures are paired (downloader time / reference time in that round: at
// most 1.0 the downloader is at least as fast) and the median of the paired ratios is shown with
// their range, over all rounds and over the quieter half (the rounds that started with a 1-minute
// load at or below the rounds' median: other work on the machine disturbs the others less). The
// load of every round is printed. Every tool's output is compared byte for byte with the served
// file after every download (outside the timed part).
//
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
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
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchStats.h"
#include "tools/fixtures/NginxServer.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using qzbench::loadAverage;
using qzbench::median;

using Clock = std::chrono::steady_clock;

struct Options {
  std::uint64_t sizeMiB = 1024;
  int rounds = 5;
  fs::path work;
};

constexpr char kUsage[] =
    "usage: DownloaderBench [--size-mib N] [--rounds N] [--work DIR]\n"
    "\n"
    "The shared downloader against the curl command line, qzcurlget and qzcurlbuf, fetching one large\n"
    "file from nginx on loopback, full and resumed from the middle.\n"
    "\n"
    "  --size-mib N  size of the served file (default 1024)\n"
    "  --rounds N    rounds (default 5)\n"
    "  --work DIR    folder for the served file and the downloads (default: a new folder under /tmp)\n"
    "  --help        show this text\n";

// False (after saying why) on a usage error; help set for --help.
bool parseOptions(int argc, char** argv, Options& options, bool& help) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--help" || name == "-h") {
      help = true;
      return true;
    }
    const bool known = name == "--size-mib" || name == "--rounds" || name == "--work";
    if (!known || i + 1 >= argc) {
      std::fprintf(stderr, "DownloaderBench: %s %s\n", known ? "missing value after" : "unknown option", argv[i]);
      return false;
    }
    const char* value = argv[++i];
    if (name == "--size-mib") options.sizeMiB = std::max<std::uint64_t>(1, std::strtoull(value, nullptr, 10));
    else if (name == "--rounds") options.rounds = std::max(1, std::atoi(value));
    else options.work = value;
  }
  return true;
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

// Runs the program in `folder` with its standard output discarded; its exit code, or -1.
int runProgram(const std::vector<std::string>& args, const fs::path& folder) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether two files hold the same bytes.
bool sameBytes(const fs::path& a, const fs::path& b) {
  std::ifstream x(a, std::ios::binary);
  std::ifstream y(b, std::ios::binary);
  if (!x || !y) return false;
  std::vector<char> bx(4 << 20), by(4 << 20);
  while (true) {
    x.read(bx.data(), static_cast<std::streamsize>(bx.size()));
    y.read(by.data(), static_cast<std::streamsize>(by.size()));
    if (x.gcount() != y.gcount()) return false;
    if (x.gcount() == 0) return true;
    if (std::memcmp(bx.data(), by.data(), static_cast<size_t>(x.gcount())) != 0) return false;
  }
}

// User plus system time of this process (RUSAGE_SELF) or of its waited-for children.
double cpuSeconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One tool: how it fetches the whole file and how it resumes a half file, and where it writes.
struct Tool {
  const char* name;
  fs::path file;
  std::function<bool()> full;
  std::function<bool()> resume;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  bool help = false;
  if (!parseOptions(argc, argv, options, help)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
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
    // qzdownload reads its PATCH_URL here (the game folder is its current folder).
    std::ofstream ini(game / "config.ini");
    ini << "[CONFIG]\nTITLE=STONEMARROW\nPATCH_URL=" << nginx.baseUrl() << "/\n";
  }

  const std::string url = nginx.baseUrl() + "/big.bin";
  const std::string ours = (fs::path(QZ_BINARY_DIR) / "bin" / "qzdownload").string();
  const std::string client = (fs::path(QZ_BINARY_DIR) / "bin" / "qzcurlget").string();
  const std::string buffered = (fs::path(QZ_BINARY_DIR) / "bin" / "qzcurlbuf").string();
  const fs::path served = www / "big.bin";

  std::vector<Tool> tools = {
      {"downloader", game / "ours.bin",
       [&] { return runProgram({ours, "big.bin", "ours.bin"}, game) == 0; },
       [&] { return runProgram({ours, "big.bin", "ours.bin", "--resume"}, game) == 0; }},
      {"curl", game / "curl.bin",
       [&] { return runProgram({"curl", "-s", "-f", "-o", "curl.bin", url}, game) == 0; },
       [&] { return runProgram({"curl", "-s", "-f", "-C", "-", "-o", "curl.bin", url}, game) == 0; }},
      {"libcurl", game / "libcurl.bin",
       [&] { return runProgram({client, url, "libcurl.bin"}, game) == 0; },
       [&] { return runProgram({client, url, "libcurl.bin", "--resume"}, game) == 0; }},
      {"buffered", game / "buffered.bin",
       [&] { return runProgram({buffered, url, "buffered.bin"}, game) == 0; },
       [&] { return runProgram({buffered, url, "buffered.bin", "--resume"}, game) == 0; }},
  };
  const std::uint64_t rest = size - size / 2;
  // seconds[case][tool][round] (wall clock) and cpu[case][tool][round] (user + system time of the
  // downloading process: this one for the downloader, the child for the others; unlike the wall
  // clock it hardly depends on what else the machine runs). Case 0 full, 1 resume.
  std::vector<std::vector<std::vector<double>>> seconds(2, std::vector<std::vector<double>>(tools.size()));
  auto cpu = seconds;
  bool ok = true;
  bool identical = true;
  auto timed = [&](int c, size_t t, const std::function<bool()>& run) {
    // The page cache is written back first so that one tool's dirty pages do not slow the next.
    ::sync();
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    const auto start = Clock::now();
    ok = run() && ok;
    seconds[c][t].push_back(std::chrono::duration<double>(Clock::now() - start).count());
    cpu[c][t].push_back(cpuSeconds(RUSAGE_CHILDREN) - cpuBefore);
  };
  auto checkOutput = [&](const Tool& tool, const char* when, int round) {
    if (sameSize(tool.file, size) && sameBytes(tool.file, served)) return;
    std::printf("round %d, %s: %s output DIFFERS from the served file\n", round, when, tool.name);
    identical = false;
  };

  std::printf("load average at the start: %s\n", loadAverage().c_str());
  std::vector<double> roundLoads;  // 1-minute load when each round started
  for (int round = 0; round < options.rounds; ++round) {
    roundLoads.push_back(std::atof(loadAverage().c_str()));
    // The tools take turns in going first.
    std::vector<size_t> order;
    for (size_t i = 0; i < tools.size(); ++i) order.push_back((i + static_cast<size_t>(round)) % tools.size());
    for (size_t t : order) {
      fs::remove(tools[t].file);
      timed(0, t, tools[t].full);
      checkOutput(tools[t], "full", round + 1);
    }
    for (size_t t : order) {
      truncateToHalf(tools[t].file, size);
      timed(1, t, tools[t].resume);
      checkOutput(tools[t], "resumed", round + 1);
    }
    std::printf("round %d (first: %s, load %.2f at its start, %s at its end):", round + 1, tools[order[0]].name,
                roundLoads.back(), loadAverage().substr(0, loadAverage().find(' ')).c_str());
    for (int c = 0; c < 2; ++c) {
      for (size_t t = 0; t < tools.size(); ++t) {
        const double mib = static_cast<double>(c == 0 ? size : rest) / (1024.0 * 1024.0);
        std::printf(" %s %s %.0f MiB/s", c == 0 ? "full" : "resume", tools[t].name, mib / seconds[c][t].back());
      }
    }
    std::printf("\n");
  }
  std::printf("load average at the end: %s\n", loadAverage().c_str());

  // The quieter half: rounds that started at or below the median load.
  const double loadMedian = median(roundLoads);
  std::vector<size_t> quiet;
  for (size_t r = 0; r < roundLoads.size(); ++r) {
    if (roundLoads[r] <= loadMedian) quiet.push_back(r);
  }
  std::printf("\nthroughput (median MiB/s):\n%-7s", "case");
  for (const Tool& tool : tools) std::printf(" %12s", tool.name);
  std::printf("\n");
  for (int c = 0; c < 2; ++c) {
    const double mib = static_cast<double>(c == 0 ? size : rest) / (1024.0 * 1024.0);
    std::printf("%-7s", c == 0 ? "full" : "resume");
    for (size_t t = 0; t < tools.size(); ++t) std::printf(" %12.0f", mib / median(seconds[c][t]));
    std::printf("\n");
  }
  std::printf("\ntime downloader/reference, paired per round: median (range); all %zu rounds | the %zu rounds at "
              "load <= %.2f\n",
              roundLoads.size(), quiet.size(), loadMedian);
  for (int c = 0; c < 2; ++c) {
    for (size_t reference = 1; reference < tools.size(); ++reference) {
      std::vector<double> all, low;
      for (size_t r = 0; r < seconds[c][0].size(); ++r) {
        const double ratio = seconds[c][0][r] / seconds[c][reference][r];
        all.push_back(ratio);
        if (std::find(quiet.begin(), quiet.end(), r) != quiet.end()) low.push_back(ratio);
      }
      std::printf("%-7s vs %-9s %.3f (%s) | %.3f (%s)\n", c == 0 ? "full" : "resume", tools[reference].name,
                  median(all), qzbench::range(all).c_str(), median(low), qzbench::range(low).c_str());
    }
  }
  std::printf("CPU seconds (median):");
  for (int c = 0; c < 2; ++c) {
    for (size_t t = 0; t < tools.size(); ++t)
      std::printf(" %s %s %.3f", c == 0 ? "full" : "resume", tools[t].name, median(cpu[c][t]));
  }
  std::printf("\n");
  std::printf("file %llu MiB, %d rounds (medians; time ratios paired per round, their range in brackets); outputs checked after every download: %s\n",
              static_cast<unsigned long long>(options.sizeMiB), options.rounds,
              identical ? "byte-identical to the served file" : "NOT all identical");
  if (!ok) std::printf("a download failed\n");

  if (ownWork) fs::remove_all(work);
  return ok && identical ? 0 : 1;
}
