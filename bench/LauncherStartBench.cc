// qzlauncherstartbench: the cold start of the launcher executable to page ready against a bare Qt
// WebEngine view (qzbareview) loading the same page, each a new process, on a private Xvfb and off
// screen (Qt's "offscreen" platform), and the resident memory of each (its process and the
// engine's helper processes) once the page is ready. Each round starts all four (launcher and bare
// view, on Xvfb and off screen) in an order that rotates from round to round; the ratios launcher /
// bare view are paired within the round, and their medians are reported with their ranges and the
// load average of every round. Every start gets fresh folders (profile, options, HOME), so no start
// finds another's cache. Both run with the Chromium switches the launcher gives its engine without
// the "UseGPU" flag file (no GPU), and without Chromium's sandbox, as the launcher's engine runs.
//
// The launcher's single-instance guard counts every launcher of its name on the machine and asks
// before a fourth goes on: where other programs run launchers (test suites), run the benchmark in a
// private PID namespace (tests/support/private-pid-namespace.sh), where both sides see only the
// benchmark's processes.
//
// "Page ready" is the moment the page is loaded and shown: a probe script in a copy of the default
// page logs the time (the launcher shows its window only once the page answered "Ready"); the
// launcher writes the page's console to "console.log", the bare view prints it. The probe also logs
// the end of the first frame the renderer makes after that moment (a task posted from the frame's
// animation callback runs once the frame's style, layout and paint are done): the loaded page on
// screen. The two differ in what they wait for: the bare view's load event comes before the
// renderer lays out and paints the page, while the launcher's page becomes visible only when its
// "Ready" answer and the window's show reach the renderer, which handles them after its first
// layout; the first frame waits for that work on both sides.
//
//   qzlauncherstartbench [rounds] [settle ms]   (defaults 5 and 1500)
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchStats.h"
#include "bench/NumericArguments.h"
#include "tools/fixtures/RunProgram.h"
#include "tools/fixtures/TempDir.h"
#include "tools/fixtures/XvfbDisplay.h"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

const fs::path kBin = fs::path(QZ_BINARY_DIR) / "bin";
const fs::path kBench = fs::path(QZ_BINARY_DIR) / "bench";
constexpr char kGpuOff[] = "QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu --disable-gpu-compositing --disable-webgl";

constexpr char kProbe[] = R"(<script>
(function () {
  var said = false;
  function check() {
    if (said || document.readyState !== 'complete' || document.visibilityState !== 'visible') return;
    said = true;
    console.log('bench: ready ' + (performance.timeOrigin + performance.now()).toFixed(1));
    requestAnimationFrame(function () {
      var channel = new MessageChannel();
      channel.port1.onmessage = function () {
        console.log('bench: painted ' + (performance.timeOrigin + performance.now()).toFixed(1));
      };
      channel.port2.postMessage(0);
    });
  }
  document.addEventListener('visibilitychange', check);
  window.addEventListener('load', check);
  check();
})();
</script>
)";

double NowEpochMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The time the probe logged after `tag` ("bench: ready ", "bench: painted ") in `file`, waiting up
// to timeout_ms.
std::optional<double> WaitProbe(const fs::path& file, const std::string& tag, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
      const size_t at = line.find(tag);
      if (at != std::string::npos) return std::atof(line.c_str() + at + tag.size());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return std::nullopt;
}

// pid -> parent pid of every process.
std::map<int, int> Parents() {
  std::map<int, int> parents;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    std::getline(in, stat);
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    int ppid = 0;
    rest >> state >> ppid;
    parents[std::stoi(name)] = ppid;
  }
  return parents;
}

std::set<int> Tree(int root) {
  const std::map<int, int> parents = Parents();
  std::set<int> tree{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, ppid] : parents) {
      if (tree.count(ppid) && tree.insert(pid).second) grew = true;
    }
  }
  return tree;
}

// Kilobytes of a "Name:  123 kB" line of a /proc file.
long KbField(const fs::path& file, const std::string& name) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(name + ":", 0) == 0) return std::atol(line.c_str() + name.size() + 1);
  }
  return 0;
}

struct Memory {
  double main_mib = 0;  // resident, the process itself
  double tree_mib = 0;  // resident, with the engine's helpers
  double pss_mib = 0;   // proportional share of the tree (shared pages counted once)
  int processes = 0;
};

Memory MemoryOf(int root) {
  Memory memory;
  for (int pid : Tree(root)) {
    const fs::path proc = "/proc/" + std::to_string(pid);
    const long rss = KbField(proc / "status", "VmRSS");
    if (pid == root) memory.main_mib = rss / 1024.0;
    memory.tree_mib += rss / 1024.0;
    memory.pss_mib += KbField(proc / "smaps_rollup", "Pss") / 1024.0;
    ++memory.processes;
  }
  return memory;
}

