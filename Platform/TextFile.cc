#include "Platform/TextFile.h"

#include <cerrno>

#include "Platform/NoFollowFile.h"

namespace platform {

bool readWholeFile(const std::filesystem::path& path, std::string& out) {
  // Never through a link, and a FIFO or device there cannot block (Platform/NoFollowFile.h).
  const int error = readFileBytes(path.string(), out);
  if (error != 0) errno = error;  // as a failed open leaves it
  return error == 0;
}

std::string_view trimAsciiSpace(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace platform
