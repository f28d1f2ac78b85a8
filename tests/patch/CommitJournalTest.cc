// The all-or-nothing commit: the journal's text, and recovery from every point a commit can be
// interrupted at (the folder must end wholly old or wholly new).
#include "StandIns/expapply/CommitJournal.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/patch/PatchTestUtil.h"
#include "tools/fixtures/RunProgram.h"
#include "tools/fixtures/TempDir.h"

namespace {

namespace fs = std::filesystem;
using expapply::CommitJournal;
using expapply::RecoveryResult;
using qztest::readFile;
using qztest::writeFile;

CommitJournal sampleJournal() {
  CommitJournal j;
  j.newFolders = {"new"};
  j.ops = {{CommitJournal::OpKind::Write, "a.txt", true},
           {CommitJournal::OpKind::Write, "dir/b.txt", true},
           {CommitJournal::OpKind::Delete, "c.txt", true},
           {CommitJournal::OpKind::Write, "new/d.txt", false}};
  return j;
}

TEST(CommitJournalText, RoundTripAndDamagedTexts) {
  CommitJournal j = sampleJournal();
  j.oldFolders = {"gone dir"};
  j.scratch = {".001.tmp"};
  const std::string text = j.serialize();
  const auto back = CommitJournal::parse(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->serialize(), text);
  EXPECT_EQ(back->ops.size(), 4u);
  EXPECT_EQ(back->ops[3].path, "new/d.txt");
  EXPECT_FALSE(back->ops[3].hasPrevious);

  auto withBody = [&](const std::string& line) {
    CommitJournal bad;
    std::string t = bad.serialize();
    // A valid checksum over a body the writer would never produce.
    t = "QZCOMMIT 1 F\n" + line + "\n";
    char end[32];
    std::snprintf(end, sizeof end, "end %08x\n", 0u);
    return t + end;
  };
  struct Case {
    const char* name;
    std::string text;
  };
  std::string flipped = text;
  flipped[flipped.find("a.txt")] = 'b';
  const Case cases[] = {
      {"cut short", text.substr(0, text.size() - 5)},
      {"body changed", flipped},
      {"unknown direction", "QZCOMMIT 1 X" + text.substr(12)},
      {"parent path", withBody("write 1 ../outside.txt")},
      {"absolute path", withBody("delete 1 /etc/passwd")},
      {"staging folder", withBody("write 0 .qzcommit/journal")},
      {"unknown step", withBody("rename 1 a.txt")},
      {"empty", ""},
  };
  for (const Case& c : cases) EXPECT_FALSE(CommitJournal::parse(c.text)) << c.name;
}

// A folder with a commit from version 1 to version 2 prepared in its stage, as the apply library
// leaves it just before writing the journal.
class CommitRecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir / "a.txt", "A1");
    writeFile(dir / "dir/b.txt", "B1");
    writeFile(dir / "c.txt", "C1");
    writeFile(dir / "keep.txt", "K");
    oldState = patchtest::snapshot(dir.path());
    expected = oldState;
    expected["a.txt"] = "A2";
    expected["dir/b.txt"] = "B2";
    expected.erase("c.txt");
    expected["new"] = "<dir>";
    expected["new/d.txt"] = "D2";
  }

  // Builds the stage; returns the journal it was built for.
  CommitJournal prepare(expapply::CommitStage& stage) {
    EXPECT_FALSE(stage.create());
    writeFile(stage.resultPath(0), "A2");
    writeFile(stage.resultPath(1), "B2");
    writeFile(stage.resultPath(3), "D2");
    EXPECT_FALSE(stage.keepPrevious(0, dir / "a.txt"));
    EXPECT_FALSE(stage.keepPrevious(1, dir / "dir/b.txt"));
    EXPECT_FALSE(stage.keepPrevious(2, dir / "c.txt"));
    return sampleJournal();
  }

  // Carries out the first `steps` steps of the journal by hand, as a commit killed after them.
  void doSteps(const expapply::CommitStage& stage, const CommitJournal& j, size_t steps) {
    fs::create_directory(dir / "new");
    for (size_t k = 0; k < steps; ++k) {
      const fs::path target = dir / j.ops[k].path;
      if (j.ops[k].kind == CommitJournal::OpKind::Delete) {
        fs::remove(target);
      } else {
        fs::rename(stage.resultPath(k), target);
      }
    }
  }

  void writeJournal(const CommitJournal& j) { writeFile(dir / ".qzcommit/journal", j.serialize()); }

  qztest::TempDir dir;
  std::map<std::string, std::string> oldState, expected;
};

