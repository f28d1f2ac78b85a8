/*
 * Create keeps only the entries that have both a format and a medium. Find is a linear first-match
 * search over them. GetData answers only with global-memory media, while QueryGetData accepts any
 * matching kind.
 */
#include "QZLauncherCEF/cefclient/browser/data_object_win.h"

#include <algorithm>

namespace client {

std::shared_ptr<DataObjectWin> DataObjectWin::Create(const std::vector<FormatEtc>& formats,
                                                     const std::vector<StgMedium>& media) {
  // For example, 3 formats with 2 media give 2 entries, and the third format is dropped.
  const size_t count = std::min(formats.size(), media.size());
  return std::make_shared<DataObjectWin>(std::vector<FormatEtc>(formats.begin(), formats.begin() + count),
                                         std::vector<StgMedium>(media.begin(), media.begin() + count));
}

const StgMedium* DataObjectWin::Find(const FormatEtc& format) const {
  for (size_t i = 0; i < formats_.size(); ++i) {
    const FormatEtc& entry = formats_[i];
    // tymed is a bit mask, so one shared storage bit is enough, while the format and aspect must
    // be equal.
    if ((entry.tymed & format.tymed) != 0 && entry.format == format.format && entry.aspect == format.aspect) {
      return &media_[i];
    }
  }
  return nullptr;
}

HResult DataObjectWin::GetData(const FormatEtc& format, StgMedium& medium) const {
  const StgMedium* found = Find(format);
  // A matching entry stored in another kind of medium still answers kDvEFormatEtc here.
  if (!found || found->tymed != kTymedHGlobal) return kDvEFormatEtc;
  medium = *found;
  return kSOk;
}

HResult DataObjectWin::QueryGetData(const FormatEtc& format) const {
  return Find(format) ? kSOk : kDvEFormatEtc;
}

HResult DataObjectWin::EnumFormatEtc(std::shared_ptr<DragEnumFormatEtc>& enumerator) const {
  // With no formats there is nothing to enumerate, and Create would give no enumerator.
  if (formats_.empty()) return kEInvalidArg;
  enumerator = DragEnumFormatEtc::Create(formats_);
  return enumerator ? kSOk : kEOutOfMemory;
}

}  // namespace client
