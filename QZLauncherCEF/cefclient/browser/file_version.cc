/*
 * Embeds this program's version as an ELF note and reads the same kind of note back from any
 * little-endian ELF file. getFileVersionText checks the identification bytes and reads the section
 * header table with the header types of the file's class. It then scans each SHT_NOTE section of
 * at most 1 MiB for a note named "QZLauncher" of type 1. The first such note decides the result.
 * The section table, each section and each note are checked against the file or section size
 * before they are read.
 */
#include "QZLauncherCEF/cefclient/browser/file_version.h"

#include <elf.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#ifndef QZ_LAUNCHER_VERSION_MAJOR
// Without version macros from the build, the note says 1.0.0.0.
#define QZ_LAUNCHER_VERSION_MAJOR 1
#define QZ_LAUNCHER_VERSION_MINOR 0
#define QZ_LAUNCHER_VERSION_BUILD 0
#define QZ_LAUNCHER_VERSION_REVISION 0
#endif

namespace client {

namespace {

constexpr char kNoteName[] = "QZLauncher";
constexpr std::uint32_t kNoteType = 1;

// Laid out as an ELF note: three header words, then the name padded to a 4-byte boundary, then the
// 8-byte descriptor. With the 11-byte name, the descriptor starts at byte 24.
struct VersionNote {
  std::uint32_t name_size;
  std::uint32_t desc_size;
  std::uint32_t type;
  char name[12];  // "QZLauncher" and its terminator, padded to 4 bytes
  std::uint32_t most_significant;
  std::uint32_t least_significant;
};

// In a section of its own whose name makes the assembler mark it as a note.
__attribute__((section(".note.qzlauncher.version"), used, aligned(4)))
const VersionNote kVersionNote = {
    sizeof(kNoteName), 8, kNoteType, "QZLauncher",
    (QZ_LAUNCHER_VERSION_MAJOR << 16) | QZ_LAUNCHER_VERSION_MINOR,
    (QZ_LAUNCHER_VERSION_BUILD << 16) | QZ_LAUNCHER_VERSION_REVISION};

std::string FormatVersion(std::uint32_t ms, std::uint32_t ls) {
  char text[64];
  std::snprintf(text, sizeof(text), "%u.%u.%u.%u", ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF);
  return text;
}

// Rounds up to a multiple of 4: 11 gives 12, and 12 stays 12.
constexpr std::uint32_t Align4(std::uint32_t value) { return (value + 3u) & ~3u; }

// The notes of one SHT_NOTE section: kFileVersionOk with the text, kFileVersionBadBlock for a
// version note of the wrong size, kFileVersionMissing when the section has none.
int FindVersionNote(const std::vector<char>& notes, std::string& out) {
  size_t at = 0;
  while (at + 12 <= notes.size()) {
    std::uint32_t header[3];
    std::memcpy(header, notes.data() + at, sizeof(header));
    // Summed in 64 bits so that a huge size field cannot wrap. With name size 11 and descriptor
    // size 8, the descriptor spans at+24 to at+32.
    const std::uint64_t name_end = at + 12 + std::uint64_t{Align4(header[0])};
    const std::uint64_t desc_end = name_end + Align4(header[1]);
    // A note running past the section ends the scan, which is treated as no version note.
    if (header[0] > notes.size() || header[1] > notes.size() || desc_end > notes.size()) break;
    const char* name = notes.data() + at + 12;
    if (header[2] == kNoteType && header[0] == sizeof(kNoteName) && std::memcmp(name, kNoteName, sizeof(kNoteName)) == 0) {
      // A matching name with a descriptor other than 8 bytes stops the search at once.
      if (header[1] != 8) return kFileVersionBadBlock;
      std::uint32_t words[2];
      std::memcpy(words, notes.data() + name_end, sizeof(words));
      out = FormatVersion(words[0], words[1]);
      return kFileVersionOk;
    }
    // Each step advances at least 12 bytes, so the loop always ends.
    at = static_cast<size_t>(desc_end);
  }
  return kFileVersionMissing;
}

// Section headers of a little-endian ELF file of either class, read as 64-bit values.
struct Section {
  std::uint32_t type = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

template <class Ehdr, class Shdr>
int ReadSections(std::ifstream& file, std::uint64_t file_size, std::vector<Section>& out) {
  Ehdr header;
  file.seekg(0);
  // A file shorter than the ELF header counts as having no version.
  if (!file.read(reinterpret_cast<char*>(&header), sizeof(header))) return kFileVersionMissing;
  if (header.e_shoff == 0 || header.e_shnum == 0) return kFileVersionMissing;
  // Entries of another size could not be read as Shdr structs, so this counts as a read failure.
  if (header.e_shentsize != sizeof(Shdr)) return kFileVersionReadFailed;
  const std::uint64_t table_end = header.e_shoff + std::uint64_t{header.e_shnum} * sizeof(Shdr);
  if (table_end > file_size) return kFileVersionReadFailed;
  file.seekg(static_cast<std::streamoff>(header.e_shoff));
  for (unsigned i = 0; i < header.e_shnum; ++i) {
    Shdr section;
    if (!file.read(reinterpret_cast<char*>(&section), sizeof(section))) return kFileVersionReadFailed;
    out.push_back({section.sh_type, section.sh_offset, section.sh_size});
  }
  return kFileVersionOk;
}

}  // namespace

int getFileVersionText(const std::string& path, std::string& out) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return kFileVersionMissing;
  file.seekg(0, std::ios::end);
  const std::uint64_t file_size = static_cast<std::uint64_t>(file.tellg());
  unsigned char ident[EI_NIDENT] = {};
  file.seekg(0);
  if (!file.read(reinterpret_cast<char*>(ident), sizeof(ident))) return kFileVersionMissing;
  // The header fields are copied as raw bytes into the Elf structs, so only little-endian files
  // are accepted.
  if (std::memcmp(ident, ELFMAG, SELFMAG) != 0 || ident[EI_DATA] != ELFDATA2LSB) return kFileVersionMissing;

  std::vector<Section> sections;
  int result = kFileVersionMissing;
  // Any other class leaves the result at kFileVersionMissing.
  if (ident[EI_CLASS] == ELFCLASS64) {
    result = ReadSections<Elf64_Ehdr, Elf64_Shdr>(file, file_size, sections);
  } else if (ident[EI_CLASS] == ELFCLASS32) {
    result = ReadSections<Elf32_Ehdr, Elf32_Shdr>(file, file_size, sections);
  }
  if (result != kFileVersionOk) return result;

  constexpr std::uint64_t kMaxNoteSection = 1 << 20;  // notes are small; a larger one is not ours
  for (const Section& section : sections) {
    if (section.type != SHT_NOTE || section.size == 0 || section.size > kMaxNoteSection) continue;
    // Written as a subtraction so that offset plus size cannot overflow.
    if (section.offset > file_size || section.size > file_size - section.offset) return kFileVersionReadFailed;
    std::vector<char> notes(static_cast<size_t>(section.size));
    file.clear();
    file.seekg(static_cast<std::streamoff>(section.offset));
    if (!file.read(notes.data(), static_cast<std::streamsize>(notes.size()))) return kFileVersionReadFailed;
    const int found = FindVersionNote(notes, out);
    // Ok or BadBlock ends the search; a section without the note moves on to the next.
    if (found != kFileVersionMissing) return found;
  }
  return kFileVersionMissing;
}

// The version of this build, taken from kVersionNote rather than from the file on disk.
std::string GetLauncherVersionText() {
  return FormatVersion(kVersionNote.most_significant, kVersionNote.least_significant);
}

}  // namespace client
