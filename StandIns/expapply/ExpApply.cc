// The apply library: checks the whole container and every file it touches first, builds every
// result in the commit's staging folder (a few files at a time), and then commits them all at once
// (CommitJournal.h): the folder ends at the new version or stays at the old one, also when the
// process is killed or a rename fails midway.
#include "StandIns/expapply/ExpApply.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "Platform/CheckedPath.h"
#include "Platform/TextCodec.h"
#include "StandIns/expapply/CommitJournal.h"
#include "StandIns/expapply/ExpPatchFormat.h"
#include "StandIns/expapply/HDiffDecompress.h"
#include "StandIns/expapply/PageBuffer.h"
#include "patch.h"

#define EXP_EXPORT extern "C" __attribute__((visibility("default")))

namespace fs = std::filesystem;

namespace {

// Each producer's work buffer (copy chunks and HDiffPatch's cache) is the channel's buffering cut
// to this range: beyond a few MiB a larger cache only costs page faults and memory.
constexpr std::uint64_t kMinBuffer = 1u << 20;
constexpr std::uint64_t kMaxBuffer = 4u << 20;
constexpr std::uint64_t kProgressStep = 1u << 20;
// A result is handed to the disk in steps of this size while it is written, so that the flush
// before the commit only waits for its last part.
constexpr std::uint64_t kWriteBackStep = 8u << 20;
constexpr std::uint32_t kWhole = 32768;
// Results built at the same time: independent files, each one decompressing and writing.
constexpr size_t kMaxProducers = 4;
constexpr auto kReportWait = std::chrono::milliseconds(20);

struct Stream {
  int fd = -1;
  std::wstring name;
};

struct Channel {
  std::uint64_t bufferBytes = 0;
};

std::mutex g_handleMutex;
std::unordered_set<void*> g_streams;
std::unordered_set<void*> g_channels;

bool isLive(const std::unordered_set<void*>& set, void* handle) {
  std::lock_guard<std::mutex> lock(g_handleMutex);
  return handle && set.count(handle) != 0;
}

std::string describe(int error) { return std::generic_category().message(error); }

// Writes everything; on failure `error` holds the reason (a full disk is ENOSPC).
bool writeAll(int fd, const unsigned char* data, size_t size, int& error) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A byte range of an open file as an HDiffPatch input stream (positional reads: several threads
// may read one file).
struct RangeInput {
  hpatch_TStreamInput stream{};
  int fd = -1;
  std::uint64_t offset = 0;

  RangeInput(int file, std::uint64_t start, std::uint64_t size) : fd(file), offset(start) {
    stream.streamImport = this;
    stream.streamSize = size;
    stream.read = &RangeInput::read;
  }
  static hpatch_BOOL read(const hpatch_TStreamInput* s, hpatch_StreamPos_t pos, unsigned char* out,
                          unsigned char* outEnd) {
    auto* self = static_cast<RangeInput*>(s->streamImport);
    const auto size = static_cast<size_t>(outEnd - out);
    if (pos > s->streamSize || size > s->streamSize - pos) return hpatch_FALSE;
    return expapply::readAt(self->fd, self->offset + pos, out, size) ? hpatch_TRUE : hpatch_FALSE;
  }
};

class FdCloser {
 public:
  explicit FdCloser(int fd) : _fd(fd) {}
  ~FdCloser() {
    if (_fd >= 0) close(_fd);
  }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;

 private:
  int _fd;
};

class Applier {
 public:
  Applier(const Stream& stream, const Channel& channel, fs::path folder, ExaPatchCallback callback)
      : _stream(stream), _channel(channel), _folder(std::move(folder)), _callback(callback), _stage(_folder) {}

  std::int32_t run();

 private:
  struct Work {
    const expapply::Entry* entry = nullptr;
    fs::path target;
    bool targetExists = false;
    mode_t mode = 0644;
    // A delta's existing file, read ahead of the checks.
    bool oldRead = false;
    std::uint64_t oldSize = 0;
    std::uint32_t oldCrc = 0;
  };
  struct Failure {
    std::int32_t code = EXP_OK;
    std::string what;
    fs::path file;
    size_t index = 0;
  };
  // One result being built on a producer thread.
  struct Job {
    Applier* self = nullptr;
    size_t index = 0;
    int out = -1;
    unsigned char* buffer = nullptr;
    size_t bufferSize = 0;
    std::uint64_t pos = 0;
    std::uint64_t writeBackFrom = 0;  // bytes before this were handed to the disk
    std::uint32_t crc = 0;
    int writeError = 0;
    Failure failure;
  };

  std::int32_t fail(std::int32_t code, const std::string& what, const fs::path& file);
  void readOldFiles();
  std::int32_t check(Work& work);
  std::int32_t noteNewFolders(const Work& work);
  std::int32_t produceAll();
  void producer();
  std::int32_t build(Job& job);
  std::int32_t writeWhole(Job& job);
  std::int32_t writeDelta(Job& job);
  static void advance(Job& job, size_t written);
  std::int32_t commit();
  bool fileStart(size_t index);
  bool report(bool force);
  bool confined(const fs::path& target) const;
  bool aborted() const { return _abort.load(std::memory_order_relaxed); }

  static hpatch_BOOL writeOut(const hpatch_TStreamOutput* s, hpatch_StreamPos_t pos, const unsigned char* data,
                              const unsigned char* end);

  const Stream& _stream;
  const Channel& _channel;
  fs::path _folder;
  fs::path _canonicalFolder;
  ExaPatchCallback _callback;
  expapply::CommitStage _stage;
  expapply::ParseResult _parsed;
  std::vector<Work> _work;
  std::vector<std::string> _newFolders;
  size_t _bufferSize = 0;
  std::uint64_t _total = 0;
  std::atomic<std::uint64_t> _done{0};
  std::unique_ptr<std::atomic<std::uint64_t>[]> _written;
  std::uint64_t _lastReport = 0;
  size_t _lastStarted = SIZE_MAX;
  bool _stopped = false;
  std::atomic<bool> _abort{false};

  // Hand-over between this thread (which alone calls back) and the producers.
  std::mutex _mutex;
  std::condition_variable _wake;
  std::deque<size_t> _pending;
  size_t _inFlight = 0;
  size_t _finished = 0;
  bool _closed = false;
  std::optional<Failure> _failure;
};

std::int32_t Applier::fail(std::int32_t code, const std::string& what, const fs::path& file) {
  if (_callback && code != EXP_ERROR_STOPPED) {
    const std::wstring texts[2] = {platform::utf8ToWide(what), platform::utf8ToWide(file.string())};
    const wchar_t* parm[2] = {texts[0].c_str(), texts[1].c_str()};
    _callback(EXP_MSG_ERROR, parm);
  }
  return code;
}

bool Applier::fileStart(size_t index) {
  _lastStarted = index;
  if (!_callback) return true;
  const std::wstring name = platform::utf8ToWide(_work[index].target.string());
  if (_callback(EXP_MSG_FILE_START, const_cast<wchar_t*>(name.c_str())) != 0) _stopped = true;
  return !_stopped;
}

// Reports the whole patch's progress and the last started file's; unless forced, only once another
// MiB was written.
bool Applier::report(bool force) {
  if (!_callback || _stopped) return !_stopped;
  const std::uint64_t done = _done.load(std::memory_order_relaxed);
  if (!force && done - _lastReport < kProgressStep) return true;
  _lastReport = done;
  std::uint64_t fileDone = 0, fileSize = 0;
  if (_lastStarted < _work.size()) {
    fileSize = _work[_lastStarted].entry->newSize;
    fileDone = std::min(fileSize, _written[_lastStarted].load(std::memory_order_relaxed));
  }
  std::uint32_t parts[2];
  parts[0] = _total ? static_cast<std::uint32_t>((static_cast<unsigned __int128>(done) * kWhole) / _total) : kWhole;
  parts[1] = fileSize ? static_cast<std::uint32_t>((static_cast<unsigned __int128>(fileDone) * kWhole) / fileSize)
                      : kWhole;
  if (_callback(EXP_MSG_PROGRESS, parts) != 0) _stopped = true;
  return !_stopped;
}

// A target whose existing parent folders lead outside the patched folder, or into the commit's
// staging folder (through a symbolic link), is refused. Commit recovery accepts the same ways.
bool Applier::confined(const fs::path& target) const {
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(target.parent_path(), ec);
  if (ec) return false;
  const fs::path relative = resolved.lexically_relative(_canonicalFolder);
  return !relative.empty() && *relative.begin() != ".." && *relative.begin() != expapply::kStagingFolderName;
}

std::int32_t Applier::check(Work& work) {
  const expapply::Entry& e = *work.entry;
  if (!confined(work.target)) return fail(EXP_ERROR_FILE_MISMATCH, "path leaves the folder", work.target);
  struct stat st {};
  const bool exists = lstat(work.target.c_str(), &st) == 0;
  work.targetExists = exists;
  if (exists) work.mode = st.st_mode & 07777;
  switch (e.kind) {
    case expapply::EntryKind::WholeFile:
      if (exists && !S_ISREG(st.st_mode)) return fail(EXP_ERROR_FILE_MISMATCH, "not a regular file", work.target);
      return exists ? EXP_OK : noteNewFolders(work);
    case expapply::EntryKind::Delete:
      if (exists && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        return fail(EXP_ERROR_FILE_MISMATCH, "not a regular file", work.target);
      return EXP_OK;
    case expapply::EntryKind::Delta:
      break;
  }
  if (!exists) return fail(EXP_ERROR_FILE_MISSING, "file to patch is missing", work.target);
  if (!S_ISREG(st.st_mode)) return fail(EXP_ERROR_FILE_MISMATCH, "not a regular file", work.target);
  if (static_cast<std::uint64_t>(st.st_size) != e.oldSize)
    return fail(EXP_ERROR_FILE_MISMATCH, "file to patch has another size", work.target);
  if (!work.oldRead) return fail(EXP_ERROR_FILE_MISSING, "cannot read", work.target);
  if (work.oldSize != e.oldSize || work.oldCrc != e.oldCrc)
    return fail(EXP_ERROR_FILE_MISMATCH, "file to patch has other contents", work.target);
  // The delta must describe exactly this change and use a decompressor we have.
  RangeInput diff(_stream.fd, e.dataOffset, e.dataSize);
  hpatch_compressedDiffInfo info{};
  if (!getCompressedDiffInfo(&info, &diff.stream) || info.oldDataSize != e.oldSize ||
      info.newDataSize != e.newSize || (info.compressedCount > 0 && !qzFindDecompressPlugin(info.compressType)))
    return fail(EXP_ERROR_INVALID_PATCH, "delta does not fit its entry", work.target);
  return EXP_OK;
}

// The folders a new file needs that are not there yet; the commit makes them (parents first).
std::int32_t Applier::noteNewFolders(const Work& work) {
  std::vector<std::string> missing;
  const std::string& path = work.entry->path;
  for (size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0; slash = path.rfind('/', slash - 1)) {
    const std::string parent = path.substr(0, slash);
    struct stat st {};
    if (lstat((_folder / parent).c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode))
        return fail(EXP_ERROR_FILE_MISMATCH, "a folder of the path is a file", _folder / parent);
      break;
    }
    missing.push_back(parent);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (std::find(_newFolders.begin(), _newFolders.end(), *it) == _newFolders.end()) _newFolders.push_back(*it);
  }
  return EXP_OK;
}

// The checksums of the files the deltas apply to, read on several threads: reading them is most of
// the checking time of a large patch.
void Applier::readOldFiles() {
  std::vector<Work*> deltas;
  for (Work& work : _work)
    if (work.entry->kind == expapply::EntryKind::Delta) deltas.push_back(&work);
  std::atomic<size_t> next{0};
  auto worker = [&] {
    // One read buffer per thread for all its files: mapping one per file cost a page fault for
    // every page each small file touched.
    const expapply::PageBuffer buffer(expapply::kFileReadBuffer);
    for (size_t i; (i = next.fetch_add(1)) < deltas.size();) {
      Work& work = *deltas[i];
      work.oldRead = buffer && expapply::crcOfFile(work.target, work.oldSize, work.oldCrc, buffer);
    }
  };
  const size_t threads = std::min<size_t>({deltas.size(), std::max(1u, std::thread::hardware_concurrency()), 8});
  std::vector<std::thread> pool;
  try {
    for (size_t i = 1; i < threads; ++i) pool.emplace_back(worker);
  } catch (const std::system_error&) {
    // Fewer threads than hoped for: the ones started and this one do the rest.
  }
  worker();
  for (std::thread& t : pool) t.join();
}

std::int32_t Applier::writeWhole(Job& job) {
  const Work& work = _work[job.index];
  const expapply::Entry& e = *work.entry;
  while (job.pos < e.newSize) {
    if (aborted()) return EXP_ERROR_STOPPED;
    const auto chunk = static_cast<size_t>(std::min<std::uint64_t>(job.bufferSize, e.newSize - job.pos));
    if (!expapply::readAt(_stream.fd, e.dataOffset + job.pos, job.buffer, chunk)) {
      job.failure = {EXP_ERROR_OPEN_PATCH, "cannot read the patch file", work.target, job.index};
      return job.failure.code;
    }
    if (!writeAll(job.out, job.buffer, chunk, job.writeError)) return EXP_ERROR_WRITE;
    job.crc = expapply::crcUpdate(job.crc, job.buffer, chunk);
    advance(job, chunk);
  }
  return EXP_OK;
}

// Counts bytes just written (progress) and starts writing each full step of the result to the disk
// without waiting for it.
void Applier::advance(Job& job, size_t written) {
  job.pos += written;
  job.self->_written[job.index].store(job.pos, std::memory_order_relaxed);
  job.self->_done.fetch_add(written, std::memory_order_relaxed);
  if (job.pos - job.writeBackFrom >= kWriteBackStep) {
    sync_file_range(job.out, static_cast<off_t>(job.writeBackFrom), static_cast<off_t>(job.pos - job.writeBackFrom),
                    SYNC_FILE_RANGE_WRITE);
    job.writeBackFrom = job.pos;
  }
}

hpatch_BOOL Applier::writeOut(const hpatch_TStreamOutput* s, hpatch_StreamPos_t pos, const unsigned char* data,
                              const unsigned char* end) {
  auto& job = *static_cast<Job*>(s->streamImport);
  Applier& self = *job.self;
  const auto size = static_cast<size_t>(end - data);
  if (self.aborted() || pos != job.pos || size > s->streamSize - pos) return hpatch_FALSE;
  if (!writeAll(job.out, data, size, job.writeError)) return hpatch_FALSE;
  // The checksum is taken from the bytes as they are written: the result is never read back.
  job.crc = expapply::crcUpdate(job.crc, data, size);
  advance(job, size);
  return hpatch_TRUE;
}

std::int32_t Applier::writeDelta(Job& job) {
  const Work& work = _work[job.index];
  const expapply::Entry& e = *work.entry;
  const int oldFd = open(work.target.c_str(), O_RDONLY | O_CLOEXEC);
  if (oldFd < 0) {
    job.failure = {EXP_ERROR_FILE_MISSING, "cannot open the file to patch", work.target, job.index};
    return job.failure.code;
  }
  FdCloser closeOld(oldFd);
  RangeInput oldData(oldFd, 0, e.oldSize);
  RangeInput diff(_stream.fd, e.dataOffset, e.dataSize);
  hpatch_compressedDiffInfo info{};
  hpatch_TDecompress* plugin = nullptr;
  if (getCompressedDiffInfo(&info, &diff.stream)) {
    plugin = info.compressedCount > 0 ? qzFindDecompressPlugin(info.compressType) : nullptr;
    hpatch_TStreamOutput output{};
    output.streamImport = &job;
    output.streamSize = e.newSize;
    output.write = &Applier::writeOut;
    if (patch_decompress_with_cache(&output, &oldData.stream, &diff.stream, plugin, job.buffer,
                                    job.buffer + job.bufferSize) &&
        job.pos == e.newSize)
      return EXP_OK;
  }
  if (aborted()) return EXP_ERROR_STOPPED;
  // A write that failed (a full disk) is a write failure, not a bad delta.
  if (job.writeError != 0) return EXP_ERROR_WRITE;
  job.failure = {EXP_ERROR_DELTA, "delta does not apply", work.target, job.index};
  return job.failure.code;
}

std::int32_t Applier::build(Job& job) {
  const Work& work = _work[job.index];
  const expapply::Entry& e = *work.entry;
  const fs::path temp = _stage.resultPath(job.index);
  job.out = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (job.out < 0) {
    job.failure = {EXP_ERROR_WRITE, "cannot create a temporary file: " + describe(errno), work.target, job.index};
    return job.failure.code;
  }
  FdCloser closeOut(job.out);
  std::int32_t rc = e.kind == expapply::EntryKind::WholeFile ? writeWhole(job) : writeDelta(job);
  if (rc == EXP_ERROR_WRITE && job.writeError != 0) {
    job.failure = {EXP_ERROR_WRITE, "cannot write: " + describe(job.writeError), work.target, job.index};
  }
  if (rc != EXP_OK) return rc;
  if (job.crc != e.newCrc) {
    job.failure = {EXP_ERROR_DELTA, "result has other contents than the patch expects", work.target, job.index};
    return job.failure.code;
  }
  if (fchmod(job.out, work.mode) != 0) {
    job.failure = {EXP_ERROR_WRITE, "cannot write: " + describe(errno), work.target, job.index};
    return job.failure.code;
  }
  // Start writing the result to disk now; the commit waits for it.
  sync_file_range(job.out, 0, 0, SYNC_FILE_RANGE_WRITE);
  return EXP_OK;
}

void Applier::producer() {
  const expapply::PageBuffer buffer(_bufferSize);
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(_mutex);
      _wake.wait(lock, [&] { return !_pending.empty() || _closed; });
      if (_pending.empty()) return;
      job.index = _pending.front();
      _pending.pop_front();
    }
    job.self = this;
    job.buffer = buffer.data();
    job.bufferSize = _bufferSize;
    std::int32_t rc = EXP_OK;
    if (!buffer) {
      job.failure = {EXP_ERROR_NO_MEMORY, "not enough memory", _work[job.index].target, job.index};
      rc = EXP_ERROR_NO_MEMORY;
    } else {
      rc = build(job);
    }
    std::lock_guard<std::mutex> lock(_mutex);
    --_inFlight;
    ++_finished;
    if (rc != EXP_OK && rc != EXP_ERROR_STOPPED && !_failure) {
      _failure = job.failure;
      _abort = true;
    }
    _wake.notify_all();
  }
}

