/*
 * Hands out a copied format list through a cursor that may sit one past its end.
 */
#include "QZLauncherCEF/cefclient/browser/drag_enum_format_etc.h"

#include <algorithm>

namespace client {

std::shared_ptr<DragEnumFormatEtc> DragEnumFormatEtc::Create(const std::vector<FormatEtc>& formats) {
  if (formats.empty()) return nullptr;
  return std::make_shared<DragEnumFormatEtc>(formats);
}

HResult DragEnumFormatEtc::Next(std::size_t count, std::vector<FormatEtc>& out, std::size_t* fetched) {
  std::size_t copied = 0;
  while (copied < count && cursor_ < formats_.size()) {
    out.push_back(formats_[cursor_++]);
    ++copied;
  }
  if (fetched) *fetched = copied;
  // For example, asking for 4 of 3 remaining copies 3 and answers kSFalse.
  return copied == count ? kSOk : kSFalse;
}

HResult DragEnumFormatEtc::Skip(std::size_t count) {
  // Capping `count` keeps the sum from overflowing. With 3 formats, Skip(2) from 1 lands on 3 and
  // gives kSOk, while Skip(5) from 0 lands on 4 and gives kSFalse.
  cursor_ = std::min(cursor_ + std::min(count, formats_.size() + 1), formats_.size() + 1);
  return cursor_ > formats_.size() ? kSFalse : kSOk;
}

HResult DragEnumFormatEtc::Reset() {
  cursor_ = 0;
  return kSOk;
}

HResult DragEnumFormatEtc::Clone(std::shared_ptr<DragEnumFormatEtc>& out) const {
  if (formats_.empty()) return kEInvalidArg;
  // The clone carries the current position, not a fresh start.
  out = std::make_shared<DragEnumFormatEtc>(formats_, cursor_);
  return kSOk;
}

}  // namespace client
