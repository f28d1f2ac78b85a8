#include "StandIns/expapply/CommitJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <set>
#include <system_error>

#include "Platform/CheckedPath.h"
#include "Platform/FileFlush.h"
#include "Platform/NoFollowFile.h"

namespace expapply {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHeader = "QZCOMMIT 1 ";
// The direction letter follows the header; it is the only byte ever rewritten in place.
constexpr size_t kDirectionOffset = kHeader.size();
constexpr size_t kMaxJournalBytes = 64u << 20;

std::uint32_t crcOf(std::string_view text) {
  std::uint32_t crc = 0;
  while (!text.empty()) {
    const auto chunk = static_cast<uInt>(std::min<size_t>(text.size(), 1u << 30));
    crc = static_cast<std::uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(text.data()), chunk));
    text.remove_prefix(chunk);
  }
  return crc;
}

CommitError errorOf(int error, std::string what, fs::path file) {
  return CommitError{error ? error : EIO, std::move(what), std::move(file)};
}

fs::path under(const fs::path& folder, const std::string& relative) {
  return platform::CheckedRelativePath::parse(relative)->under(folder);
}

fs::path stageOf(const fs::path& folder) { return folder / kStagingFolderName; }
fs::path resultIn(const fs::path& stage, size_t op) { return stage / ("n" + std::to_string(op)); }
fs::path backupIn(const fs::path& stage, size_t op) { return stage / ("o" + std::to_string(op)); }

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Carries the journal out. Every step can be repeated: a rename whose result is gone was done
// before an interruption, unless the target still is the file that was there before.
CommitError runForward(const fs::path& folder, const CommitJournal& journal, size_t& steps) {
  const fs::path stage = stageOf(folder);
  for (const std::string& name : journal.newFolders) {
    const fs::path dir = under(folder, name);
    if (const int rc = platform::makeFolder(dir.string()); rc != 0 && rc != EEXIST)
      return errorOf(rc, "cannot create folder", dir);
  }
  for (size_t k = 0; k < journal.ops.size(); ++k) {
    const CommitJournal::Op& op = journal.ops[k];
    const fs::path target = under(folder, op.path);
    if (op.kind == CommitJournal::OpKind::Delete) {
      if (const int rc = platform::removeFileEntry(target.string()); rc != 0 && rc != ENOENT)
        return errorOf(rc, "cannot delete", target);
      ++steps;
      continue;
    }
    const fs::path result = resultIn(stage, k);
    struct stat st {};
    if (::lstat(result.c_str(), &st) == 0) {
      if (const int rc = platform::renameEntry(result.string(), target.string()); rc != 0)
        return errorOf(rc, "cannot replace", target);
      ++steps;
      continue;
    }
    struct stat now {}, before {};
    const bool targetThere = ::lstat(target.c_str(), &now) == 0;
    const bool stillPrevious =
        op.hasPrevious && targetThere && ::lstat(backupIn(stage, k).c_str(), &before) == 0 && sameFile(now, before);
    if (!targetThere || stillPrevious) return errorOf(ENOENT, "the new file was lost", target);
  }
  return {};
}