void EndTree(int root) {
  const std::set<int> tree = Tree(root);
  for (int pid : tree) ::kill(pid, SIGKILL);
  qztest::waitProgram(root, 5000);
  for (int waited = 0; waited < 5000; waited += 20) {
    bool any = false;
    for (int pid : tree) any = any || ::kill(pid, 0) == 0;
    if (!any) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

struct Start {
  double ms = -1;       // to page ready
  double paint_ms = -1;  // to the end of the first frame after it
  Memory memory;
};

struct Setup {
  fs::path page_url;
  std::string display;
  int settle_ms = 1500;
};

// Where a start shows its window.
enum class Platform { kXvfb, kOffScreen };
const char* const kPlatformNames[] = {"Xvfb", "off screen"};

// One start in fresh folders below `folder`: the launcher (in a game folder with its settings) or
// the bare view.
Start RunOnce(bool launcher, Platform platform, const fs::path& folder, const Setup& setup) {
  const fs::path home = folder / "home";
  const fs::path work = folder / "work";
  fs::create_directories(home / "Documents");
  fs::create_directories(work);
  Strings env = {"DISPLAY=" + setup.display,
                 "HOME=" + home.string(),
                 "XDG_CONFIG_HOME=" + (home / ".config").string(),
                 "XDG_DATA_HOME=" + (home / ".local/share").string(),
                 "XDG_CACHE_HOME=" + (home / ".cache").string(),
                 "XDG_DOCUMENTS_DIR=" + (home / "Documents").string(),
                 platform == Platform::kXvfb ? "QT_QPA_PLATFORM=xcb" : "QT_QPA_PLATFORM=offscreen"};
  Strings argv;
  fs::path said;
  if (launcher) {
    std::ofstream(work / "config.ini") << "[CONFIG]\nTITLE=STONEMARROW\nCOUNTRY=KR\nLANGUAGE=EN\nLAUNCHER_URL="
                                       << setup.page_url.string() << "\n";
    argv = {(kBin / "StonemarrowPatcher32.qze").string()};
    said = work / "console.log";
  } else {
    env.push_back(kGpuOff);
    env.push_back("QTWEBENGINE_DISABLE_SANDBOX=1");  // as the launcher's engine runs
    argv = {(kBench / "qzbareview").string(), setup.page_url.string()};
    said = folder / "out.txt";
  }
  const double started = NowEpochMs();
  const pid_t pid = qztest::startProgram(argv, work, folder / "out.txt", env);
  Start start;
  if (pid <= 0) return start;
  if (const auto ready = WaitProbe(said, "bench: ready ", 60000)) {
    start.ms = *ready - started;
    if (const auto painted = WaitProbe(said, "bench: painted ", 10000)) start.paint_ms = *painted - started;
    std::this_thread::sleep_for(std::chrono::milliseconds(setup.settle_ms));
    start.memory = MemoryOf(pid);
  }
  EndTree(pid);
  return start;
}

constexpr char kBenchProgram[] = "build/<preset>/bench/qzlauncherstartbench";

// Whether the launcher's single-instance guard stopped to ask (more launchers of its name run).
bool GuardAsked(const fs::path& log) {
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.find("launcher processes are running") != std::string::npos) return true;
  }
  return false;
}

// The figures of one platform over the rounds.
struct Figures {
  std::vector<double> launcher_ms, bare_ms, ratios, launcher_mem, bare_mem, launcher_pss, bare_pss;
  std::vector<double> launcher_paint_ms, bare_paint_ms, paint_ratios;
};

// One round: the launcher and the bare view on Xvfb and off screen, started in the order that
// rotates by one from round to round; false when a page never got ready.
bool RunRound(int round, const fs::path& root, const Setup& setup, Figures figures[2]) {
  struct Side {
    bool launcher;
    Platform platform;
  };
  const Side sides[] = {{true, Platform::kXvfb}, {false, Platform::kXvfb}, {true, Platform::kOffScreen},
                        {false, Platform::kOffScreen}};
  Start starts[2][2];  // [platform][launcher]
  std::string order;
  for (int turn = 0; turn < 4; ++turn) {
    const Side& side = sides[(turn + round) % 4];
    const int p = static_cast<int>(side.platform);
    const fs::path folder =
        root / ("round" + std::to_string(round)) / ((side.launcher ? "launcher-" : "bare-") + std::to_string(p));
    starts[p][side.launcher] = RunOnce(side.launcher, side.platform, folder, setup);
    if (starts[p][side.launcher].ms < 0 || starts[p][side.launcher].paint_ms < 0) {
      std::fprintf(stderr, "qzlauncherstartbench: round %d: a page never got ready (see %s)\n", round, folder.c_str());
      if (GuardAsked(folder / "work" / "update.log")) {
        std::fprintf(stderr, "qzlauncherstartbench: the launcher's single-instance guard found more launchers of this "
                             "name running on the machine and asks; run the benchmark in a private PID namespace: "
                             "tests/support/private-pid-namespace.sh %s\n", kBenchProgram);
      }
      return false;
    }
    order += std::string(order.empty() ? "" : ", ") + (side.launcher ? "launcher " : "bare view ") + kPlatformNames[p];
  }
  std::printf("round %d (%s; load %s)\n", round, order.c_str(), qzbench::loadAverage().c_str());
  for (int p = 0; p < 2; ++p) {
    const Start& launcher = starts[p][1];
    const Start& bare = starts[p][0];
    std::printf("  %-10s launcher %.0f ms (first frame %.0f ms), %.0f MiB (%.0f MiB main, %.0f MiB PSS, %d "
                "processes); bare view %.0f ms (first frame %.0f ms), %.0f MiB (%.0f MiB main, %.0f MiB PSS, %d "
                "processes); ratio %.3f (first frame %.3f)\n",
                kPlatformNames[p], launcher.ms, launcher.paint_ms, launcher.memory.tree_mib, launcher.memory.main_mib,
                launcher.memory.pss_mib, launcher.memory.processes, bare.ms, bare.paint_ms, bare.memory.tree_mib,
                bare.memory.main_mib, bare.memory.pss_mib, bare.memory.processes, launcher.ms / bare.ms,
                launcher.paint_ms / bare.paint_ms);
    Figures& f = figures[p];
    f.launcher_ms.push_back(launcher.ms);
    f.bare_ms.push_back(bare.ms);
    f.ratios.push_back(launcher.ms / bare.ms);
    f.launcher_paint_ms.push_back(launcher.paint_ms);
    f.bare_paint_ms.push_back(bare.paint_ms);
    f.paint_ratios.push_back(launcher.paint_ms / bare.paint_ms);
    f.launcher_mem.push_back(launcher.memory.tree_mib);
    f.bare_mem.push_back(bare.memory.tree_mib);
    f.launcher_pss.push_back(launcher.memory.pss_mib);
    f.bare_pss.push_back(bare.memory.pss_mib);
  }
  return true;
}