TEST_F(CommitRecoveryTest, EveryInterruptionPointEndsOldOrNew) {
  struct Case {
    const char* name;
    bool journal;
    CommitJournal::Direction direction;
    size_t stepsDone;
    RecoveryResult::Outcome outcome;
    bool endsNew;
  };
  using D = CommitJournal::Direction;
  using O = RecoveryResult::Outcome;
  const Case cases[] = {
      {"results built, no journal yet", false, D::Forward, 0, O::Discarded, false},
      {"journal written, nothing renamed", true, D::Forward, 0, O::RolledForward, true},
      {"killed after the first rename", true, D::Forward, 1, O::RolledForward, true},
      {"killed after the delete", true, D::Forward, 3, O::RolledForward, true},
      {"killed after every step", true, D::Forward, 4, O::RolledForward, true},
      {"killed while going back", true, D::Back, 2, O::RolledBack, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir.path());
    fs::create_directories(dir.path());
    SetUp();
    {
      expapply::CommitStage stage(dir.path());
      CommitJournal j = prepare(stage);
      j.direction = c.direction;
      if (c.journal) writeJournal(j);
      doSteps(stage, j, c.stepsDone);
      // The process dies here, leaving the stage as it is (the stage object would tidy up).
      fs::rename(dir / ".qzcommit", dir / "kept");
    }
    fs::rename(dir / "kept", dir / ".qzcommit");
    const RecoveryResult r = expapply::recoverCommit(dir.path());
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_FALSE(fs::exists(dir / ".qzcommit"));
    auto now = patchtest::snapshot(dir.path());
    if (!c.endsNew) now.erase("new");  // an empty folder made before the kill may stay
    auto want = c.endsNew ? expected : oldState;
    EXPECT_EQ(now, want);
    // Recovering twice changes nothing.
    EXPECT_EQ(expapply::recoverCommit(dir.path()).outcome, RecoveryResult::Outcome::Nothing);
  }
}

TEST_F(CommitRecoveryTest, LostResultIsUndoneNotHalfDone) {
  expapply::CommitStage stage(dir.path());
  CommitJournal j = prepare(stage);
  writeJournal(j);
  doSteps(stage, j, 1);
  // The second result vanished before its rename (a power loss before it reached the disk): the
  // commit cannot go on, so everything goes back.
  fs::remove(stage.resultPath(1));
  const RecoveryResult r = expapply::recoverCommit(dir.path());
  EXPECT_EQ(r.outcome, RecoveryResult::Outcome::RolledBack);
  auto now = patchtest::snapshot(dir.path());
  now.erase("new");
  EXPECT_EQ(now, oldState);
}

TEST_F(CommitRecoveryTest, CommitDoesEverythingOrNothing) {
  {
    expapply::CommitStage stage(dir.path());
    bool rolledBack = true;
    EXPECT_FALSE(stage.commit(prepare(stage), &rolledBack));
    EXPECT_FALSE(rolledBack);
  }
  EXPECT_EQ(patchtest::snapshot(dir.path()), expected);

  // A rename refused midway (the folder of the second file is immutable) puts everything back.
  fs::remove_all(dir.path());
  fs::create_directories(dir.path());
  SetUp();
  if (qztest::runProgram({"/usr/bin/chattr", "+i", (dir / "dir").string()}) != 0) GTEST_SKIP() << "chattr +i not available";
  expapply::CommitError e;
  bool rolledBack = false;
  {
    expapply::CommitStage stage(dir.path());
    e = stage.commit(prepare(stage), &rolledBack);
  }
  qztest::runProgram({"/usr/bin/chattr", "-i", (dir / "dir").string()});
  EXPECT_TRUE(e);
  EXPECT_TRUE(rolledBack);
  EXPECT_EQ(e.file, dir / "dir/b.txt");
  auto now = patchtest::snapshot(dir.path());
  now.erase("new");
  EXPECT_EQ(now, oldState);
}

// Every entry below root as it is (links as links, never followed): a file's bytes, a link's
// target, "<dir>" for a folder, "<other>" for anything else.
std::map<std::string, std::string> entries(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().lexically_relative(root).generic_string();
    const fs::file_status st = entry.symlink_status();
    if (fs::is_symlink(st)) out[name] = "-> " + fs::read_symlink(entry.path()).string();
    else if (fs::is_directory(st)) out[name] = "<dir>";
    else if (fs::is_regular_file(st)) out[name] = readFile(entry.path());
    else out[name] = "<other>";
  }
  return out;
}

