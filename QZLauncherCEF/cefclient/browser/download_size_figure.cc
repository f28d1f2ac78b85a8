#include "QZLauncherCEF/cefclient/browser/download_size_figure.h"

#include <algorithm>

namespace client {

void DownloadSizeFigure::Restart(std::uint64_t total, bool shown) {
  total_ = total;
  shown_ = 0;
  base_ = 0;
  name_.clear();
  on_page_ = shown;
}

void DownloadSizeFigure::Follow(std::uint64_t total) {
  if (total != total_) Restart(total, false);
}

std::uint64_t DownloadSizeFigure::FilesDone(std::uint64_t bytes_done, std::uint64_t total) {
  Follow(total);
  // The finished files are the figure; a lower value (a report that counted fewer bytes) never
  // pulls SIZE back.
  shown_ = std::max(shown_, bytes_done);
  on_page_ = true;
  return shown_;
}

std::uint64_t DownloadSizeFigure::Complete() {
  shown_ = total_;
  on_page_ = true;
  return total_;
}

std::optional<std::uint64_t> DownloadSizeFigure::Transfer(const std::wstring& name, std::uint64_t done,
                                                          std::uint64_t transfer_total, std::uint64_t total) {
  Follow(total);
  // A new transfer counts on top of what SIZE shows; a repeated attempt of the same file starts
  // from the same place again, so its bytes are never counted twice.
  if (name != name_) {
    name_ = name;
    base_ = shown_;
  }
  const std::uint64_t current = std::min(done, transfer_total);
  const std::uint64_t figure = base_ >= total ? total : base_ + std::min(current, total - base_);
  if (on_page_ && figure <= shown_) return std::nullopt;
  shown_ = std::max(shown_, figure);
  on_page_ = true;
  return shown_;
}

}  // namespace client