// Builds every result on up to kMaxProducers threads. This thread hands the files out in
// container order, announcing each before it is worked on, and reports the progress.
std::int32_t Applier::produceAll() {
  size_t writes = 0;
  for (const Work& work : _work) writes += work.entry->kind != expapply::EntryKind::Delete ? 1 : 0;
  const size_t threads =
      std::max<size_t>(1, std::min<size_t>({kMaxProducers, writes, std::max(1u, std::thread::hardware_concurrency())}));
  std::vector<std::thread> pool;
  try {
    for (size_t i = 0; i < threads && writes > 0; ++i) pool.emplace_back(&Applier::producer, this);
  } catch (const std::system_error&) {
    if (pool.empty()) return fail(EXP_ERROR_NO_MEMORY, "cannot start a thread", _folder);
  }
  size_t finishedSeen = 0;
  // Waits for a free producer (or for all of them when `all`), reporting progress meanwhile.
  auto waitFor = [&](bool all) {
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
      const bool ready = _failure || (all ? _inFlight == 0 : _inFlight < pool.size());
      const size_t finished = _finished;
      lock.unlock();
      // One report at the end of each file, others once another MiB was written.
      bool going = report(false);
      for (; going && finishedSeen < finished; ++finishedSeen) going = report(true);
      if (!going) _abort = true;
      lock.lock();
      if (ready || _abort) return;
      _wake.wait_for(lock, kReportWait);
    }
  };
  for (size_t i = 0; i < _work.size() && !_abort; ++i) {
    if (!fileStart(i)) {
      _abort = true;
      break;
    }
    if (_work[i].entry->kind == expapply::EntryKind::Delete) continue;
    waitFor(false);
    if (_abort) break;
    std::lock_guard<std::mutex> lock(_mutex);
    _pending.push_back(i);
    ++_inFlight;
    _wake.notify_all();
  }
  if (!_abort) waitFor(true);
  {
    // After a stop or a failure, files handed out but not taken yet are dropped; the ones being
    // built stop at their next write.
    std::lock_guard<std::mutex> lock(_mutex);
    _inFlight -= _pending.size();
    _pending.clear();
    _closed = true;
    _wake.notify_all();
  }
  for (std::thread& t : pool) t.join();
  if (_failure) {
    // The error names the file that failed; announce it again when others were started since.
    if (_lastStarted != _failure->index) fileStart(_failure->index);
    return fail(_failure->code, _failure->what, _failure->file);
  }
  if (_stopped) return EXP_ERROR_STOPPED;
  return report(true) ? EXP_OK : EXP_ERROR_STOPPED;
}

