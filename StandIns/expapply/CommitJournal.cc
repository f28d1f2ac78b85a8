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
#include <unordered_set>

#include "Platform/CheckedPath.h"
#include "Platform/FileFlush.h"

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
    if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return errorOf(errno, "cannot create folder", dir);
  }
  for (size_t k = 0; k < journal.ops.size(); ++k) {
    const CommitJournal::Op& op = journal.ops[k];
    const fs::path target = under(folder, op.path);
    if (op.kind == CommitJournal::OpKind::Delete) {
      if (::unlink(target.c_str()) != 0 && errno != ENOENT) return errorOf(errno, "cannot delete", target);
      ++steps;
      continue;
    }
    const fs::path result = resultIn(stage, k);
    struct stat st {};
    if (::lstat(result.c_str(), &st) == 0) {
      if (::rename(result.c_str(), target.c_str()) != 0) return errorOf(errno, "cannot replace", target);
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
        if (::unlink(target.c_str()) != 0 && errno != ENOENT) note(errorOf(errno, "cannot remove", target));
        ++steps;
      }
    }
  }
  for (auto it = journal.newFolders.rbegin(); it != journal.newFolders.rend(); ++it) {
    ::rmdir(under(folder, *it).c_str());  // only when empty; a folder that stays is harmless
  }
  for (const std::string& name : journal.oldFolders) {
    const fs::path dir = under(folder, name);
    if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) note(errorOf(errno, "cannot create folder", dir));
  }
  for (size_t k = journal.ops.size(); k-- > 0;) {
    const CommitJournal::Op& op = journal.ops[k];
    if (!op.hasPrevious) continue;
    const fs::path backup = backupIn(stage, k);
    struct stat st {};
    if (::lstat(backup.c_str(), &st) != 0) continue;  // never kept: the file was not touched
    const fs::path target = under(folder, op.path);
    if (::rename(backup.c_str(), target.c_str()) != 0) {
      note(errorOf(errno, "cannot put back", target));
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
  return discardStage(folder);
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

// Whether the folders on the way to `name` below folder (its last piece aside), as far as they
// exist, lead to a place inside the folder and outside its staging folder. A folder on the way
// may be a link to another folder inside: the apply writes through such links (its check resolves
// a target's parent the same way), so recovery must carry such a commit out too.
bool wayStaysInside(const fs::path& folder, const fs::path& canonicalFolder, const std::string& name,
                    std::unordered_set<std::string>& realFolders) {
  const size_t lastSlash = name.rfind('/');
  if (lastSlash == std::string::npos) return true;  // directly in the folder
  return resolvesInside(name.substr(0, lastSlash), folder, canonicalFolder, realFolders, kStagingFolderName);
}

// Whether what the stage holds at `path` is there and not a file of its own.
bool notAFile(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

// Whether what the stage keeps at `path` is there and neither a file of its own nor a symbolic
// link: a kept file is the hard link of what the folder held, and the apply replaces or deletes a
// link that is a file of the folder (it is kept, and put back, as the link itself; nothing is ever
// written through it).
bool notAFileOrLink(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode);
}

// A journal read back from the folder is outside data like a patch: before anything is moved,
// every name it holds is checked as the apply checks a patch's names (the reader already refused
// absolute names, "..", and names inside the stage). What the apply accepts is accepted here: a
// way through links to folders inside the folder, a kept file that is a link. The first name whose
// way leads outside the folder (or into the stage), whose kept file is not a file or a link, or
// whose result is not a file of its own, is answered.
std::optional<std::string> refusedName(const fs::path& folder, const CommitJournal& journal) {
  const fs::path stage = stageOf(folder);
  std::error_code ec;
  const fs::path canonicalFolder = fs::canonical(folder, ec);
  if (ec) return std::string(".");
  std::unordered_set<std::string> realFolders;
  for (const auto* names : {&journal.newFolders, &journal.oldFolders, &journal.scratch}) {
    for (const std::string& name : *names)
      if (!wayStaysInside(folder, canonicalFolder, name, realFolders)) return name;
  }
  for (size_t k = 0; k < journal.ops.size(); ++k) {
    const CommitJournal::Op& op = journal.ops[k];
    if (!wayStaysInside(folder, canonicalFolder, op.path, realFolders) || notAFileOrLink(backupIn(stage, k)))
      return op.path;
    if (op.kind == CommitJournal::OpKind::Write && notAFile(resultIn(stage, k))) return op.path;
  }
  return std::nullopt;
}

// The journal's text as it lies in the stage.
enum class JournalRead { Read, Missing, NotAFile, TooLarge, Failed };
JournalRead readJournalText(const fs::path& folder, std::string& text, int& error) {
  const fs::path path = stageOf(folder) / kJournalFileName;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    error = errno;
    if (error == ENOENT) return JournalRead::Missing;
    return error == ELOOP ? JournalRead::NotAFile : JournalRead::Failed;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = errno;
    ::close(fd);
    return JournalRead::NotAFile;
  }
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) != 0 && text.size() <= kMaxJournalBytes) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  error = n < 0 ? errno : 0;
  ::close(fd);
  if (n < 0) return JournalRead::Failed;
  return text.size() > kMaxJournalBytes ? JournalRead::TooLarge : JournalRead::Read;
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

