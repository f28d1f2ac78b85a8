// How long the game-content fixture takes to lay down one version of the game folder and a whole
// patch-server tree (with and without the patches, which run the patch maker once per version).
// Tests build these per test, so each must stay well under a second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "tools/fixtures/GameContent.h"
#include "tools/fixtures/TempDir.h"

namespace {

void BM_WriteGameFolder(benchmark::State& state) {
  qztest::GameContentModel model;
  qztest::TempDir dir;
  int version = model.options().firstVersion;
  for (auto _ : state) {
    qztest::writeGameFolder(model, dir.path(), version);
    version = version == model.options().latestVersion ? model.options().firstVersion : version + 1;
  }
}
BENCHMARK(BM_WriteGameFolder)->Unit(benchmark::kMillisecond);

void BM_WriteServerTree(benchmark::State& state) {
  qztest::GameContentModel model;
  qztest::TempDir dir;
  for (auto _ : state) qztest::writeServerTree(model, dir / "server", state.range(0) != 0);
  state.SetLabel(state.range(0) ? "with 3 patches" : "without patches");
}
BENCHMARK(BM_WriteServerTree)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

constexpr char kUsage[] =
    "usage: qzfixturebench [Google Benchmark options (--benchmark_...)]\n"
    "\n"
    "How long the game-content fixture takes to write one game folder and a whole patch-server tree.\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
