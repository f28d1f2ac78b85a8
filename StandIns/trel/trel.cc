// Our stand-in for the vendor's error reporter ("TREL.exe", started from the launcher's folder
// without arguments): it collects the launcher's logs into one report archive in the current folder
// (the game folder) and exits.
//
// Collected: every regular file whose name ends in ".log" in the current folder ("update.log",
// "console.log", ...) and in "../Log" (the start-up logs). Links and other entries are skipped,
// never followed. The archive is "ErrorReport_<yyyymmdd>_<hhmmss>.tar.gz" (a gzip-compressed ustar
// archive; the logs of "../Log" under "Log/"), written under a temporary name and renamed into place
// once complete. A log that is still being written is taken up to its size when it was listed.
//
// Exit codes: 0 archive written, 1 no log found (nothing written), 2 the archive could not be
// written.
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr size_t kBlock = 512;
// The largest size a ustar header can state (11 octal digits).
constexpr std::uint64_t kMaxEntryBytes = 077777777777ULL;

struct LogFile {
  fs::path path;
  std::string entry_name;  // name inside the archive
  std::uint64_t size = 0;
  std::time_t modified = 0;
};

void ListLogs(const fs::path& folder, const std::string& prefix, std::vector<LogFile>& out) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return;
  for (const fs::directory_entry& entry : it) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(".log")) continue;
    struct stat st;
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;  // no links
    LogFile log;
    log.path = entry.path();
    log.entry_name = prefix + name;
    log.size = static_cast<std::uint64_t>(st.st_size);
    log.modified = st.st_mtime;
    if (log.entry_name.size() >= 100 || log.size > kMaxEntryBytes) {
      std::fprintf(stderr, "TREL: skipped %s (name or size too large for the archive)\n", name.c_str());
      continue;
    }
    out.push_back(log);
  }
}

// `value` as width - 1 octal digits with leading zeros and a closing zero byte (values that fit).
void PutOctal(char* field, size_t width, std::uint64_t value) {
  for (size_t i = width - 1; i-- > 0; value >>= 3) field[i] = static_cast<char>('0' + (value & 7));
  field[width - 1] = '\0';
}

void Header(const LogFile& log, char (&block)[kBlock]) {
  std::memset(block, 0, kBlock);
  std::memcpy(block, log.entry_name.data(), log.entry_name.size());
  PutOctal(block + 100, 8, 0644);
  PutOctal(block + 108, 8, 0);
  PutOctal(block + 116, 8, 0);
  PutOctal(block + 124, 12, log.size);
  PutOctal(block + 136, 12, static_cast<std::uint64_t>(std::max<std::time_t>(log.modified, 0)));
  block[156] = '0';
  std::memcpy(block + 257, "ustar", 6);
  std::memcpy(block + 263, "00", 2);
  std::memset(block + 148, ' ', 8);
  unsigned sum = 0;
  for (size_t i = 0; i < kBlock; ++i) sum += static_cast<unsigned char>(block[i]);
  std::snprintf(block + 148, 7, "%06o", sum);
  block[154] = '\0';
  block[155] = ' ';
}

bool WriteAll(gzFile out, const char* data, size_t size) {
  while (size > 0) {
    const unsigned chunk = static_cast<unsigned>(std::min<size_t>(size, 1 << 20));
    if (gzwrite(out, data, chunk) != static_cast<int>(chunk)) return false;
    data += chunk;
    size -= chunk;
  }
  return true;
}

// The header, then exactly the listed size of bytes (zeros where the file has shrunk since), then
// the padding to the block size.
bool WriteEntry(gzFile out, const LogFile& log) {
  char block[kBlock];
  Header(log, block);
  if (!WriteAll(out, block, kBlock)) return false;
  std::FILE* in = std::fopen(log.path.c_str(), "rb");
  std::vector<char> buffer(1 << 16);
  std::uint64_t left = log.size;
  while (left > 0) {
    const size_t want = static_cast<size_t>(std::min<std::uint64_t>(left, buffer.size()));
    size_t got = in ? std::fread(buffer.data(), 1, want, in) : 0;
    if (got < want) std::memset(buffer.data() + got, 0, want - got);
    got = want;
    if (!WriteAll(out, buffer.data(), got)) {
      if (in) std::fclose(in);
      return false;
    }
    left -= got;
  }
  if (in) std::fclose(in);
  const size_t pad = (kBlock - log.size % kBlock) % kBlock;
  std::memset(block, 0, kBlock);
  return WriteAll(out, block, pad);
}

std::string ArchiveName() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char name[64];
  std::strftime(name, sizeof name, "ErrorReport_%Y%m%d_%H%M%S.tar.gz", &local);
  return name;
}

}  // namespace

int main() {
  std::vector<LogFile> logs;
  ListLogs(".", "", logs);
  ListLogs("../Log", "Log/", logs);
  if (logs.empty()) {
    std::fprintf(stderr, "TREL: no launcher log found; no report written\n");
    return 1;
  }
  const std::string target = ArchiveName();
  const std::string temporary = target + ".tmp";
  gzFile out = gzopen(temporary.c_str(), "wb6");
  if (!out) {
    std::fprintf(stderr, "TREL: cannot write %s: %s\n", temporary.c_str(), std::strerror(errno));
    return 2;
  }
  bool ok = true;
  for (const LogFile& log : logs) ok = ok && WriteEntry(out, log);
  char end[2 * kBlock] = {};
  ok = ok && WriteAll(out, end, sizeof end);
  ok = (gzclose(out) == Z_OK) && ok;
  if (!ok || std::rename(temporary.c_str(), target.c_str()) != 0) {
    std::fprintf(stderr, "TREL: the report could not be written\n");
    std::remove(temporary.c_str());
    return 2;
  }
  std::printf("TREL: %zu logs written to %s\n", logs.size(), target.c_str());
  return 0;
}