namespace {

// The body of a journal text that is whole (its header, then its end line with the body's
// checksum), else nothing.
std::optional<std::string_view> wholeBody(std::string_view text) {
  if (text.size() < kDirectionOffset + 2 || text.substr(0, kHeader.size()) != kHeader ||
      text[kDirectionOffset + 1] != '\n')
    return std::nullopt;
  const size_t bodyStart = kDirectionOffset + 2;
  const size_t endLine = text.rfind("end ");
  if (endLine == std::string_view::npos || endLine < bodyStart || text[endLine - 1] != '\n' ||
      text.size() != endLine + 13 || text.back() != '\n')
    return std::nullopt;
  const std::string_view body = text.substr(bodyStart, endLine - bodyStart);
  char expected[16];
  std::snprintf(expected, sizeof expected, "%08x", crcOf(body));
  if (text.substr(endLine + 4, 8) != expected) return std::nullopt;
  return body;
}

}  // namespace

bool CommitJournal::isWhole(std::string_view text) { return wholeBody(text).has_value(); }

std::optional<CommitJournal> CommitJournal::parse(std::string_view text) {
  const std::optional<std::string_view> whole = wholeBody(text);
  if (!whole) return std::nullopt;
  const std::string_view body = *whole;
  CommitJournal journal;
  const char letter = text[kDirectionOffset];
  if (letter != 'F' && letter != 'B') return std::nullopt;
  journal.direction = static_cast<Direction>(letter);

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
  // A staging folder that is a link or a file is none of ours: it goes (as the link itself).
  std::string text;
  int readError = 0;
  const JournalRead read = S_ISDIR(st.st_mode) ? readJournalText(folder, text, readError) : JournalRead::Missing;
  const fs::path journalPath = stage / kJournalFileName;
  auto refuse = [&](const std::string& what, fs::path file) {
    // Nothing it names is moved, and the stage stays as it is: whether the folder is whole cannot
    // be told, and it is left for the caller to have it repaired (discardStage then).
    result.outcome = RecoveryResult::Outcome::Refused;
    result.error = errorOf(EINVAL, what, std::move(file));
    return result;
  };
  switch (read) {
    case JournalRead::Missing:
      // An apply stopped before its commit: only temporary files to remove.
      result.outcome = RecoveryResult::Outcome::Discarded;
      return removeStageUnused(stage, result);
    case JournalRead::NotAFile:
      return refuse("refused journal: not a file", journalPath);
    case JournalRead::TooLarge:
      return refuse("refused journal: too large", journalPath);
    case JournalRead::Failed:
      result.outcome = RecoveryResult::Outcome::Failed;
      result.error = errorOf(readError, "cannot read the journal", journalPath);
      return result;
    case JournalRead::Read:
      break;
  }
  const std::optional<CommitJournal> journal = CommitJournal::parse(text);
  if (!journal) {
    // A journal is whole on the disk before the first rename: one cut short was interrupted while
    // it was written, and nothing in the folder changed yet.
    if (!CommitJournal::isWhole(text)) {
      result.outcome = RecoveryResult::Outcome::Discarded;
      return removeStageUnused(stage, result);
    }
    return refuse("refused journal: a name that is not a plain relative path", journalPath);
  }
  if (const std::optional<std::string> refused = refusedName(folder, *journal)) {
    // Not a journal the apply could have written (its names passed the same checks then).
    return refuse("refused journal name", *refused);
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

bool resolvesInside(const std::string& path, const fs::path& folder, const fs::path& canonicalFolder,
                    std::unordered_set<std::string>& realFolders, std::string_view refusedEntry) {
  for (size_t end = 0; end != std::string::npos;) {
    end = path.find('/', end + 1);
    const std::string piece = path.substr(0, end);
    if (end != std::string::npos && realFolders.count(piece)) continue;
    struct stat st {};
    if (::lstat((folder / piece).c_str(), &st) != 0) {
      // Nothing below a missing piece exists: the name stays inside as it is written. Anything
      // else (no access, a loop) is resolved as a whole below.
      if (errno == ENOENT || errno == ENOTDIR) return true;
      break;
    }
    if (S_ISLNK(st.st_mode)) break;
    if (end == std::string::npos) return true;
    if (!S_ISDIR(st.st_mode)) return true;  // a file: nothing can exist below it
    realFolders.insert(piece);
  }
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(folder / path, ec);
  if (ec) return false;
  const fs::path relative = resolved.lexically_relative(canonicalFolder);
  if (relative.empty() || *relative.begin() == "..") return false;
  return refusedEntry.empty() || relative.begin()->string() != refusedEntry;
}

CommitError discardStage(const fs::path& folder) {
  const fs::path stage = stageOf(folder);
  std::error_code ec;
  fs::remove_all(stage, ec);
  if (ec) return errorOf(ec.value(), "cannot remove the staging folder", stage);
  if (const int rc = platform::flushFolder(folder); rc != 0) return errorOf(rc, "cannot flush the folder", folder);
  return {};
}

}  // namespace expapply
