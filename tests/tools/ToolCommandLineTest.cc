// Every program and script a user runs from tools/, bench/ and the demo answers --help with its
// usage on standard output and exit status 0, and refuses an unknown option with the usage on
// standard error and a non-zero status; neither writes anything into the current folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tools/fixtures/RunProgram.h"
#include "tools/fixtures/TempDir.h"

namespace {

namespace fs = std::filesystem;

struct Tool {
  const char* name;
  const char* path;  // below the build folder, or below the source folder for a script
  bool script;
};

void PrintTo(const Tool& tool, std::ostream* out) { *out << tool.name; }

const Tool kTools[] = {
    {"qzpatch", "bin/qzpatch", false},
    {"qzpatchmaker", "bin/qzpatchmaker", false},
    {"qzdemotree", "bin/qzdemotree", false},
    {"qzapplybench", "bin/qzapplybench", false},
    {"qzcurlget", "bin/qzcurlget", false},
    {"qzcurlbuf", "bin/qzcurlbuf", false},
    {"qzdownload", "bin/qzdownload", false},
    {"DownloaderBench", "bench/DownloaderBench", false},
    {"qzpackcheckbench", "bench/qzpackcheckbench", false},
    {"qzfixturebench", "bench/qzfixturebench", false},
    {"qzwindowbench", "bench/qzwindowbench", false},
    {"qzpatchwindowbench", "bench/qzpatchwindowbench", false},
    {"qzosrbench", "bench/qzosrbench", false},
    {"qzlauncherstartbench", "bench/qzlauncherstartbench", false},
    {"demo", "scripts/demo.sh", true},
    {"apply_bench", "bench/apply_bench.sh", true},
    {"downloader_bench", "bench/downloader_bench.sh", true},
    {"patchrun_bench", "bench/patchrun_bench.sh", true},
    {"currentrun_bench", "bench/currentrun_bench.sh", true},
};

class ToolCommandLineTest : public testing::TestWithParam<Tool> {
 protected:
  // The command line for the tool with one argument; empty when the tool is not built here
  // (benchmarks are left out of the sanitizer builds).
  std::vector<std::string> command(const std::string& argument) const {
    const Tool& tool = GetParam();
    if (tool.script) return {"/bin/bash", (fs::path(QZ_SOURCE_DIR) / tool.path).string(), argument};
    const fs::path program = fs::path(QZ_BINARY_DIR) / tool.path;
    if (!fs::exists(program)) return {};
    return {program.string(), argument};
  }

  bool folderIsEmpty() const { return fs::is_empty(folder.path()); }

  qztest::TempDir folder;
};

TEST_P(ToolCommandLineTest, HelpShowsTheUsageAndSucceeds) {
  const auto argv = command("--help");
  if (argv.empty()) GTEST_SKIP() << GetParam().name << " is not built in this preset";
  const auto result = qztest::runProgramCaptured(argv, folder.path(), {}, 20000);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out.rfind("usage: ", 0), 0u) << result.out;
  EXPECT_NE(result.out.find(GetParam().name), std::string::npos) << result.out;
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(folderIsEmpty()) << "--help wrote into the current folder";
}

TEST_P(ToolCommandLineTest, UnknownOptionIsAnErrorWithTheUsage) {
  const auto argv = command("--no-such-option");
  if (argv.empty()) GTEST_SKIP() << GetParam().name << " is not built in this preset";
  const auto result = qztest::runProgramCaptured(argv, folder.path(), {}, 20000);
  EXPECT_GT(result.exitCode, 0) << result.out;
  EXPECT_NE(result.err.find("--no-such-option"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("usage: "), std::string::npos) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(folderIsEmpty()) << "an unknown option wrote into the current folder";
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolCommandLineTest, testing::ValuesIn(kTools),
                         [](const testing::TestParamInfo<Tool>& info) { return std::string(info.param.name); });

}  // namespace