// Undoes the journal: every result and new file removed, every kept file put back. Goes on past a
// failure so that as much as possible is undone; returns the first failure.
CommitError runBack(const fs::path& folder, const CommitJournal& journal, size_t& steps) {
  const fs::path stage = stageOf(folder);
  CommitError first;
  auto note = [&first](CommitError e) {
    if (e && !first) first = std::move(e);
  };
  for (size_t k = journal.ops.size(); k-- > 0;) {
    const CommitJournal::Op& op = journal.ops[k];
    if (op.kind != CommitJournal::OpKind::Write) continue;
    const fs::path result = resultIn(stage, k);
    struct stat st {};
    if (::lstat(result.c_str(), &st) == 0) continue;  // never renamed: goes with the stage
    if (!op.hasPrevious) {
      const fs::path target = under(folder, op.path);
      if (::lstat(target.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        if (const int rc = platform::removeFileEntry(target.string()); rc != 0 && rc != ENOENT)
          note(errorOf(rc, "cannot remove", target));
        ++steps;
      }
    }
  }
  for (auto it = journal.newFolders.rbegin(); it != journal.newFolders.rend(); ++it) {
    ::rmdir(under(folder, *it).c_str());  // only when empty; a folder that stays is harmless
  }
  for (const std::string& name : journal.oldFolders) {
    const fs::path dir = under(folder, name);
    if (const int rc = platform::makeFolder(dir.string()); rc != 0 && rc != EEXIST)
      note(errorOf(rc, "cannot create folder", dir));
  }
  for (size_t k = journal.ops.size(); k-- > 0;) {
    const CommitJournal::Op& op = journal.ops[k];
    if (!op.hasPrevious) continue;
    const fs::path backup = backupIn(stage, k);
    struct stat st {};
    if (::lstat(backup.c_str(), &st) != 0) continue;  // never kept: the file was not touched
    const fs::path target = under(folder, op.path);
    if (const int rc = platform::renameEntry(backup.string(), target.string()); rc != 0) {
      note(errorOf(rc, "cannot put back", target));
      continue;
    }
    ++steps;
  }
  for (const std::string& name : journal.scratch) {
    std::error_code ec;
    fs::remove_all(under(folder, name), ec);
    if (ec) note(errorOf(ec.value(), "cannot remove", under(folder, name)));
  }
  return first;
}

CommitError removeStage(const fs::path& folder) {
  // The journal goes first, and for good: a stage without a journal is only temporary files, so an
  // interruption from here on can no longer undo part of what is done (a journal that outlived
  // some of the kept files would put back only the others).
  const fs::path stage = stageOf(folder);
  const fs::path journal = stage / kJournalFileName;
  if (::unlink(journal.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
    return errorOf(errno, "cannot remove the journal", journal);
  if (const int rc = platform::flushFolder(stage); rc != 0 && rc != ENOENT && rc != ENOTDIR)
    return errorOf(rc, "cannot flush the folder", stage);
  // The kept files several at a time: removing a file may wait for the disk to free its blocks.
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(stage, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->symlink_status(ec).type() != fs::file_type::directory) files.push_back(it->path());
  }
  fs::path failed;
  if (const int rc = platform::removeFiles(files, &failed); rc != 0) return errorOf(rc, "cannot remove", failed);
  ec.clear();
  fs::remove_all(stage, ec);
  if (ec) return errorOf(ec.value(), "cannot remove the staging folder", stage);
  if (const int rc = platform::flushFolder(folder); rc != 0) return errorOf(rc, "cannot flush the folder", folder);
  return {};
}

// Flushes every folder whose entries the journal changed, then removes the stage: from then on no
// interruption can bring the journal back.
CommitError flushAndRemove(const fs::path& folder, const CommitJournal& journal) {
  std::set<fs::path> folders{folder};
  auto addParent = [&](const std::string& name) { folders.insert(under(folder, name).parent_path()); };
  for (const auto& op : journal.ops) addParent(op.path);
  for (const auto& name : journal.newFolders) addParent(name);
  for (const auto& name : journal.oldFolders) addParent(name);
  for (const auto& name : journal.scratch) addParent(name);
  for (const fs::path& dir : folders) {
    const int rc = platform::flushFolder(dir);
    // A folder the commit removed is gone, and so are its entries.
    if (rc != 0 && rc != ENOENT) return errorOf(rc, "cannot flush the folder", dir);
  }
  return removeStage(folder);
}

CommitError setDirection(const fs::path& folder, CommitJournal::Direction direction) {
  const fs::path path = stageOf(folder) / kJournalFileName;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errorOf(errno, "cannot open the journal", path);
  const char letter = static_cast<char>(direction);
  const bool ok = ::pwrite(fd, &letter, 1, kDirectionOffset) == 1 && ::fdatasync(fd) == 0;
  const int error = errno;
  ::close(fd);
  return ok ? CommitError{} : errorOf(error, "cannot write the journal", path);
}

// Whether a piece of the way to `name` below folder (its last piece aside) is anything but a
// folder: a link there would lead the step outside the folder.
bool leadsThroughLink(const fs::path& folder, const std::string& name) {
  const fs::path relative(name);
  fs::path at = folder;
  for (auto it = relative.begin(), last = std::prev(relative.end()); it != relative.end() && it != last; ++it) {
    at /= *it;
    struct stat st {};
    if (::lstat(at.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return true;
  }
  return false;
}

// Whether what the stage holds at `path` is there and not a file of its own.
bool notAFile(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

// A journal read back from the folder is outside data like a patch: before anything is moved,
// every name it holds is checked as the apply checks a patch's names (the reader already refused
// absolute names, "..", and names inside the stage). The first name that leads through a link, or
// whose result or kept file in the stage is not a file of its own, is answered.
std::optional<std::string> refusedName(const fs::path& folder, const CommitJournal& journal) {
  const fs::path stage = stageOf(folder);
  for (const auto* names : {&journal.newFolders, &journal.oldFolders, &journal.scratch}) {
    for (const std::string& name : *names)
      if (leadsThroughLink(folder, name)) return name;
  }
  for (size_t k = 0; k < journal.ops.size(); ++k) {
    const CommitJournal::Op& op = journal.ops[k];
    if (leadsThroughLink(folder, op.path) || notAFile(backupIn(stage, k))) return op.path;
    if (op.kind == CommitJournal::OpKind::Write && notAFile(resultIn(stage, k))) return op.path;
  }
  return std::nullopt;
}

std::optional<CommitJournal> readJournal(const fs::path& folder) {
  const fs::path path = stageOf(folder) / kJournalFileName;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() <= kMaxJournalBytes) {
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (n < 0 || text.size() > kMaxJournalBytes) return std::nullopt;
  return CommitJournal::parse(text);
}

}  // namespace

bool isReservedPath(std::string_view checkedPath) {
  const std::string_view stage = kStagingFolderName;
  return checkedPath.substr(0, stage.size()) == stage &&
         (checkedPath.size() == stage.size() || checkedPath[stage.size()] == '/');
}

std::string CommitJournal::serialize() const {
  std::string body;
  for (const auto& name : newFolders) body += "newdir " + name + "\n";
  for (const auto& name : oldFolders) body += "olddir " + name + "\n";
  for (const auto& op : ops) {
    body += op.kind == OpKind::Write ? "write " : "delete ";
    body += op.hasPrevious ? "1 " : "0 ";
    body += op.path + "\n";
  }
  for (const auto& name : scratch) body += "scratch " + name + "\n";
  char end[32];
  std::snprintf(end, sizeof end, "end %08x\n", crcOf(body));
  return std::string(kHeader) + static_cast<char>(direction) + "\n" + body + end;
}

std::optional<CommitJournal> CommitJournal::parse(std::string_view text) {
  if (text.size() < kDirectionOffset + 2 || text.substr(0, kHeader.size()) != kHeader ||
      text[kDirectionOffset + 1] != '\n')
    return std::nullopt;
  CommitJournal journal;
  const char letter = text[kDirectionOffset];
  if (letter != 'F' && letter != 'B') return std::nullopt;
  journal.direction = static_cast<Direction>(letter);
  const size_t bodyStart = kDirectionOffset + 2;
  const size_t endLine = text.rfind("end ");
  if (endLine == std::string_view::npos || endLine < bodyStart || text[endLine - 1] != '\n' ||
      text.size() != endLine + 13 || text.back() != '\n')
    return std::nullopt;
  const std::string_view body = text.substr(bodyStart, endLine - bodyStart);
  char expected[16];
  std::snprintf(expected, sizeof expected, "%08x", crcOf(body));
  if (text.substr(endLine + 4, 8) != expected) return std::nullopt;

  auto checked = [](std::string_view raw) -> std::optional<std::string> {
    const auto path = platform::CheckedRelativePath::parse(raw);
    if (!path || isReservedPath(path->str())) return std::nullopt;
    return path->str();
  };
  for (size_t pos = 0; pos < body.size();) {
    const size_t eol = body.find('\n', pos);
    if (eol == std::string_view::npos) return std::nullopt;
    const std::string_view line = body.substr(pos, eol - pos);
    pos = eol + 1;
    const size_t space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view word = line.substr(0, space);
    std::string_view rest = line.substr(space + 1);
    if (word == "write" || word == "delete") {
      if (rest.size() < 3 || (rest[0] != '0' && rest[0] != '1') || rest[1] != ' ') return std::nullopt;
      Op op;
      op.kind = word == "write" ? OpKind::Write : OpKind::Delete;
      op.hasPrevious = rest[0] == '1';
      const auto path = checked(rest.substr(2));
      if (!path) return std::nullopt;
      op.path = *path;
      journal.ops.push_back(std::move(op));
      continue;
    }
    const auto path = checked(rest);
    if (!path) return std::nullopt;
    if (word == "newdir") {
      journal.newFolders.push_back(*path);
    } else if (word == "olddir") {
      journal.oldFolders.push_back(*path);
    } else if (word == "scratch") {
      journal.scratch.push_back(*path);
    } else {
      return std::nullopt;
    }
  }
  return journal;
}

CommitStage::CommitStage(fs::path folder) : _folder(std::move(folder)), _stage(stageOf(_folder)) {}

CommitStage::~CommitStage() {
  if (_created && !_journal) discard();
}

CommitError CommitStage::create() {
  if (::mkdir(_stage.c_str(), 0700) != 0) return errorOf(errno, "cannot create the staging folder", _stage);
  _created = true;
  return {};
}

fs::path CommitStage::resultPath(size_t op) const { return resultIn(_stage, op); }
fs::path CommitStage::backupPath(size_t op) const { return backupIn(_stage, op); }

CommitError CommitStage::keepPrevious(size_t op, const fs::path& target) {
  if (::link(target.c_str(), backupPath(op).c_str()) != 0) return errorOf(errno, "cannot replace", target);
  return {};
}

CommitError CommitStage::writeJournal(const CommitJournal& journal) {
  const fs::path path = _stage / kJournalFileName;
  const std::string text = journal.serialize();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errorOf(errno, "cannot write the journal", path);
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const bool ok = done == text.size() && ::fsync(fd) == 0;
  const int error = errno;
  ::close(fd);
  if (!ok) {
    ::unlink(path.c_str());
    return errorOf(error, "cannot write the journal", path);
  }
  // The journal, the results and the kept files are all listed in the stage, and the stage in the
  // folder: both lists must be on the disk before anything in the folder changes.
  for (const fs::path& dir : {_stage, _folder}) {
    if (const int rc = platform::flushFolder(dir); rc != 0) {
      ::unlink(path.c_str());
      return errorOf(rc, "cannot flush the folder", dir);
    }
  }
  _journal = journal;
  return {};
}

CommitError CommitStage::commit(CommitJournal journal, bool* rolledBack) {
  if (rolledBack) *rolledBack = false;
  std::vector<fs::path> results;
  for (size_t k = 0; k < journal.ops.size(); ++k) {
    if (journal.ops[k].kind == CommitJournal::OpKind::Write) results.push_back(resultPath(k));
  }
  fs::path failed;
  if (const int rc = platform::flushFiles(results, &failed); rc != 0)
    return errorOf(rc, "cannot flush the result to disk", failed);
  journal.direction = CommitJournal::Direction::Forward;
  if (CommitError e = writeJournal(journal)) return e;
  size_t steps = 0;
  CommitError forward = runForward(_folder, journal, steps);
  if (!forward) return finishStage(journal);
  // Back to the previous files: the journal says so first, so that an interruption goes on backwards.
  if (setDirection(_folder, CommitJournal::Direction::Back)) return forward;
  steps = 0;
  if (runBack(_folder, journal, steps)) return forward;
  if (!flushAndRemove(_folder, journal) && rolledBack) *rolledBack = true;
  _journal.reset();
  _created = false;
  return forward;
}

CommitError CommitStage::protect(CommitJournal journal) {
  journal.direction = CommitJournal::Direction::Back;
  return writeJournal(journal);
}

CommitError CommitStage::finish(const std::vector<fs::path>& written) {
  if (!_journal) return errorOf(EINVAL, "no journal", _stage);
  fs::path failed;
  if (const int rc = platform::flushFiles(written, &failed); rc != 0)
    return errorOf(rc, "cannot flush the result to disk", failed);
  return finishStage(*_journal);
}

CommitError CommitStage::rollBack() {
  if (!_journal) return errorOf(EINVAL, "no journal", _stage);
  size_t steps = 0;
  if (CommitError e = runBack(_folder, *_journal, steps)) return e;
  return finishStage(*_journal);
}

CommitError CommitStage::finishStage(const CommitJournal& journal) {
  CommitError e = flushAndRemove(_folder, journal);
  if (!e) {
    _journal.reset();
    _created = false;
  }
  return e;
}

void CommitStage::discard() {
  std::error_code ec;
  fs::remove_all(_stage, ec);
  _created = false;
}

namespace {

// Ends a recovery that moves nothing: the stage is removed (its links as links) and `result` is
// answered, or a failure that names the stage when it cannot be removed.
RecoveryResult removeStageUnused(const fs::path& stage, RecoveryResult result) {
  std::error_code ec;
  fs::remove_all(stage, ec);
  if (ec) {
    result.outcome = RecoveryResult::Outcome::Failed;
    result.error = errorOf(ec.value(), "cannot remove the staging folder", stage);
  }
  return result;
}

}  // namespace

RecoveryResult recoverCommit(const fs::path& folder) {
  RecoveryResult result;
  const fs::path stage = stageOf(folder);
  struct stat st {};
  if (::lstat(stage.c_str(), &st) != 0) return result;
  const std::optional<CommitJournal> journal = S_ISDIR(st.st_mode) ? readJournal(folder) : std::nullopt;
  if (!journal) {
    // An apply stopped before its commit (or a journal cut short before its renames began): only
    // temporary files to remove.
    result.outcome = RecoveryResult::Outcome::Discarded;
    return removeStageUnused(stage, result);
  }
  if (const std::optional<std::string> refused = refusedName(folder, *journal)) {
    // Not a journal this engine wrote (its names passed these checks when it was written): nothing
    // it names is moved; the stage goes.
    result.outcome = RecoveryResult::Outcome::Refused;
    result.error = errorOf(ELOOP, "refused journal name", *refused);
    return removeStageUnused(stage, result);
  }
  if (journal->direction == CommitJournal::Direction::Forward) {
    CommitError e = runForward(folder, *journal, result.steps);
    if (!e) {
      result.outcome = RecoveryResult::Outcome::RolledForward;
      if ((e = flushAndRemove(folder, *journal))) {
        result.outcome = RecoveryResult::Outcome::Failed;
        result.error = e;
      }
      return result;
    }
    if (CommitError flip = setDirection(folder, CommitJournal::Direction::Back)) {
      result.outcome = RecoveryResult::Outcome::Failed;
      result.error = flip;
      return result;
    }
  }
  result.steps = 0;
  result.outcome = RecoveryResult::Outcome::RolledBack;
  CommitError e = runBack(folder, *journal, result.steps);
  if (!e) e = flushAndRemove(folder, *journal);
  if (e) {
    result.outcome = RecoveryResult::Outcome::Failed;
    result.error = e;
  }
  return result;
}

}  // namespace expapply
