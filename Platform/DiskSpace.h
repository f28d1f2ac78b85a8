// Free disk space of the file system that holds a folder (the bytes an unprivileged user may still
// write). Tests install their own source to drive the answer. Thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>

namespace platform {

class DiskSpaceSource {
 public:
  virtual ~DiskSpaceSource() = default;
  // False when the free space cannot be read.
  virtual bool freeBytes(const std::filesystem::path& folder, std::uint64_t& out) = 0;
};

// Free bytes available to the user on the file system of `folder`; false (out untouched) when the
// query fails.
bool queryFreeDiskSpace(const std::filesystem::path& folder, std::uint64_t& out);

// Installs a source for tests (nullptr restores the system query). The source must outlive its
// installation.
void setDiskSpaceSource(DiskSpaceSource* source);

}  // namespace platform
