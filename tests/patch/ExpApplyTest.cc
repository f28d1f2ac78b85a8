/*
 * Tests the apply library loaded through ExpApplyLibrary. Each test builds an old and a new
 * folder, copies old into work, then makes a patch, either with the qzpatchmaker program or as a
 * container assembled byte by byte. It applies the patch to work and compares recursive snapshots.
 * The library reports through recordingCallback, which writes into the global g_log. The log must
 * be reset before every apply, and its stop indexes make the callback answer 1, which asks the
 * library to stop.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Platform/TextCodec.h"
#include "StandIns/expapply/CommitJournal.h"
#include "StandIns/expapply/ExpApply.h"
#include "StandIns/expapply/ExpPatchFormat.h"
#include "tests/patch/PatchTestUtil.h"
#include "tools/fixtures/TempDir.h"

namespace {

namespace fs = std::filesystem;
using patchtest::ExpApplyLibrary;
using qztest::TempDir;

// What the library reported through the callback during one apply.
struct CallbackLog {
  // Wide path passed with each EXP_MSG_FILE_START, in arrival order.
  std::vector<std::wstring> fileStarts;
  // The two 32-bit values each EXP_MSG_PROGRESS points to, kept as reported.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> progress;
  // Each EXP_MSG_ERROR's two texts, joined with " - ".
  std::vector<std::wstring> errors;
  // Indexes count from 0; the default -1 never matches, so no stop is asked.
  int stopAtFileStart = -1;  // index of the file start to answer with a stop
  int stopAtProgress = -1;   // index of the progress message to answer with a stop
};
// The callback gets only a message id and a parameter, so results go to this global; every test
// resets it before an apply so counts cover that apply alone.
CallbackLog g_log;

// Returns 1 to ask for a stop, 0 otherwise; unknown message ids are ignored.
std::uintptr_t recordingCallback(std::uint32_t id, void* parm) {
  switch (id) {
    case EXP_MSG_FILE_START:
      g_log.fileStarts.emplace_back(static_cast<const wchar_t*>(parm));
      // The index is taken after the push: on the first file start the size is 1, the index is 0,
      // and with stopAtFileStart 0 the answer is 1.
      return static_cast<int>(g_log.fileStarts.size()) - 1 == g_log.stopAtFileStart ? 1 : 0;
    case EXP_MSG_PROGRESS: {
      const auto* parts = static_cast<const std::uint32_t*>(parm);
      g_log.progress.emplace_back(parts[0], parts[1]);
      return static_cast<int>(g_log.progress.size()) - 1 == g_log.stopAtProgress ? 1 : 0;
    }
    case EXP_MSG_ERROR: {
      // parm points to an array of two wide strings.
      const auto* texts = static_cast<const wchar_t* const*>(parm);
      g_log.errors.push_back(std::wstring(texts[0]) + L" - " + texts[1]);
      return 0;
    }
    default:
      return 0;
  }
}

std::wstring wide(const fs::path& p) { return platform::utf8ToWide(p.string()); }

class ExpApplyTest : public ::testing::Test {
 protected:
  // Order matters: the log is cleared, the library must be loaded before anything else runs, then
  // the fixtures are built and work starts as a copy of old.
  void SetUp() override {
    g_log = CallbackLog{};
    ASSERT_TRUE(lib.loaded()) << "expapply.so not found in " << patchtest::binaryPath("");
    patchtest::buildFolders(dir / "old", dir / "new");
    fs::copy(dir / "old", dir / "work", fs::copy_options::recursive);
  }

  // Returns the maker's exit code; it diffs old against new into patch with the named compression.
  int makePatch(const std::string& compression = "zlib") {
    return patchtest::runProgram({patchtest::binaryPath("qzpatchmaker").string(), "-c", compression,
                                  (dir / "old").string(), (dir / "new").string(), patch.string()});
  }

  // Runs the full open, buffer, apply, close sequence of ExpApplyLibrary::applyFile.
  std::int32_t applyTo(const fs::path& folder) { return lib.applyFile(patch, wide(folder), &recordingCallback); }

  TempDir dir;
  // Initialized from dir, which is declared first, so the temporary folder exists by the time this
  // path is built.
  fs::path patch = dir / "1.QZP";
  ExpApplyLibrary lib;
};

TEST_F(ExpApplyTest, RoundTripIsByteIdenticalForEveryCompression) {
  for (const char* compression : {"none", "zlib", "bz2", "lzma", "lzma2"}) {
    SCOPED_TRACE(compression);
    // The previous iteration patched work, so it is rebuilt from old each time.
    fs::remove_all(dir / "work");
    fs::copy(dir / "old", dir / "work", fs::copy_options::recursive);
    ASSERT_EQ(makePatch(compression), 0);
    g_log = CallbackLog{};
    ASSERT_EQ(applyTo(dir / "work"), EXP_OK);
    EXPECT_EQ(patchtest::snapshot(dir / "work"), patchtest::snapshot(dir / "new"));
    // One file start per entry: big.bin, config.txt, emptied.txt, new.bin (deltas and new), old.dat (delete).
    EXPECT_EQ(g_log.fileStarts.size(), 5u);
    ASSERT_FALSE(g_log.progress.empty());
    EXPECT_EQ(g_log.progress.back(), std::make_pair(32768u, 32768u));
    // The first value of successive progress pairs must never decrease.
    for (size_t i = 1; i < g_log.progress.size(); ++i)
      EXPECT_LE(g_log.progress[i - 1].first, g_log.progress[i].first) << "overall progress went back";
  }
}

TEST_F(ExpApplyTest, FileStartNamesTheFullPathAndEmptyFolderMeansCurrent) {
  ASSERT_EQ(makePatch(), 0);
  {
    // Inside this block work is the current directory, so an empty folder string must resolve to
    // it.
    qztest::ScopedCurrentDir cwd(dir / "work");
    ASSERT_EQ(lib.applyFile(patch, L"", &recordingCallback), EXP_OK);
  }
  EXPECT_EQ(patchtest::snapshot(dir / "work"), patchtest::snapshot(dir / "new"));
  g_log = CallbackLog{};
  fs::remove_all(dir / "work");
  fs::copy(dir / "old", dir / "work", fs::copy_options::recursive);
  ASSERT_EQ(applyTo(dir / "work"), EXP_OK);
  ASSERT_FALSE(g_log.fileStarts.empty());
  // The reported name is the target folder joined with the entry path, not the bare entry path.
  EXPECT_EQ(g_log.fileStarts.front(), wide(dir / "work" / "Data/big.bin"));
}

TEST_F(ExpApplyTest, StopFromCallbackLeavesFolderUnchanged) {
  ASSERT_EQ(makePatch(), 0);
  const auto before = patchtest::snapshot(dir / "work");
  struct Case {
    const char* name;
    int fileStart;
    int progress;
  };
  // Stops at the first and the fifth (last) of the five file starts, and at progress messages 0
  // and 2.
  for (const Case& c : {Case{"first file start", 0, -1}, Case{"last file start", 4, -1},
                        Case{"first progress", -1, 0}, Case{"later progress", -1, 2}}) {
    g_log = CallbackLog{};
    g_log.stopAtFileStart = c.fileStart;
    g_log.stopAtProgress = c.progress;
    EXPECT_EQ(applyTo(dir / "work"), EXP_ERROR_STOPPED) << c.name;
    // The snapshot lists every file and folder, so a leftover temporary or staging entry fails
    // this too.
    EXPECT_EQ(patchtest::snapshot(dir / "work"), before) << c.name << ": folder changed or temp files left";
  }
}

TEST_F(ExpApplyTest, FolderThatDiffersFromThePatchIsRefusedBeforeAnyWrite) {
  ASSERT_EQ(makePatch(), 0);
  struct Case {
    const char* name;
    void (*spoil)(const fs::path& work);
    std::int32_t code;
  };
  // "name=OLD" keeps the old length, so the edited case can only be caught by content, while the
  // resized case differs in size.
  const Case cases[] = {
      {"edited file", [](const fs::path& w) { qztest::writeFile(w / "config.txt", "version=1\nname=OLD\n"); },
       EXP_ERROR_FILE_MISMATCH},
      {"resized file", [](const fs::path& w) { qztest::writeFile(w / "config.txt", "v"); }, EXP_ERROR_FILE_MISMATCH},
      {"missing file", [](const fs::path& w) { fs::remove(w / "config.txt"); }, EXP_ERROR_FILE_MISSING},
      {"folder in place of a file",
       [](const fs::path& w) {
         fs::remove(w / "config.txt");
         fs::create_directory(w / "config.txt");
       },
       EXP_ERROR_FILE_MISMATCH},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir / "work");
    fs::copy(dir / "old", dir / "work", fs::copy_options::recursive);
    c.spoil(dir / "work");
    const auto before = patchtest::snapshot(dir / "work");
    g_log = CallbackLog{};
    EXPECT_EQ(applyTo(dir / "work"), c.code) << c.name;
    EXPECT_EQ(patchtest::snapshot(dir / "work"), before) << c.name;
    // No file start at all shows the refusal came from checks done before any entry was processed.
    EXPECT_TRUE(g_log.fileStarts.empty()) << c.name << ": work started before the checks ended";
    EXPECT_FALSE(g_log.errors.empty()) << c.name;
  }
}

TEST_F(ExpApplyTest, CorruptedContainersFailAndLeaveFolderUnchanged) {
  ASSERT_EQ(makePatch(), 0);
  const std::string good = qztest::readFile(patch);
  const auto before = patchtest::snapshot(dir / "work");
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    std::mt19937 gen(seed);
    std::string bad = good;
    // One to four flips, each XOR with a value from 1 to 255, so each flipped byte changes, though
    // two flips on one byte can cancel.
    const int flips = 1 + static_cast<int>(gen() % 4);
    for (int i = 0; i < flips; ++i) bad[gen() % bad.size()] ^= static_cast<char>(1 + gen() % 255);
    // Every tenth seed also truncates to a random length below the full size.
    if (seed % 10 == 0) bad.resize(gen() % bad.size());  // cut short
    // Flips that cancel out leave the good patch, which would rightly succeed.
    if (bad == good) continue;
    qztest::writeFile(patch, bad);
    const auto rc = applyTo(dir / "work");
    EXPECT_NE(rc, EXP_OK) << "seed " << seed;
    // After a wrong success work is changed, so later seeds would no longer compare with before.
    if (rc == EXP_OK) break;
    ASSERT_EQ(patchtest::snapshot(dir / "work"), before) << "seed " << seed;
  }
}

// Raw containers with a valid header and checksum, to show the structure checks themselves.
std::string le(std::uint64_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
  return out;
}
std::string rawEntry(int kind, const std::string& path, const std::string& rest) {
  // Entry layout: kind byte, a zero byte, 2-byte path length, path bytes, then the kind-specific
  // rest.
  return std::string(1, static_cast<char>(kind)) + '\0' + le(path.size(), 2) + path + rest;
}
std::string wholeFileEntry(const std::string& path, const std::string& data) {
  const auto crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  // Kind 1 holds the whole file: 8-byte size, 4-byte zlib CRC-32 of the data, then the data.
  return rawEntry(1, path, le(data.size(), 8) + le(crc, 4) + data);
}
std::string rawContainer(std::uint32_t count, const std::string& body) {
  const auto crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  // The 32-byte header is 8 magic bytes, version 1, entry count, body size, body CRC and four zero
  // bytes, followed by the body.
  return std::string(expapply::kMagic, 8) + le(1, 4) + le(count, 4) + le(body.size(), 8) + le(crc, 4) + le(0, 4) +
         body;
}

TEST_F(ExpApplyTest, UnsafeOrImpossibleContainersAreRefusedBeforeAnyWrite) {
  // Placed first in most containers, so an apply that wrote entries before checking them all would
  // leave fine.txt behind and change the snapshot.
  const std::string ok = wholeFileEntry("fine.txt", "written first if nothing checked");
  struct Case {
    const char* name;
    std::string container;
  };
  // In "path length beyond file" the length field 0x0FFF asks for 4095 path bytes with only 3
  // present; "header only" cuts at 20 bytes, inside the body-size field spanning bytes 16 to 23.
  const Case cases[] = {
      {"absolute path", rawContainer(2, ok + wholeFileEntry("/tmp/qz-escape.txt", "x"))},
      {"parent path", rawContainer(2, ok + wholeFileEntry("../escape.txt", "x"))},
      {"parent backslash", rawContainer(2, ok + wholeFileEntry("a\\..\\..\\escape.txt", "x"))},
      {"drive letter", rawContainer(2, ok + wholeFileEntry("C:\\escape.txt", "x"))},
      {"nul in path", rawContainer(2, ok + wholeFileEntry(std::string("a\0b", 3), "x"))},
      {"absurd count", rawContainer(0xFFFFFFFFu, ok)},
      {"count above entries", rawContainer(2, ok)},
      {"count below entries", rawContainer(1, ok + ok)},
      {"duplicate path", rawContainer(2, ok + ok)},
      {"data beyond file", rawContainer(2, ok + rawEntry(1, "big.bin", le(1ull << 40, 8) + le(0, 4)))},
      {"delta length beyond file",
       rawContainer(2, ok + rawEntry(2, "config.txt", le(1, 8) + le(0, 4) + le(1, 8) + le(0, 4) + le(~0ull, 8)))},
      {"path length beyond file", rawContainer(1, std::string("\x01\x00\xFF\x0F", 4) + "abc")},
      {"unknown kind", rawContainer(2, ok + rawEntry(9, "x", ""))},
      {"whole-file crc wrong", rawContainer(1, rawEntry(1, "x.txt", le(3, 8) + le(12345, 4) + "abc"))},
      {"empty", ""},
      {"header only, wrong body size", rawContainer(0, "").substr(0, 20)},
  };
  const auto before = patchtest::snapshot(dir / "work");
  for (const Case& c : cases) {
    qztest::writeFile(patch, c.container);
    g_log = CallbackLog{};
    const auto rc = applyTo(dir / "work");
    EXPECT_NE(rc, EXP_OK) << c.name;
    EXPECT_EQ(patchtest::snapshot(dir / "work"), before) << c.name;
    // Also checks that no file was written outside the folder through a parent or absolute path.
    EXPECT_FALSE(fs::exists(dir / "escape.txt")) << c.name;
    EXPECT_FALSE(fs::exists("/tmp/qz-escape.txt")) << c.name;
  }
  // The same builder makes containers the library accepts, so the refusals above are the checks'.
  qztest::writeFile(patch, rawContainer(1, ok));
  // Same builder, one valid entry: accepted and written.
  EXPECT_EQ(applyTo(dir / "work"), EXP_OK);
  EXPECT_EQ(qztest::readFile(dir / "work" / "fine.txt"), "written first if nothing checked");
}

TEST_F(ExpApplyTest, SymbolicLinkOutOfTheFolderIsNotFollowed) {
  fs::create_directory(dir / "outside");
  // work/link leads to a folder outside work.
  fs::create_directory_symlink(dir / "outside", dir / "work" / "link");
  qztest::writeFile(patch, rawContainer(1, wholeFileEntry("link/planted.txt", "x")));
  EXPECT_EQ(applyTo(dir / "work"), EXP_ERROR_FILE_MISMATCH);
  EXPECT_TRUE(fs::is_empty(dir / "outside"));
}

// A link to the commit's staging folder would make the commit rename a result into the stage,
// which goes with it: refused like a way out of the folder (recovery refuses such a journal too).
TEST_F(ExpApplyTest, SymbolicLinkIntoTheStagingFolderIsRefused) {
  // The link's relative target resolves beside it, inside work, to the staging folder's name.
  fs::create_directory_symlink(expapply::kStagingFolderName, dir / "work" / "st");
  qztest::writeFile(patch, rawContainer(1, wholeFileEntry("st/planted.txt", "x")));
  EXPECT_EQ(applyTo(dir / "work"), EXP_ERROR_FILE_MISMATCH);
  // The staging folder must not even have been created.
  EXPECT_FALSE(fs::exists(dir / "work" / expapply::kStagingFolderName));
}

TEST_F(ExpApplyTest, CallContractErrors) {
  ASSERT_EQ(makePatch(), 0);
  const std::wstring widePatch = wide(patch);
  const std::wstring missing = wide(dir / "missing.QZP");
  const wchar_t* files[2] = {widePatch.c_str(), widePatch.c_str()};
  const wchar_t* missingFiles[1] = {missing.c_str()};
  void* stream = nullptr;
  // Two files, flags 0, a missing file and a null out-pointer are each refused, and a failed open
  // leaves stream null.
  EXPECT_EQ(lib.openStream(&stream, files, 2, EXP_OPEN_READONLY, 0), EXP_ERROR_INVALID_PATCH);
  EXPECT_EQ(lib.openStream(&stream, files, 1, 0, 0), EXP_ERROR_INVALID_PATCH);
  EXPECT_EQ(lib.openStream(&stream, missingFiles, 1, EXP_OPEN_READONLY, 0), EXP_ERROR_OPEN_PATCH);
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(lib.openStream(nullptr, files, 1, EXP_OPEN_READONLY, 0), EXP_ERROR_INVALID_PATCH);

  ASSERT_EQ(lib.openStream(&stream, files, 1, EXP_OPEN_READONLY, 0), EXP_OK);
  void* channel = lib.open();
  ASSERT_NE(channel, nullptr);
  int notAHandle = 0;
  // An address the library did not hand out is refused, both as a channel and as a stream.
  EXPECT_EQ(lib.setBuffering(&notAHandle, 1 << 20, 1), EXP_ERROR_INVALID_PATCH);
  EXPECT_EQ(lib.apply(channel, &notAHandle, L".", nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr),
            EXP_ERROR_INVALID_PATCH);
  // A target folder that does not exist gives EXP_ERROR_FOLDER without using up the stream; the
  // next apply on it succeeds.
  EXPECT_EQ(lib.apply(channel, stream, wide(dir / "nowhere").c_str(), nullptr, nullptr, nullptr, 0, 0, nullptr,
                      nullptr),
            EXP_ERROR_FOLDER);
  // A null callback is allowed: the apply simply reports nothing.
  EXPECT_EQ(lib.apply(channel, stream, wide(dir / "work").c_str(), nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr),
            EXP_OK);
  EXPECT_EQ(lib.closeStream(stream), EXP_OK);
  // A second close of the same handle is refused, so closed handles are no longer accepted.
  EXPECT_EQ(lib.closeStream(stream), EXP_ERROR_INVALID_PATCH);
  EXPECT_EQ(lib.close(channel), EXP_OK);
  EXPECT_EQ(lib.close(channel), EXP_ERROR_INVALID_PATCH);
  EXPECT_EQ(patchtest::snapshot(dir / "work"), patchtest::snapshot(dir / "new"));
}

TEST_F(ExpApplyTest, ReplacedFileKeepsItsPermissions) {
  // Set before the apply; the patched config.txt must carry the same mode afterwards.
  fs::permissions(dir / "work" / "config.txt", fs::perms::owner_all | fs::perms::group_read);
  ASSERT_EQ(makePatch(), 0);
  ASSERT_EQ(applyTo(dir / "work"), EXP_OK);
  EXPECT_EQ(fs::status(dir / "work" / "config.txt").permissions(), fs::perms::owner_all | fs::perms::group_read);
}

}  // namespace
