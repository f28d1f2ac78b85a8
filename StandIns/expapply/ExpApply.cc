// The apply library: checks the whole container and every file it touches first, builds every
// result in a temporary file beside its target, and only then renames the results into place and
// deletes what the patch removes. A failure or a stop before that last step leaves the folder as
// it was.
#include "StandIns/expapply/ExpApply.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "Platform/CheckedPath.h"
#include "Platform/TextCodec.h"
#include "StandIns/expapply/ExpPatchFormat.h"
#include "StandIns/expapply/HDiffDecompress.h"
#include "patch.h"

#define EXP_EXPORT extern "C" __attribute__((visibility("default")))

namespace fs = std::filesystem;

namespace {

// The work buffer (copy chunks and HDiffPatch's cache) is the channel's buffering cut to this
// range: beyond a few MiB a larger cache only costs page faults and memory.
constexpr std::uint64_t kMinBuffer = 1u << 20;
constexpr std::uint64_t kMaxBuffer = 4u << 20;
constexpr std::uint64_t kProgressStep = 1u << 20;
constexpr std::uint32_t kWhole = 32768;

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

bool writeAll(int fd, const unsigned char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A byte range of an open file as an HDiffPatch input stream.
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
      : _stream(stream), _channel(channel), _folder(std::move(folder)), _callback(callback) {}
  ~Applier() { discardWork(); }

  std::int32_t run();

 private:
  struct Work {
    const expapply::Entry* entry = nullptr;
    fs::path target;
    fs::path temp;
    bool targetExists = false;
    mode_t mode = 0644;
    // A delta's existing file, read ahead of the checks.
    bool oldRead = false;
    std::uint64_t oldSize = 0;
    std::uint32_t oldCrc = 0;
  };

  std::int32_t fail(std::int32_t code, const std::string& what, const fs::path& file);
  void readOldFiles();
  std::int32_t check(Work& work);
  std::int32_t produce(Work& work);
  std::int32_t writeWhole(Work& work, int out, std::uint32_t& crc);
  std::int32_t writeDelta(Work& work, int out, std::uint32_t& crc);
  std::int32_t commit();
  bool fileStart(const fs::path& path);
  bool progress(std::uint64_t fileDone, std::uint64_t fileSize, bool force);
  bool confined(const fs::path& target) const;
  void discardWork();

  static hpatch_BOOL writeOut(const hpatch_TStreamOutput* s, hpatch_StreamPos_t pos, const unsigned char* data,
                              const unsigned char* end);

  const Stream& _stream;
  const Channel& _channel;
  fs::path _folder;
  fs::path _canonicalFolder;
  ExaPatchCallback _callback;
  expapply::ParseResult _parsed;
  std::vector<Work> _work;
  std::vector<fs::path> _createdFolders;
  std::unique_ptr<unsigned char[]> _buffer;
  size_t _bufferSize = 0;
  std::uint64_t _total = 0;
  std::uint64_t _done = 0;
  std::uint64_t _lastReport = 0;
  bool _stopped = false;
  bool _committed = false;
  // State of the delta being written.
  int _outFd = -1;
  std::uint64_t _outPos = 0;
  std::uint64_t _outSize = 0;
  std::uint32_t _outCrc = 0;
};

std::int32_t Applier::fail(std::int32_t code, const std::string& what, const fs::path& file) {
  if (_callback && code != EXP_ERROR_STOPPED) {
    const std::wstring texts[2] = {platform::utf8ToWide(what), platform::utf8ToWide(file.string())};
    const wchar_t* parm[2] = {texts[0].c_str(), texts[1].c_str()};
    _callback(EXP_MSG_ERROR, parm);
  }
  return code;
}

bool Applier::fileStart(const fs::path& path) {
  if (!_callback) return true;
  const std::wstring name = platform::utf8ToWide(path.string());
  if (_callback(EXP_MSG_FILE_START, const_cast<wchar_t*>(name.c_str())) != 0) _stopped = true;
  return !_stopped;
}

bool Applier::progress(std::uint64_t fileDone, std::uint64_t fileSize, bool force) {
  if (!_callback || _stopped) return !_stopped;
  if (!force && _done - _lastReport < kProgressStep) return true;
  _lastReport = _done;
  std::uint32_t parts[2];
  parts[0] = _total ? static_cast<std::uint32_t>((static_cast<unsigned __int128>(_done) * kWhole) / _total) : kWhole;
  parts[1] = fileSize ? static_cast<std::uint32_t>((static_cast<unsigned __int128>(fileDone) * kWhole) / fileSize)
                      : kWhole;
  if (_callback(EXP_MSG_PROGRESS, parts) != 0) _stopped = true;
  return !_stopped;
}

// A target whose existing parent folders lead outside the patched folder (through a symbolic
// link) is refused.
bool Applier::confined(const fs::path& target) const {
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(target.parent_path(), ec);
  if (ec) return false;
  const fs::path relative = resolved.lexically_relative(_canonicalFolder);
  return !relative.empty() && *relative.begin() != "..";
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
      return EXP_OK;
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

// The checksums of the files the deltas apply to, read on several threads: reading them is most of
// the checking time of a large patch.
void Applier::readOldFiles() {
  std::vector<Work*> deltas;
  for (Work& work : _work)
    if (work.entry->kind == expapply::EntryKind::Delta) deltas.push_back(&work);
  std::atomic<size_t> next{0};
  auto worker = [&] {
    for (size_t i; (i = next.fetch_add(1)) < deltas.size();) {
      Work& work = *deltas[i];
      work.oldRead = expapply::crcOfFile(work.target, work.oldSize, work.oldCrc);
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

std::int32_t Applier::writeWhole(Work& work, int out, std::uint32_t& crc) {
  const expapply::Entry& e = *work.entry;
  std::uint64_t done = 0;
  while (done < e.newSize) {
    const auto chunk = static_cast<size_t>(std::min<std::uint64_t>(_bufferSize, e.newSize - done));
    if (!expapply::readAt(_stream.fd, e.dataOffset + done, _buffer.get(), chunk))
      return fail(EXP_ERROR_OPEN_PATCH, "cannot read the patch file", work.target);
    if (!writeAll(out, _buffer.get(), chunk)) return fail(EXP_ERROR_WRITE, "cannot write", work.temp);
    crc = static_cast<std::uint32_t>(crc32(crc, _buffer.get(), static_cast<uInt>(chunk)));
    done += chunk;
    _done += chunk;
    if (!progress(done, e.newSize, false)) return EXP_ERROR_STOPPED;
  }
  return EXP_OK;
}

hpatch_BOOL Applier::writeOut(const hpatch_TStreamOutput* s, hpatch_StreamPos_t pos, const unsigned char* data,
                              const unsigned char* end) {
  auto* self = static_cast<Applier*>(s->streamImport);
  const auto size = static_cast<size_t>(end - data);
  if (pos != self->_outPos || size > self->_outSize - pos) return hpatch_FALSE;
  if (!writeAll(self->_outFd, data, size)) return hpatch_FALSE;
  self->_outCrc = static_cast<std::uint32_t>(crc32(self->_outCrc, data, static_cast<uInt>(size)));
  self->_outPos += size;
  self->_done += size;
  return self->progress(self->_outPos, self->_outSize, false) ? hpatch_TRUE : hpatch_FALSE;
}

std::int32_t Applier::writeDelta(Work& work, int out, std::uint32_t& crc) {
  const expapply::Entry& e = *work.entry;
  const int oldFd = open(work.target.c_str(), O_RDONLY | O_CLOEXEC);
  if (oldFd < 0) return fail(EXP_ERROR_FILE_MISSING, "cannot open the file to patch", work.target);
  FdCloser closeOld(oldFd);
  RangeInput oldData(oldFd, 0, e.oldSize);
  RangeInput diff(_stream.fd, e.dataOffset, e.dataSize);
  hpatch_compressedDiffInfo info{};
  if (!getCompressedDiffInfo(&info, &diff.stream)) return fail(EXP_ERROR_DELTA, "bad delta", work.target);
  hpatch_TDecompress* plugin = info.compressedCount > 0 ? qzFindDecompressPlugin(info.compressType) : nullptr;
  hpatch_TStreamOutput output{};
  output.streamImport = this;
  output.streamSize = e.newSize;
  output.write = &Applier::writeOut;
  _outFd = out;
  _outPos = 0;
  _outSize = e.newSize;
  _outCrc = 0;
  const hpatch_BOOL ok = patch_decompress_with_cache(&output, &oldData.stream, &diff.stream, plugin,
                                                     _buffer.get(), _buffer.get() + _bufferSize);
  crc = _outCrc;
  if (_stopped) return EXP_ERROR_STOPPED;
  if (!ok || _outPos != e.newSize) return fail(EXP_ERROR_DELTA, "delta does not apply", work.target);
  return EXP_OK;
}

std::int32_t Applier::produce(Work& work) {
  const expapply::Entry& e = *work.entry;
  if (!fileStart(work.target)) return EXP_ERROR_STOPPED;
  if (e.kind == expapply::EntryKind::Delete) return EXP_OK;

  // Missing parent folders are created and remembered, so that a failure can take them away.
  std::vector<fs::path> missing;
  for (fs::path p = work.target.parent_path(); p != _folder && !p.empty() && !fs::exists(p); p = p.parent_path())
    missing.push_back(p);
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    std::error_code ec;
    if (!fs::create_directory(*it, ec) && ec) return fail(EXP_ERROR_WRITE, "cannot create folder", *it);
    _createdFolders.push_back(*it);
  }
  if (!confined(work.target)) return fail(EXP_ERROR_FILE_MISMATCH, "path leaves the folder", work.target);

  std::string pattern = work.target.string() + ".qzx~XXXXXX";
  const int out = mkostemp(pattern.data(), O_CLOEXEC);
  if (out < 0) return fail(EXP_ERROR_WRITE, "cannot create a temporary file", work.target);
  FdCloser closeOut(out);
  work.temp = pattern;
  std::uint32_t crc = 0;
  const std::int32_t rc =
      e.kind == expapply::EntryKind::WholeFile ? writeWhole(work, out, crc) : writeDelta(work, out, crc);
  if (rc != EXP_OK) return rc;
  if (crc != e.newCrc) return fail(EXP_ERROR_DELTA, "result has other contents than the patch expects", work.target);
  if (fchmod(out, work.mode) != 0) return fail(EXP_ERROR_WRITE, "cannot write", work.temp);
  // Start writing the result to disk now; commit() waits for it.
  sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE);
  return progress(e.newSize, e.newSize, true) ? EXP_OK : EXP_ERROR_STOPPED;
}

std::int32_t Applier::commit() {
  // Every result reaches the disk before any of them replaces its file. Their write-back was
  // started as each was finished, so this mostly waits for the last ones.
  for (const Work& work : _work) {
    if (work.temp.empty()) continue;
    const int fd = open(work.temp.c_str(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && fdatasync(fd) == 0;
    if (fd >= 0) close(fd);
    if (!synced) return fail(EXP_ERROR_WRITE, "cannot flush the result to disk", work.temp);
  }
  _committed = true;
  for (Work& work : _work) {
    if (work.entry->kind == expapply::EntryKind::Delete) {
      if (work.targetExists && unlink(work.target.c_str()) != 0 && errno != ENOENT)
        return fail(EXP_ERROR_WRITE, "cannot delete", work.target);
      continue;
    }
    if (rename(work.temp.c_str(), work.target.c_str()) != 0) return fail(EXP_ERROR_WRITE, "cannot replace", work.target);
    work.temp.clear();
  }
  return EXP_OK;
}

void Applier::discardWork() {
  for (Work& work : _work) {
    if (!work.temp.empty()) unlink(work.temp.c_str());
    work.temp.clear();
  }
  if (!_committed) {
    for (auto it = _createdFolders.rbegin(); it != _createdFolders.rend(); ++it) rmdir(it->c_str());
  }
  _createdFolders.clear();
}

std::int32_t Applier::run() {
  std::error_code ec;
  if (!fs::is_directory(_folder, ec)) return fail(EXP_ERROR_FOLDER, "folder to patch is missing", _folder);
  _canonicalFolder = fs::canonical(_folder, ec);
  if (ec) return fail(EXP_ERROR_FOLDER, "folder to patch cannot be read", _folder);
  std::vector<unsigned char> scratch;
  _parsed = expapply::parseContainer(_stream.fd, scratch);
  const fs::path patchName(platform::wideToUtf8(_stream.name));
  if (_parsed.status == expapply::ParseStatus::ReadError) return fail(EXP_ERROR_OPEN_PATCH, _parsed.reason, patchName);
  if (_parsed.status != expapply::ParseStatus::Ok) return fail(EXP_ERROR_INVALID_PATCH, _parsed.reason, patchName);

  _work.reserve(_parsed.entries.size());
  for (const expapply::Entry& e : _parsed.entries) {
    Work work;
    work.entry = &e;
    work.target = platform::CheckedRelativePath::parse(e.path)->under(_folder);
    if (e.kind != expapply::EntryKind::Delete) _total += e.newSize;
    _work.push_back(std::move(work));
  }
  readOldFiles();
  for (Work& work : _work) {
    if (const std::int32_t rc = check(work); rc != EXP_OK) return rc;
  }
  // The work buffer (also HDiffPatch's cache) is left uninitialised: its pages are only touched
  // as far as they are used.
  _bufferSize = static_cast<size_t>(std::clamp(_channel.bufferBytes, kMinBuffer, kMaxBuffer));
  _buffer.reset(new (std::nothrow) unsigned char[_bufferSize]);
  if (!_buffer) return fail(EXP_ERROR_NO_MEMORY, "not enough memory", _folder);
  for (Work& work : _work) {
    if (const std::int32_t rc = produce(work); rc != EXP_OK) return rc;
  }
  const std::int32_t rc = commit();
  if (rc == EXP_OK) progress(_total, _total, true);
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
