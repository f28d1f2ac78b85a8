#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "QZPatcherLib/HPatchEntry.h"
#include "tests/patch/PatchTestUtil.h"
#include "tools/fixtures/TempDir.h"

namespace {

namespace fs = std::filesystem;
using qztest::TempDir;

std::vector<std::pair<int, std::uint64_t>> g_calls;

int recordProgress(int code, hpatch_uint64_t* value) {
  g_calls.emplace_back(code, *value);
  return 0;
}

// hpatchz as the engine calls it: the folder patched in place, overwriting.
int patchInPlace(const fs::path& folder, const fs::path& diff, hpatch_TProgressCallback progress) {
  const std::string work = folder.string(), diffFile = diff.string();
  const char* argv[] = {"", "-f", work.c_str(), diffFile.c_str(), work.c_str()};
  return hpatchzCommandLine(5, argv, progress);
}

class HPatchEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    patchtest::buildFolders(dir / "old", dir / "new");
    fs::copy(dir / "old", dir / "work", fs::copy_options::recursive);
    ASSERT_EQ(patchtest::runProgram({patchtest::binaryPath("hdiffz").string(), "-c-zlib", (dir / "old").string(),
                                     (dir / "new").string(), diff.string()}),
              0);
  }

  TempDir dir;
  fs::path diff = dir / "1.Qzp";
};

TEST_F(HPatchEntryTest, DirectoryDiffAppliesInPlaceWithCoverProgress) {
  ASSERT_EQ(patchInPlace(dir / "work", diff, &recordProgress), 0);
  EXPECT_EQ(patchtest::snapshot(dir / "work"), patchtest::snapshot(dir / "new"));

  // Before each cover: (4, index) then (3, count), indexes counting up from 0.
  ASSERT_GE(g_calls.size(), 2u);
  ASSERT_EQ(g_calls.size() % 2, 0u);
  const std::uint64_t count = g_calls[1].second;
  EXPECT_EQ(g_calls.size() / 2, count);
  for (size_t i = 0; i < g_calls.size(); i += 2) {
    EXPECT_EQ(g_calls[i], std::make_pair(4, static_cast<std::uint64_t>(i / 2)));
    EXPECT_EQ(g_calls[i + 1], std::make_pair(3, count));
  }
}

TEST_F(HPatchEntryTest, CallbackIsStoredPerCallAndMayBeNull) {
  ASSERT_EQ(patchInPlace(dir / "work", diff, nullptr), 0);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(patchtest::snapshot(dir / "work"), patchtest::snapshot(dir / "new"));
}

TEST_F(HPatchEntryTest, MissingOrWrongInputsFail) {
  EXPECT_NE(patchInPlace(dir / "work", dir / "missing.Qzp", &recordProgress), 0);
  qztest::writeFile(dir / "garbage.Qzp", "not a diff at all");
  const auto before = patchtest::snapshot(dir / "work");
  EXPECT_NE(patchInPlace(dir / "work", dir / "garbage.Qzp", &recordProgress), 0);
  EXPECT_EQ(patchtest::snapshot(dir / "work"), before);
}

// A directory diff whose directory data does not load: HDiffPatch's cleanup used to call the
// listener's finish with the directory patcher it never got (a crash, also after an earlier
// successful patch had left its own patcher behind). Now it fails cleanly, every time.
TEST_F(HPatchEntryTest, DirectoryDataThatDoesNotLoadFailsWithoutACrash) {
  const fs::path plain = dir / "plain.Qzp";
  ASSERT_EQ(patchtest::runProgram({patchtest::binaryPath("hdiffz").string(), (dir / "old").string(),
                                   (dir / "new").string(), plain.string()}),
            0);
  std::string bytes = qztest::readFile(plain);
  const size_t pos = bytes.find(std::string("config.txt\0", 11));
  ASSERT_NE(pos, std::string::npos);
  bytes[pos + 10] = 'x';
  qztest::writeFile(plain, bytes);
  const auto before = patchtest::snapshot(dir / "work");
  EXPECT_EQ(patchInPlace(dir / "work", plain, &recordProgress), 109);
  EXPECT_EQ(patchtest::snapshot(dir / "work"), before);
  fs::copy(dir / "old", dir / "other", fs::copy_options::recursive);
  ASSERT_EQ(patchInPlace(dir / "other", diff, &recordProgress), 0);
  EXPECT_EQ(patchInPlace(dir / "work", plain, &recordProgress), 109);
  EXPECT_EQ(patchtest::snapshot(dir / "work"), before);
}

// A flipped byte may land where it changes nothing; what must never happen is a success with a
// wrong result, or a failure that leaves the folder changed.
TEST_F(HPatchEntryTest, CorruptedDiffsFailCleanly) {
  const std::string good = qztest::readFile(diff);
  const auto before = patchtest::snapshot(dir / "work");
  const auto expected = patchtest::snapshot(dir / "new");
  int failures = 0;
  for (std::uint32_t seed = 1; seed <= 150; ++seed) {
    std::mt19937 gen(seed);
    std::string bad = good;
    const int flips = 1 + static_cast<int>(gen() % 3);
    for (int i = 0; i < flips; ++i) bad[gen() % bad.size()] ^= static_cast<char>(1 + gen() % 255);
    if (seed % 10 == 0) bad.resize(gen() % bad.size());
    qztest::writeFile(diff, bad);
    const int rc = patchInPlace(dir / "work", diff, &recordProgress);
    const auto after = patchtest::snapshot(dir / "work");
    if (rc == 0) {
      ASSERT_EQ(after, expected) << "seed " << seed << ": success with a wrong result";
      fs::remove_all(dir / "work");
      fs::copy(dir / "old", dir / "work", fs::copy_options::recursive);
    } else {
      ++failures;
      ASSERT_EQ(after, before) << "seed " << seed << ": failure left the folder changed";
    }
  }
  EXPECT_GT(failures, 100);
}

}  // namespace