// Recovery accepts every journal the apply can write, and carries it out: a way to a file through
// a link to a folder inside the folder, and a kept file that is a link (the apply deletes or
// replaces a link as the link itself). A whole journal the apply could not have written is refused:
// nothing is moved and the stage stays (the caller arranges a repair). Each case is a commit killed
// after its first rename.
TEST(CommitRecoveryAcceptance, WhatTheApplyWritesIsCarriedOutAndNothingElseMoves) {
  enum class Plant { None, WayOutside, WayIntoStage, KeptFifo, NameOutsideTheFolder, CutShort, JournalIsALink };
  using O = RecoveryResult::Outcome;
  const struct {
    const char* name;
    Plant plant;
    O outcome;
  } cases[] = {
      {"way through a link inside, kept link", Plant::None, O::RolledForward},
      {"way through a link outside", Plant::WayOutside, O::Refused},
      {"way through a link into the stage", Plant::WayIntoStage, O::Refused},
      {"kept file is a FIFO", Plant::KeptFifo, O::Refused},
      {"whole journal naming ../x", Plant::NameOutsideTheFolder, O::Refused},
      {"journal cut short", Plant::CutShort, O::Discarded},
      {"journal is a link", Plant::JournalIsALink, O::Refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qztest::TempDir box;
    const fs::path folder = box / "game", outside = box / "outside";
    writeFile(folder / "a.txt", "A1");
    writeFile(folder / "real/b.txt", "B1");
    writeFile(outside / "b.txt", "outside");
    fs::create_symlink("real", folder / "via");                // a folder link inside the folder
    fs::create_symlink("real/b.txt", folder / "old.lnk");      // a file link the patch deletes
    fs::create_symlink(outside, folder / "out");
    fs::create_symlink(expapply::kStagingFolderName, folder / "st");
    const std::string way = c.plant == Plant::WayOutside ? "out" : c.plant == Plant::WayIntoStage ? "st" : "via";

    CommitJournal j;
    j.ops = {{CommitJournal::OpKind::Write, "a.txt", true},
             {CommitJournal::OpKind::Write, way + "/b.txt", true},
             {CommitJournal::OpKind::Delete, "old.lnk", true}};
    {
      expapply::CommitStage stage(folder);
      ASSERT_FALSE(stage.create());
      writeFile(stage.resultPath(0), "A2");
      writeFile(stage.resultPath(1), "B2");
      ASSERT_FALSE(stage.keepPrevious(0, folder / "a.txt"));
      ASSERT_FALSE(stage.keepPrevious(1, folder / "real/b.txt"));
      ASSERT_FALSE(stage.keepPrevious(2, folder / "old.lnk"));  // the link itself
      if (c.plant == Plant::KeptFifo) {
        fs::remove(stage.backupPath(2));
        ASSERT_EQ(::mkfifo(stage.backupPath(2).c_str(), 0600), 0);
      }
      std::string text = j.serialize();
      if (c.plant == Plant::NameOutsideTheFolder) {
        CommitJournal bad = j;
        bad.ops[1].path = "../outside/b.txt";
        text = bad.serialize();
      }
      if (c.plant == Plant::CutShort) text.resize(text.size() / 2);
      if (c.plant == Plant::JournalIsALink) {
        writeFile(box / "journal", text);
        fs::create_symlink(box / "journal", folder / expapply::kStagingFolderName / expapply::kJournalFileName);
      } else {
        writeFile(folder / expapply::kStagingFolderName / expapply::kJournalFileName, text);
      }
      fs::rename(stage.resultPath(0), folder / "a.txt");  // the first rename, then the kill
      fs::rename(folder / expapply::kStagingFolderName, box / "kept");
    }
    fs::rename(box / "kept", folder / expapply::kStagingFolderName);
    const auto before = entries(folder);

    const RecoveryResult r = expapply::recoverCommit(folder);
    EXPECT_EQ(r.outcome, c.outcome) << r.error.what << " " << r.error.file;
    EXPECT_EQ(readFile(outside / "b.txt"), "outside");
    switch (c.outcome) {
      case O::RolledForward:
        EXPECT_EQ(readFile(folder / "a.txt"), "A2");
        EXPECT_EQ(readFile(folder / "real/b.txt"), "B2");
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "old.lnk")));
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder / "via")));
        EXPECT_FALSE(fs::exists(folder / expapply::kStagingFolderName));
        break;
      case O::Refused:
        EXPECT_EQ(entries(folder), before) << "nothing was moved and the stage stays";
        EXPECT_FALSE(expapply::discardStage(folder));
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder / expapply::kStagingFolderName)));
        if (c.plant == Plant::JournalIsALink) {
          EXPECT_TRUE(fs::exists(box / "journal")) << "the link goes, not its file";
        }
        break;
      default:
        EXPECT_FALSE(fs::exists(folder / expapply::kStagingFolderName));
        EXPECT_EQ(readFile(folder / "real/b.txt"), "B1");
        break;
    }
  }
}

}  // namespace