std::int32_t Applier::commit() {
  expapply::CommitJournal journal;
  journal.newFolders = _newFolders;
  for (size_t k = 0; k < _work.size(); ++k) {
    const Work& work = _work[k];
    expapply::CommitJournal::Op op;
    op.kind = work.entry->kind == expapply::EntryKind::Delete ? expapply::CommitJournal::OpKind::Delete
                                                               : expapply::CommitJournal::OpKind::Write;
    op.path = work.entry->path;
    op.hasPrevious = work.targetExists;
    // The file being replaced or deleted is kept until the commit is done, so that it can be
    // put back; one that cannot be linked (an immutable file) could not be replaced either.
    if (op.hasPrevious) {
      if (const auto e = _stage.keepPrevious(k, work.target))
        return fail(EXP_ERROR_WRITE, e.what + ": " + describe(e.error), e.file);
    }
    journal.ops.push_back(std::move(op));
  }
  bool rolledBack = false;
  const expapply::CommitError e = _stage.commit(std::move(journal), &rolledBack);
  if (!e) return EXP_OK;
  return fail(EXP_ERROR_WRITE,
              e.what + ": " + describe(e.error) +
                  (rolledBack ? "; the folder was left as it was" : "; the next apply finishes or undoes the commit"),
              e.file);
}