void PrintSummary(int rounds, const Figures figures[2]) {
  for (int p = 0; p < 2; ++p) {
    const Figures& f = figures[p];
    std::printf("%s, cold start to page ready (medians of %d rounds): launcher %.0f ms (%s), bare view %.0f ms "
                "(%s); launcher / bare view %.3f (paired, range %s; goal <= 1.00)\n",
                kPlatformNames[p], rounds, qzbench::median(f.launcher_ms), qzbench::range(f.launcher_ms).c_str(),
                qzbench::median(f.bare_ms), qzbench::range(f.bare_ms).c_str(), qzbench::median(f.ratios),
                qzbench::range(f.ratios).c_str());
    std::printf("%s, cold start to the first frame of the ready page (medians of %d rounds): launcher %.0f ms (%s), "
                "bare view %.0f ms (%s); launcher / bare view %.3f (paired, range %s; goal <= 1.00)\n",
                kPlatformNames[p], rounds, qzbench::median(f.launcher_paint_ms),
                qzbench::range(f.launcher_paint_ms).c_str(), qzbench::median(f.bare_paint_ms),
                qzbench::range(f.bare_paint_ms).c_str(), qzbench::median(f.paint_ratios),
                qzbench::range(f.paint_ratios).c_str());
    std::printf("%s, resident memory after page ready (medians): launcher %.0f MiB, bare view %.0f MiB, ratio %.2f "
                "(goal <= 1.20); PSS %.0f / %.0f MiB, ratio %.2f\n",
                kPlatformNames[p], qzbench::median(f.launcher_mem), qzbench::median(f.bare_mem),
                qzbench::median(f.launcher_mem) / qzbench::median(f.bare_mem), qzbench::median(f.launcher_pss),
                qzbench::median(f.bare_pss), qzbench::median(f.launcher_pss) / qzbench::median(f.bare_pss));
  }
}
}  // namespace

constexpr char kUsage[] =
    "usage: qzlauncherstartbench [rounds] [settle ms]\n"
    "\n"
    "The launcher executable's cold start to page ready and its memory against a bare Qt WebEngine\n"
    "view loading the same page, each a new process, on a private Xvfb and off screen, in paired\n"
    "rounds of rotating order. Defaults: 5 rounds, 1500 ms.\n";

int main(int argc, char** argv) {
  qzbench::checkNumericArguments(argc, argv, "qzlauncherstartbench", kUsage, 2);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  Setup setup;
  if (argc > 2) setup.settle_ms = std::max(0, std::atoi(argv[2]));

  qztest::TempDir root;
  const fs::path page = root / "page";
  fs::create_directories(page);
  for (const char* name : {"index.html", "launcher.css", "launcher.js"}) {
    fs::copy_file(fs::path(QZ_PAGE_DIR) / name, page / name);
  }
  {
    std::ifstream in(page / "index.html");
    std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    html.insert(html.find("<script src=\"launcher.js\">"), kProbe);
    std::ofstream(page / "index.html") << html;
  }
  setup.page_url = "file://" + (page / "index.html").string();
  qztest::XvfbDisplay display(1600, 1000);
  if (!display.ok()) {
    std::fprintf(stderr, "qzlauncherstartbench: %s\n", display.error().c_str());
    return 1;
  }
  setup.display = display.name();

  Figures figures[2];
  for (int round = 0; round < rounds; ++round) {
    if (!RunRound(round, root.path(), setup, figures)) return 1;
  }
  PrintSummary(rounds, figures);
  std::printf("load average at the end %s on %ld cores\n", qzbench::loadAverage().c_str(),
              sysconf(_SC_NPROCESSORS_ONLN));
  return 0;
}
