/*
 * Produces an HDiffPatch compressed diff between two files into a byte vector. When both files are
 * within the limit, they are read whole into memory and diffed there. Otherwise FileInput and
 * VectorOutput adapt an ifstream and a vector to the library's callback stream structs, and the
 * streaming diff is used. Each adapter's stream.streamImport points back to its own object, so the
 * library's callbacks find their state through it. Errors, including filesystem exceptions, come
 * back as false with a message.
 */
#include "tools/HDiffCompress.h"

#include <fstream>

#include "libHDiffPatch/HDiff/diff.h"
#include "compress_plugin_demo.h"

namespace qztools {
namespace {

// Files above this size are diffed by block matching, which needs far less memory.
constexpr std::uint64_t kInMemoryLimit = 64u << 20;

// Unknown names and "none" both give nullptr; isKnownCompression tells them apart, and makeDelta
// passes the null pointer on for "none".
const hdiff_TCompress* findCompressor(const std::string& name) {
  if (name == "zlib") return &zlibCompressPlugin.base;
  if (name == "bz2") return &bz2CompressPlugin.base;
  if (name == "lzma") return &lzmaCompressPlugin.base;
  if (name == "lzma2") return &lzma2CompressPlugin.base;
  return nullptr;
}

// The size comes from seeking to the end. An empty file succeeds without a read, because reading
// zero bytes is not attempted.
bool readWhole(const std::filesystem::path& path, std::vector<unsigned char>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const auto size = static_cast<size_t>(in.tellg());
  in.seekg(0);
  out.resize(size);
  return size == 0 || static_cast<bool>(in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size)));
}

// Read-only stream over a file. The library calls read with absolute positions, so each call seeks
// first. The object must stay at its address while stream is in use, because streamImport points
// to it.
struct FileInput {
  hpatch_TStreamInput stream{};
  std::ifstream in;
  explicit FileInput(const std::filesystem::path& path) : in(path, std::ios::binary) {
    stream.streamImport = this;
    stream.streamSize = std::filesystem::file_size(path);
    stream.read = &FileInput::read;
  }
  static hpatch_BOOL read(const hpatch_TStreamInput* s, hpatch_StreamPos_t pos, unsigned char* out,
                          unsigned char* end) {
    auto* self = static_cast<FileInput*>(s->streamImport);
    // clear() drops eof/fail flags left by an earlier read, which would otherwise make the seek
    // and read fail.
    self->in.clear();
    self->in.seekg(static_cast<std::streamoff>(pos));
    return self->in.read(reinterpret_cast<char*>(out), end - out) ? hpatch_TRUE : hpatch_FALSE;
  }
};

// Write stream into a vector whose final size is unknown, so streamSize is set to the largest
// position. The vector is emptied on construction, and read_writed lets the library read back
// bytes it has already written.
struct VectorOutput {
  hpatch_TStreamOutput stream{};
  std::vector<unsigned char>& out;
  explicit VectorOutput(std::vector<unsigned char>& target) : out(target) {
    out.clear();
    stream.streamImport = this;
    stream.streamSize = ~static_cast<hpatch_StreamPos_t>(0);
    stream.write = &VectorOutput::write;
    stream.read_writed = &VectorOutput::readWritten;
  }
  static hpatch_BOOL write(const hpatch_TStreamOutput* s, hpatch_StreamPos_t pos, const unsigned char* data,
                           const unsigned char* end) {
    auto& v = static_cast<VectorOutput*>(s->streamImport)->out;
    const auto size = static_cast<size_t>(end - data);
    // A write past the end grows the vector first: writing 4 bytes at position 10 of an 8-byte
    // vector resizes it to 14, leaving bytes 8 and 9 zero.
    if (v.size() < pos + size) v.resize(static_cast<size_t>(pos + size));
    std::copy(data, end, v.begin() + static_cast<std::ptrdiff_t>(pos));
    return hpatch_TRUE;
  }
  static hpatch_BOOL readWritten(const hpatch_TStreamOutput* s, hpatch_StreamPos_t pos, unsigned char* out,
                                 unsigned char* end) {
    auto& v = static_cast<VectorOutput*>(s->streamImport)->out;
    // Reading back beyond what has been written so far fails.
    if (pos + static_cast<size_t>(end - out) > v.size()) return hpatch_FALSE;
    std::copy(v.begin() + static_cast<std::ptrdiff_t>(pos), v.begin() + static_cast<std::ptrdiff_t>(pos + (end - out)),
              out);
    return hpatch_TRUE;
  }
};

}  // namespace

bool isKnownCompression(const std::string& name) { return name == "none" || findCompressor(name) != nullptr; }

bool makeDelta(const std::filesystem::path& oldFile, const std::filesystem::path& newFile,
               const std::string& compression, std::vector<unsigned char>& out, std::string& error) {
  const hdiff_TCompress* compressor = findCompressor(compression);
  // file_size throws for a missing file; the catch below turns that into an error message.
  try {
    const auto oldSize = std::filesystem::file_size(oldFile);
    const auto newSize = std::filesystem::file_size(newFile);
    // Both sizes must be within 64 MiB for the in-memory path; one large file sends both through
    // the streaming path.
    if (oldSize <= kInMemoryLimit && newSize <= kInMemoryLimit) {
      std::vector<unsigned char> oldData, newData;
      if (!readWhole(oldFile, oldData) || !readWhole(newFile, newData)) {
        error = "cannot read " + oldFile.string() + " or " + newFile.string();
        return false;
      }
      create_compressed_diff(newData.data(), newData.data() + newData.size(), oldData.data(),
                             oldData.data() + oldData.size(), out, compressor);
    } else {
      FileInput oldInput(oldFile), newInput(newFile);
      if (!oldInput.in || !newInput.in) {
        error = "cannot read " + oldFile.string() + " or " + newFile.string();
        return false;
      }
      VectorOutput output(out);
      // The library takes the new file first and the old file second, as in the in-memory call.
      create_compressed_diff_stream(&newInput.stream, &oldInput.stream, &output.stream, compressor);
    }
  } catch (const std::exception& e) {
    error = std::string("diff failed: ") + e.what();
    return false;
  }
  return true;
}

}  // namespace qztools