std::int32_t Applier::run() {
  std::error_code ec;
  if (!fs::is_directory(_folder, ec)) return fail(EXP_ERROR_FOLDER, "folder to patch is missing", _folder);
  _canonicalFolder = fs::canonical(_folder, ec);
  if (ec) return fail(EXP_ERROR_FOLDER, "folder to patch cannot be read", _folder);
  // A commit an earlier apply left unfinished is carried out (or undone) before anything else.
  const expapply::RecoveryResult recovered = expapply::recoverCommit(_folder);
  if (recovered.outcome == expapply::RecoveryResult::Outcome::Failed)
    return fail(EXP_ERROR_WRITE,
                "an interrupted commit cannot be finished: " + recovered.error.what + ": " +
                    describe(recovered.error.error),
                recovered.error.file);
  // A journal that is refused leaves the folder in a state nobody can vouch for: no patch is
  // applied over it (the stage stays for the caller's recovery, which has the folder repaired).
  if (recovered.outcome == expapply::RecoveryResult::Outcome::Refused)
    return fail(EXP_ERROR_WRITE, "the journal of an interrupted commit is refused: " + recovered.error.what,
                recovered.error.file);

  std::vector<unsigned char> scratch;
  _parsed = expapply::parseContainer(_stream.fd, scratch);
  const fs::path patchName(platform::wideToUtf8(_stream.name));
  if (_parsed.status == expapply::ParseStatus::ReadError) return fail(EXP_ERROR_OPEN_PATCH, _parsed.reason, patchName);
  if (_parsed.status != expapply::ParseStatus::Ok) return fail(EXP_ERROR_INVALID_PATCH, _parsed.reason, patchName);

  _work.reserve(_parsed.entries.size());
  for (const expapply::Entry& e : _parsed.entries) {
    if (expapply::isReservedPath(e.path))
      return fail(EXP_ERROR_INVALID_PATCH, "path inside the staging folder: " + e.path, patchName);
    Work work;
    work.entry = &e;
    work.target = platform::CheckedRelativePath::parse(e.path)->under(_folder);
    if (e.kind != expapply::EntryKind::Delete) _total += e.newSize;
    _work.push_back(std::move(work));
  }
  _written.reset(new (std::nothrow) std::atomic<std::uint64_t>[_work.size() + 1]());
  if (!_written) return fail(EXP_ERROR_NO_MEMORY, "not enough memory", _folder);
  readOldFiles();
  // The staging folder exists while the targets are checked, so that a link on the way to one that
  // leads into it resolves there and is refused (it is removed again when the checks refuse).
  if (const auto e = _stage.create())
    return fail(EXP_ERROR_WRITE, e.what + ": " + describe(e.error), e.file);
  for (Work& work : _work) {
    if (const std::int32_t rc = check(work); rc != EXP_OK) return rc;
  }
  // Each producer's buffer (also HDiffPatch's cache) is mapped pages (PageBuffer): only touched as
  // far as they are used, and returned to the system when the producer ends.
  _bufferSize = static_cast<size_t>(std::clamp(_channel.bufferBytes, kMinBuffer, kMaxBuffer));
  if (const std::int32_t rc = produceAll(); rc != EXP_OK) return rc;
  const std::int32_t rc = commit();
  if (rc == EXP_OK) {
    _lastStarted = SIZE_MAX;
    report(true);
  }
  return rc;
}

}  // namespace

