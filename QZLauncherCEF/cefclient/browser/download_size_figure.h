// The bytes done that the page's SIZE shows while a download runs: the bytes of the files already
// finished plus those of the transfer under way, so that SIZE moves during a file and not only at
// its end. The figure never exceeds the total shown beside it and never goes back while that total
// stays the same. UI thread only (the progress bridge's state).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace client {

class DownloadSizeFigure {
 public:
  // A new download of `total` bytes starts at 0; `shown` says whether the page shows that 0 already.
  void Restart(std::uint64_t total, bool shown);
  // A file ended: `bytes_done` are the bytes of the finished files. Returns the figure to show.
  std::uint64_t FilesDone(std::uint64_t bytes_done, std::uint64_t total);
  // The run has succeeded: all that it counted is there, also when the window never saw the end of
  // its last file (the message queue drops its oldest ids when the window falls behind). Returns
  // the figure, the total (0 when the run had no download of known size).
  std::uint64_t Complete();
  // Progress of the transfer named `name`: `done` of its `transfer_total` bytes. Returns the figure
  // to show when the page should get it (it grew, or the total changed since it was last shown).
  std::optional<std::uint64_t> Transfer(const std::wstring& name, std::uint64_t done, std::uint64_t transfer_total,
                                        std::uint64_t total);

 private:
  // Starts a new figure when `total` is not the one the figure belongs to.
  void Follow(std::uint64_t total);

  std::uint64_t total_ = 0;
  std::uint64_t shown_ = 0;     // the highest figure given to the page for `total_`
  std::uint64_t base_ = 0;      // the figure when the transfer `name_` began
  std::wstring name_;           // the transfer under way
  bool on_page_ = true;         // whether the page shows `shown_`
};

}  // namespace client
