// The commit journal reader over arbitrary bytes (the journal lies in the game folder, where
// anything may have changed it). A journal it takes names only plain relative paths outside the
// staging folder, and reads back the same after being written again. An input that starts with
// "~" is read once more with its last line's checksum made right, so that the lines inside are
// reached too.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "StandIns/expapply/CommitJournal.h"

namespace {

void check(std::string_view text) {
  const auto journal = expapply::CommitJournal::parse(text);
  if (!journal) return;
  for (const auto& op : journal->ops) {
    if (op.path.empty() || op.path.front() == '/' || expapply::isReservedPath(op.path)) std::abort();
  }
  const std::string written = journal->serialize();
  const auto again = expapply::CommitJournal::parse(written);
  if (!again || again->serialize() != written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  check(text);
  if (text.empty() || text.front() != '~') return 0;
  // "~<first line>\n<body>": the body's checksum as the last line.
  text.remove_prefix(1);
  const size_t first = text.find('\n');
  if (first == std::string_view::npos) return 0;
  const std::string_view body = text.substr(first + 1);
  char end[32];
  std::snprintf(end, sizeof end, "end %08lx\n",
                crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
  check(std::string(text) + end);
  return 0;
}
