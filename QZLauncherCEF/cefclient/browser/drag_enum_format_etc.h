// The list of formats a data object offers, read with a cursor: Next hands out up to a given
// number and moves on, Skip moves on, Reset goes back to the start, Clone copies list and cursor.
// Shared object (std::shared_ptr). One thread: the UI thread.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "QZLauncherCEF/cefclient/browser/osr_dragdrop_types.h"

namespace client {

class DragEnumFormatEtc {
 public:
  // Null when there are no formats.
  static std::shared_ptr<DragEnumFormatEtc> Create(const std::vector<FormatEtc>& formats);

  // Appends up to `count` formats from the cursor to `out`; kSOk when `count` were given, else
  // kSFalse. `fetched` (optional) is the number given.
  HResult Next(std::size_t count, std::vector<FormatEtc>& out, std::size_t* fetched);
  // kSFalse when the cursor is then past the end.
  HResult Skip(std::size_t count);
  HResult Reset();
  // kEInvalidArg without formats.
  HResult Clone(std::shared_ptr<DragEnumFormatEtc>& out) const;

  explicit DragEnumFormatEtc(std::vector<FormatEtc> formats, std::size_t cursor = 0)
      : formats_(std::move(formats)), cursor_(cursor) {}

 private:
  std::vector<FormatEtc> formats_;
  std::size_t cursor_ = 0;
};

}  // namespace client