EXP_EXPORT std::int32_t ExaPatchApplyOpenFileArrayAsStreamW(void** stream, const wchar_t* const* files,
                                                            std::uint32_t fileCount, std::uint32_t openFlags,
                                                            std::uint32_t reserved) {
  if (!stream) return EXP_ERROR_INVALID_PATCH;
  *stream = nullptr;
  // One patch file, opened for reading: the only form this library supports.
  if (!files || fileCount != 1 || !files[0] || openFlags != EXP_OPEN_READONLY) return EXP_ERROR_INVALID_PATCH;
  const std::string path = platform::wideToUtf8(files[0]);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return EXP_ERROR_OPEN_PATCH;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return EXP_ERROR_OPEN_PATCH;
  }
  auto* s = new (std::nothrow) Stream;
  if (!s) {
    close(fd);
    return EXP_ERROR_NO_MEMORY;
  }
  s->fd = fd;
  s->name = files[0];
  std::lock_guard<std::mutex> lock(g_handleMutex);
  g_streams.insert(s);
  *stream = s;
  return EXP_OK;
}

EXP_EXPORT void* ExaPatchApplyOpen(void) {
  auto* c = new (std::nothrow) Channel;
  if (!c) return nullptr;
  std::lock_guard<std::mutex> lock(g_handleMutex);
  g_channels.insert(c);
  return c;
}

