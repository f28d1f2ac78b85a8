/*
 * Shared helpers for the patch tests. binaryPath and runProgram locate and run built tools, and
 * snapshot turns a folder into a comparable map. buildFolders writes a fixed pair of old and new
 * trees covering changed, unchanged, deleted, added and emptied files. ExpApplyLibrary loads
 * expapply.so with dlopen and resolves six entry points. applyFile chains them as open stream,
 * open channel, set buffering, apply, then closes both.
 */
#include "tests/patch/PatchTestUtil.h"

#include <dlfcn.h>

#include <random>

#include "Platform/TextCodec.h"
#include "tools/fixtures/RunProgram.h"
#include "tools/fixtures/TempDir.h"

namespace patchtest {

namespace fs = std::filesystem;

fs::path binaryPath(const std::string& name) { return fs::path(QZ_BINARY_DIR) / "bin" / name; }

int runProgram(const std::vector<std::string>& argv) { return qztest::runProgram(argv); }

std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // generic_string gives '/' separators, and the ordered map makes equality independent of
    // iteration order.
    const std::string name = entry.path().lexically_relative(root).generic_string();
    // Folders are recorded as "<dir>", so an empty folder still shows up.
    out[name] = entry.is_directory() ? std::string("<dir>") : qztest::readFile(entry.path());
  }
  return out;
}

std::string randomBytes(std::uint32_t seed, size_t size) {
  std::mt19937 gen(seed);
  std::string out(size, '\0');
  // Keeps the low 8 bits of each draw; equal seeds give equal bytes, which is why same.bin matches
  // in both trees.
  for (auto& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

void buildFolders(const fs::path& oldDir, const fs::path& newDir) {
  using qztest::writeFile;
  std::string big = randomBytes(1, 300000);
  writeFile(oldDir / "Data/big.bin", big);
  // Overwrites 50 bytes at 1000, inserts 27 bytes at 150000 and removes 4000 at 250000: 300000 +
  // 27 − 4000 = 296027 bytes.
  big.replace(1000, 50, randomBytes(2, 50));
  big.insert(150000, "inserted text in the middle");
  big.erase(250000, 4000);
  writeFile(newDir / "Data/big.bin", big);

  writeFile(oldDir / "config.txt", "version=1\nname=old\n");
  writeFile(newDir / "config.txt", "version=2\nname=new\nextra=yes\n");
  writeFile(oldDir / "same.bin", randomBytes(3, 5000));
  writeFile(newDir / "same.bin", randomBytes(3, 5000));
  // old.dat exists only in old and new.bin only in new, so the patch must delete one and create
  // the other.
  writeFile(oldDir / "gone/old.dat", randomBytes(4, 700));
  writeFile(newDir / "gone/keep.txt", "kept");
  writeFile(oldDir / "gone/keep.txt", "kept");
  writeFile(newDir / "New Folder/sub/new.bin", randomBytes(5, 20000));
  writeFile(oldDir / "emptied.txt", "something");
  writeFile(newDir / "emptied.txt", "");
}

ExpApplyLibrary::ExpApplyLibrary() {
  // RTLD_NOW resolves the library's dependencies at load, so an unresolvable one fails here
  // instead of mid-test.
  handle = dlopen(binaryPath("expapply.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return;
  openStream = reinterpret_cast<ExaPatchApplyOpenFileArrayAsStreamWFn>(dlsym(handle, "ExaPatchApplyOpenFileArrayAsStreamW"));
  open = reinterpret_cast<ExaPatchApplyOpenFn>(dlsym(handle, "ExaPatchApplyOpen"));
  setBuffering = reinterpret_cast<ExaPatchApplySetBufferingFn>(dlsym(handle, "ExaPatchApplySetBuffering"));
  apply = reinterpret_cast<ExaPatchApplyDoEntireFileFn>(dlsym(handle, "ExaPatchApplyDoEntireFile"));
  closeStream = reinterpret_cast<ExaPatchApplyCloseStreamFn>(dlsym(handle, "ExaPatchApplyCloseStream"));
  close = reinterpret_cast<ExaPatchApplyCloseFn>(dlsym(handle, "ExaPatchApplyClose"));
  // If any symbol is missing the library is unloaded and handle stays null, so the destructor
  // skips dlclose.
  if (!openStream || !open || !setBuffering || !apply || !closeStream || !close) {
    dlclose(handle);
    handle = nullptr;
  }
}

ExpApplyLibrary::~ExpApplyLibrary() {
  if (handle) dlclose(handle);
}

std::int32_t ExpApplyLibrary::applyFile(const fs::path& patch, const std::wstring& folder, ExaPatchCallback callback) {
  const std::wstring widePatch = platform::utf8ToWide(patch.string());
  const wchar_t* files[1] = {widePatch.c_str()};
  void* stream = nullptr;
  // A failed stream open returns its code directly; nothing is open yet.
  if (const auto rc = openStream(&stream, files, 1, EXP_OPEN_READONLY, 0); rc != 0) return rc;
  void* channel = open();
  if (!channel) {
    closeStream(stream);
    // -1 marks a failed channel open, after the stream is closed.
    return -1;
  }
  // 256ull << 20 is 268435456 bytes of buffering.
  std::int32_t rc = setBuffering(channel, 256ull << 20, 1);
  if (rc == 0) rc = apply(channel, stream, folder.c_str(), nullptr, nullptr, nullptr, 0, 0, callback, nullptr);
  const auto rcStream = closeStream(stream);
  const auto rcChannel = close(channel);
  // Both closes always run; the first nonzero code wins, checked in order: buffering or apply,
  // then the stream close, then the channel close.
  if (rc == 0) rc = rcStream ? rcStream : rcChannel;
  return rc;
}

}  // namespace patchtest
