// An HDiffPatch apply (the patch engine's in-place directory patch) killed while it removes its
// staging folder after success: the folder is complete at the new version, and recovery at the
// next start keeps it so (never putting back some of the old files and not others).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "StandIns/expapply/CommitJournal.h"
#include "tools/fixtures/RunProgram.h"
#include "tools/fixtures/TempDir.h"

namespace {

namespace fs = std::filesystem;

fs::path binary(const std::string& name) { return fs::path(QZ_BINARY_DIR) / "bin" / name; }

TEST(StageRemovalFaultTest, KilledWhileRemovingTheKeptFilesLeavesTheNewVersion) {
  // qzapplybench drives applyPatch from a process of its own; it is built with the benchmarks.
  if (!fs::exists(binary("qzapplybench"))) GTEST_SKIP() << "qzapplybench is not built";
  qztest::TempDir dir;
  for (int i = 0; i < 8; ++i) {
    const std::string name = "Data/file" + std::to_string(i) + ".bin";
    qztest::writeFile(dir / ("old/" + name), std::string(4096, static_cast<char>('a' + i)));
    qztest::writeFile(dir / ("new/" + name), std::string(4096, static_cast<char>('A' + i)));
  }
  ASSERT_EQ(qztest::runProgram({binary("hdiffz").string(), "-c-zlib", (dir / "old").string(), (dir / "new").string(),
                                (dir / "p.Qzp").string()}),
            0);
  const std::map<std::string, std::string> expected = qztest::readTree(dir / "new");
  for (int killAt : {1, 4, 8}) {
    SCOPED_TRACE("killed at the removal of kept file " + std::to_string(killAt));
    fs::remove_all(dir / "game");
    fs::copy(dir / "old", dir / "game", fs::copy_options::recursive);
    const pid_t pid = qztest::startProgram(
        {binary("qzapplybench").string(), "p.Qzp", "game"}, dir.path(), dir / "apply.out",
        {"LD_PRELOAD=" + binary("qzfaultshim.so").string(), "ASAN_OPTIONS=verify_asan_link_order=0",
         "QZ_FAULT_KILL_AT_KEPT_REMOVAL=" + std::to_string(killAt)});
    ASSERT_GT(pid, 0);
    ASSERT_EQ(qztest::waitProgram(pid, 60000), 128) << qztest::readFile(dir / "apply.out");
    const expapply::RecoveryResult recovered = expapply::recoverCommit(dir / "game");
    EXPECT_NE(recovered.outcome, expapply::RecoveryResult::Outcome::Failed) << recovered.error.what;
    EXPECT_EQ(qztest::readTree(dir / "game"), expected);
    EXPECT_FALSE(fs::exists(dir / "game/.qzcommit"));
  }
}

}  // namespace