EXP_EXPORT std::int32_t ExaPatchApplySetBuffering(void* channel, std::uint64_t bufferBytes, std::int32_t enable) {
  if (!isLive(g_channels, channel)) return EXP_ERROR_INVALID_PATCH;
  static_cast<Channel*>(channel)->bufferBytes = enable ? bufferBytes : 0;
  return EXP_OK;
}

EXP_EXPORT std::int32_t ExaPatchApplyDoEntireFile(void* channel, void* stream, const wchar_t* folder,
                                                  const void*, const void*, const void*, std::uint32_t,
                                                  std::uint32_t, ExaPatchCallback callback, void*) {
  if (!isLive(g_channels, channel) || !isLive(g_streams, stream)) return EXP_ERROR_INVALID_PATCH;
  // An empty folder means the current one.
  const std::string dir = folder && *folder ? platform::wideToUtf8(folder) : std::string(".");
  try {
    Applier applier(*static_cast<Stream*>(stream), *static_cast<Channel*>(channel), fs::path(dir), callback);
    return applier.run();
  } catch (const std::bad_alloc&) {
    return EXP_ERROR_NO_MEMORY;
  } catch (const std::exception&) {
    return EXP_ERROR_WRITE;
  }
}

EXP_EXPORT std::int32_t ExaPatchApplyCloseStream(void* stream) {
  {
    std::lock_guard<std::mutex> lock(g_handleMutex);
    if (!stream || g_streams.erase(stream) == 0) return EXP_ERROR_INVALID_PATCH;
  }
  auto* s = static_cast<Stream*>(stream);
  const int rc = close(s->fd);
  delete s;
  return rc == 0 ? EXP_OK : EXP_ERROR_OPEN_PATCH;
}

EXP_EXPORT std::int32_t ExaPatchApplyClose(void* channel) {
  {
    std::lock_guard<std::mutex> lock(g_handleMutex);
    if (!channel || g_channels.erase(channel) == 0) return EXP_ERROR_INVALID_PATCH;
  }
  delete static_cast<Channel*>(channel);
  return EXP_OK;
}
