// Drag data as a set of formats, each with its block of bytes, copied at construction: what a
// drag the page starts offers to other programs, and what a drop from another program brought.
// Shared object (std::shared_ptr). One thread: the UI thread.
#pragma once

#include <memory>
#include <vector>

#include "QZLauncherCEF/cefclient/browser/drag_enum_format_etc.h"
#include "QZLauncherCEF/cefclient/browser/osr_dragdrop_types.h"

namespace client {

class DataObjectWin {
 public:
  // `formats` and `media` pair up; the shorter list decides how many entries there are.
  static std::shared_ptr<DataObjectWin> Create(const std::vector<FormatEtc>& formats,
                                               const std::vector<StgMedium>& media);

  // A copy of the first entry with the requested format and aspect whose storage shares a kind
  // with the request; kDvEFormatEtc when there is none.
  HResult GetData(const FormatEtc& format, StgMedium& medium) const;
  HResult QueryGetData(const FormatEtc& format) const;
  // An enumerator over the formats (both directions alike); kEInvalidArg without formats.
  HResult EnumFormatEtc(std::shared_ptr<DragEnumFormatEtc>& enumerator) const;

  const std::vector<FormatEtc>& formats() const { return formats_; }

  DataObjectWin(std::vector<FormatEtc> formats, std::vector<StgMedium> media)
      : formats_(std::move(formats)), media_(std::move(media)) {}

 private:
  const StgMedium* Find(const FormatEtc& format) const;

  std::vector<FormatEtc> formats_;
  std::vector<StgMedium> media_;
};

}  // namespace client
