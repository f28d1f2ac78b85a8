// The progress bridge: the window timer's handler that shows one patcher message per tick in the
// page, the page calls of the progress display, and the arithmetic behind them (percentages, size,
// speed and time texts, the remaining-time estimates). UI thread only.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "Platform/TickClock.h"
#include "Platform/WideFormat.h"
#include "QZLauncherCEF/cefclient/browser/page_call.h"
#include "QZLauncherCEF/cefclient/browser/root_window_win.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "QZLauncherCEF/environment/Telemetry.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"

namespace client {

namespace {

// Binary units: every speed and byte-size text below divides by these, so "KB" means 1024 bytes
// and "MB" 1048576 bytes.
constexpr double kKiB = 1024.0;
constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
constexpr double kTiB = 1024.0 * 1024.0 * 1024.0 * 1024.0;
// The size text A takes its GB step above a million kilobytes.
constexpr float kSizeTextAGigaStepKb = 1000000.0f;
// Longest item name and item text, and longest apply text (characters).
constexpr size_t kMaxItemName = 1023;
constexpr size_t kMaxItemText = 1023;
constexpr size_t kMaxApplyText = 255;
// Minimum time between two estimates that reach the page.
constexpr double kEstimateIntervalMs = 2500.0;
// Number of speed reports averaged into one shown speed; SendDownloadSpeed fills and empties the
// buffer below.
constexpr int kSpeedSamples = 5;

// Process-wide speed smoothing (UI thread).
int g_speed_sample_count = 0;
// Holds up to kSpeedSamples reports; g_speed_sample_count is both the fill level and the next free
// slot.
double g_speed_samples[kSpeedSamples] = {};
// The speed the page shows until the next average or a zero report replaces it.
double g_shown_speed = 0;

// Empties the sample buffer only; g_shown_speed stays, so the page keeps showing the last average
// until ResetSpeedSmoothing clears it too.
void ClearSpeedSamples() {
  g_speed_sample_count = 0;
  std::fill(std::begin(g_speed_samples), std::end(g_speed_samples), 0.0);
}

// Truncates toward zero into an int (out-of-range values saturate; NaN gives 0).
int TruncToInt(double value) {
  // NaN is caught first because it would otherwise fall through both range checks into the cast;
  // e.g. 3e10 gives INT_MAX and -2.7 gives -2.
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (value <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

// NaN gives 0 because std::clamp would pass it through; e.g. 130 gives 100 and -5 gives 0.
double ClampPercent(double value) {
  if (std::isnan(value)) return 0;
  return std::clamp(value, 0.0, 100.0);
}

// Works on its own copy, e.g. "data\\a.pak" becomes "data/a.pak".
std::wstring WithSlashes(std::wstring text) {
  std::replace(text.begin(), text.end(), L'\\', L'/');
  return text;
}

// `format` with its first "%s" replaced by `text` and "%%" by "%"; any other '%' stays as it is.
// The texts come from the UI text file, so they never act as a printf format.
std::wstring FormatOneText(const std::wstring& format, const std::wstring& text) {
  std::wstring out;
  bool substituted = false;
  for (size_t i = 0; i < format.size(); ++i) {
    // A '%' that ends the format has no follower and is copied as it is.
    if (format[i] == L'%' && i + 1 < format.size()) {
      if (format[i + 1] == L'%') {
        out += L'%';
        ++i;
        continue;
      }
      // Only the first "%s" is filled; e.g. "Applying %s (100%%)" with "a/b" gives "Applying a/b
      // (100%)", and a second "%s" stays literal.
      if (format[i + 1] == L's' && !substituted) {
        out += text;
        substituted = true;
        ++i;
        continue;
      }
    }
    out += format[i];
  }
  return out;
}

// "%.2f" + unit in the "C" locale.
std::wstring Fixed2(double value, const wchar_t* unit) { return platform::formatWide(L"%.2f%s", value, unit); }

// The tick count as a double, so the estimate code can mix it with the -1 that TimerStop stores;
// every "/ 60000.0" below turns these milliseconds into minutes.
double Now() { return static_cast<double>(platform::getTickCount()); }

// The minutes of an estimate split into whole minutes and rounded seconds, in single precision.
void SplitMinutesSingle(double minutes, int& whole, int& seconds) {
  // E.g. 2.75 minutes gives whole 2 and seconds trunc(0.75 * 60 + 0.5) = 45.
  const float m = static_cast<float>(minutes);
  whole = TruncToInt(std::trunc(m));
  seconds = TruncToInt((m - std::trunc(m)) * 60.0f + 0.5f);
}

}  // namespace

// ---- one timer tick ----------------------------------------------------------------------------------

// The page's side of each patcher message: one handler per message id, as the page-request table
// has one row per request. Messages without a row are popped without effect (SubPercent,
// OverallPercent, LauncherReplaced, ItemCount to Cancel, ItemNameTotal, the reserved ids,
// ApplyPhaseBegin/End, Additions*, ClientVersion).
struct RootWindowWin::PatchMessageHandlers {
  using Handler = void (*)(RootWindowWin& w, const QZPatcherMessage& m);

  // The handler of a message id; null for the ids without effect.
  static Handler For(std::int32_t id);

  // A count of zero is read as one, so the index divisions in the pack handlers never divide by
  // zero.
  static int CountOrOne(const QZPatcherMessage& m) { return m.count == 0 ? 1 : m.count; }

  // Besides moving the bar, it stores the step bounds that UpdateTimeEstimateByPercent maps its
  // phases onto.
  static void Status(RootWindowWin& w, const QZPatcherMessage& m) {
    w.SendDownloadProgress(m.percent);
    w.step_start_percent_ = static_cast<std::uint32_t>(m.percent);
    w.step_end_percent_ = static_cast<std::uint32_t>(m.nextPercent);
    w.SendMessageText(m.status);
  }
  // The speed smoothing is reset before the zero speed is sent, so that zero reaches the page even
  // when the sample buffer is full.
  static void Finished(RootWindowWin& w, const QZPatcherMessage&) {
    // All that the run counted has arrived: SIZE shows its total.
    if (const std::uint64_t total = w.size_figure_.Complete(); total != 0) w.SendDownloadFileSizeNow(total);
    w.SendDownloadProgress(100);
    w.SendPatchTime(0, 0);
    ResetSpeedSmoothing();  // the finish shows 0, not the mean of the samples held
    w.SendDownloadSpeed(0);
    const std::wstring done = getPatcherUiString(ePatcherUiText_PatchComplete);
    w.SendMessageText(done);
    w.SendMessageText2(done, 3);
    w.SendPatchButtonState(0);
    LauncherConfig* config = LauncherConfig::getInstance();
    if (config->isSilentMode()) {
      // Nobody watches a silent run: the launcher ends here.
      sendTelemetryEvent(eTelemetry_UserCancel);
      shutdownTelemetryQueue();
      config->setExitCode(0);
      // The shared_from_this in OnPatchTimer keeps the window alive while PostClose runs inside
      // this handler.
      if (w.GetWindowHandle() != 0) w.native_->PostClose();
    }
  }
  // A zero subPercent is skipped, so this message never sends the bar back to 0.
  static void Percent(RootWindowWin& w, const QZPatcherMessage& m) {
    if (m.subPercent != 0) w.SendDownloadProgress(m.subPercent);
  }
  static void FileBegin(RootWindowWin& w, const QZPatcherMessage& m) {
    // The first file of a list starts SIZE afresh (unless the record already counts its bytes).
    if (m.index == 1 && m.bytesDone == 0) w.size_figure_.Restart(m.bytesTotal, false);
    w.SendFileDownloadProgress(0);
  }
  // Re-sends the speed last kept by the Speed handler, which SendDownloadSpeed counts as one more
  // smoothing sample.
  static void AuxValue(RootWindowWin& w, const QZPatcherMessage&) {
    w.SendDownloadSpeed(static_cast<double>(w.kept_speed_));
  }
  // A zero or negative speed is kept as 0; SendDownloadSpeed turns that 0 into a shown speed of 0
  // only while its buffer is not full.
  static void Speed(RootWindowWin& w, const QZPatcherMessage& m) {
    // Saturated: a float may exceed what 64 bits hold.
    w.kept_speed_ = m.speed > 0 ? static_cast<std::uint64_t>(std::min(static_cast<double>(m.speed), 1e19)) : 0;
    w.SendDownloadSpeed(static_cast<double>(w.kept_speed_));
  }
  static void FileProgress(RootWindowWin& w, const QZPatcherMessage& m) {
    w.SendDownloadFileSizeNow(w.size_figure_.FilesDone(m.bytesDone, m.bytesTotal));
  }
  static void StatusText(RootWindowWin& w, const QZPatcherMessage& m) { w.SendMessageText(m.status); }
  static void ItemPercent(RootWindowWin& w, const QZPatcherMessage& m) { w.SendDownloadProgress(m.percent); }
  // Stamps the time from which the next rise in the estimate value is measured.
  static void TimerStart(RootWindowWin& w, const QZPatcherMessage&) { w.estimate_tick_ = Now(); }
  static void TimerStop(RootWindowWin& w, const QZPatcherMessage&) {
    w.estimate_tick_ = -1;
    w.estimate_value_ = 0;
  }
  static void TotalSize(RootWindowWin& w, const QZPatcherMessage& m) { w.ShowNewDownloadSize(m.bytesTotal); }
  // A nameless item gives an empty text, and then neither the text nor the file bar changes.
  static void ItemName(RootWindowWin& w, const QZPatcherMessage& m) {
    const std::wstring item = BuildItemStatusText(m);
    if (!item.empty()) {
      w.SendMessageText(item);
      w.SendFileDownloadProgress(0);
    }
  }
  // E.g. 50,000,000 of 200,000,000 gives 50 / 200 * 100 = 25; the 0.01 floor keeps a zero total
  // from dividing by zero, and the clamp then caps the result at 100.
  static void TransferStats(RootWindowWin& w, const QZPatcherMessage& m) {
    const double p = ClampPercent((static_cast<double>(m.transferDone) / 1000000.0 * 100.0) /
                                  std::max(0.01, static_cast<double>(m.transferTotal) / 1000000.0));
    w.SendDownloadSpeed(static_cast<double>(m.transferSpeed));
    w.SendMessageText(m.status);
    // The transfer covers the first quarter of the step, e.g. step 20 to 100 at p 50 gives 20 + 80
    // * 0.25 * 50 / 100 = 30.
    w.UpdateTimeEstimateByPercent(0, 0.25, p);
  }
  static void ApplyEstimate(RootWindowWin& w, const QZPatcherMessage& m) {
    // With b 0 the value is fixed at the quarter mark, e.g. step 20 to 100 always gives 40
    // whatever the percent.
    w.UpdateTimeEstimateByPercent(0.25, 0, ClampPercent(m.applyPercent));
  }
  static void ApplyProgress(RootWindowWin& w, const QZPatcherMessage& m) {
    const double p = ClampPercent(m.applyPercent);
    // Truncation comes after substitution, so a long name can cut off the end of the format's
    // text.
    std::wstring text = FormatOneText(getPatcherUiString(ePatcherUiText_ApplyingFile), WithSlashes(m.name));
    if (text.size() > kMaxApplyText) text.resize(kMaxApplyText);
    w.SendMessageText(text);
    w.SendFileDownloadProgress(static_cast<int>(p));
    // Apply fills the remaining three quarters, e.g. step 20 to 100 at p 50 gives 20 + 20 + 80 *
    // 0.75 * 0.5 = 70.
    w.UpdateTimeEstimateByPercent(0.25, 0.75, p);
  }
  static void RepairDownloadBegin(RootWindowWin& w, const QZPatcherMessage&) {
    w.SendMessageText(getPatcherUiString(ePatcherUiText_RepairDownloading));
    // Resets both size texts and the size record to zero for the repair download.
    w.ShowNewDownloadSize(0);
  }
  static void RepairDownloadEnd(RootWindowWin& w, const QZPatcherMessage&) {
    w.SendDownloadProgress(0);
    w.SendFileDownloadProgress(0);
  }
  static void TransferProgressNamed(RootWindowWin& w, const QZPatcherMessage& m) {
    w.SendFileDownloadProgress(ComputePercent(m.transferDone, m.transferTotal));
    w.SendDownloadSpeed(static_cast<double>(m.transferSpeed));
  }
  static void TransferProgress(RootWindowWin& w, const QZPatcherMessage& m) {
    w.SendDownloadSpeed(static_cast<double>(m.transferSpeed));
    // The total is turned into kilobytes, the unit SendDownloadFileSizeFull expects.
    w.SendDownloadFileSizeFull(static_cast<float>(static_cast<double>(m.bytesTotal) / 1024.0));
    // SIZE moves with the file's bytes, not only when the file ends.
    const std::optional<std::uint64_t> size_now =
        w.size_figure_.Transfer(m.name, m.transferDone, m.transferTotal, m.bytesTotal);
    if (size_now) w.SendDownloadFileSizeNow(*size_now);
    // The overall bar follows the item index, e.g. index 3 of 12 gives 25.
    if (m.count != 0 && m.index != 0) {
      w.SendDownloadProgress(TruncToInt(static_cast<double>(m.index) / m.count * 100.0));
    }
    // Only when both figures are known do the file bar and the item text change.
    if (m.transferDone != 0 && m.transferTotal != 0) {
      w.SendFileDownloadProgress(ComputePercent(m.transferDone, m.transferTotal));
      const std::wstring item = BuildItemStatusText(m);
      if (!item.empty()) w.SendMessageText(item);
    }
  }
  static void PackProgress(RootWindowWin& w, const QZPatcherMessage& m) {
    // Float arithmetic, e.g. index 7 of 8 gives 87.5 and then 87.
    w.SendDownloadProgress(TruncToInt(static_cast<float>(m.index) * 100.0f / static_cast<float>(CountOrOne(m))));
    w.SendFileDownloadProgress(0);
  }
  // Fixes the step bounds at 14 to 100 for the remaining-time estimates of the install.
  static void InstallDownloadBegin(RootWindowWin& w, const QZPatcherMessage&) {
    w.SendMessageText(getPatcherUiString(ePatcherUiText_Installing));
    w.SendPatchButtonState(1);
    w.step_start_percent_ = 14;
    w.step_end_percent_ = 100;
  }
  static void InstallDownloadEnd(RootWindowWin& w, const QZPatcherMessage&) {
    w.SendDownloadProgress(0);
    w.SendPatchButtonState(2);
  }
  static void InstallPackCheck(RootWindowWin& w, const QZPatcherMessage& m) {
    // Moves the bar within 5 to 15, e.g. index 4 of 8 gives 5 + 5 = 10.
    w.SendDownloadProgress(5 + std::clamp(TruncToInt(10.0 * m.index / CountOrOne(m)), 0, 10));
    w.SendFileDownloadProgress(0);
  }
  static void PackChecked(RootWindowWin& w, const QZPatcherMessage& m) {
    w.UpdateTimeEstimateByCount(CountOrOne(m), m.index);
  }
  // These phase labels take the speed slot directly and leave the smoothing state untouched.
  static void ApplyBegins(RootWindowWin& w, const QZPatcherMessage&) { w.SendDownloadSpeedText(L"Apply Files"); }
  static void CheckBegins(RootWindowWin& w, const QZPatcherMessage&) { w.SendDownloadSpeedText(L"Check Files"); }
  static void DownloadTime(RootWindowWin& w, const QZPatcherMessage& m) {
    // A nonzero done count and a total no smaller than it keep the division and the subtraction
    // below valid.
    if (m.bytesDone != 0 && m.bytesTotal >= m.bytesDone) {
      // An unsigned 32-bit difference, so a wrap of the tick counter between startTick and now
      // still yields the elapsed milliseconds.
      const std::uint32_t elapsed = platform::getTickCount() - m.startTick;
      // The rate so far applied to the rest: e.g. 100 MB done in 60000 ms of a 400 MB total gives
      // 300 * 60000 / 100 / 60000 = 3 minutes, sent as "3:00".
      const double minutes = static_cast<double>(m.bytesTotal - m.bytesDone) * elapsed /
                             static_cast<double>(m.bytesDone) / 60000.0;
      const double whole = std::trunc(minutes);
      w.SendPatchTime(TruncToInt(whole), TruncToInt((minutes - whole) * 60.0 + 0.5));
    }
  }
};

// The table is built once and searched linearly; the pack-check and repair-pack ids share one
// handler, and any id not listed gives null.
RootWindowWin::PatchMessageHandlers::Handler RootWindowWin::PatchMessageHandlers::For(std::int32_t id) {
  using H = PatchMessageHandlers;
  static const struct Row {
    std::int32_t id;
    Handler handler;
  } kRows[] = {
      {ePatcherMessage_Status, H::Status},
      {ePatcherMessage_Finished, H::Finished},
      {ePatcherMessage_Percent, H::Percent},
      {ePatcherMessage_FileBegin, H::FileBegin},
      {ePatcherMessage_AuxValue, H::AuxValue},
      {ePatcherMessage_Speed, H::Speed},
      {ePatcherMessage_FileProgress, H::FileProgress},
      {ePatcherMessage_StatusText, H::StatusText},
      {ePatcherMessage_ItemPercent, H::ItemPercent},
      {ePatcherMessage_TimerStart, H::TimerStart},
      {ePatcherMessage_TimerStop, H::TimerStop},
      {ePatcherMessage_TotalSize, H::TotalSize},
      {ePatcherMessage_ItemName, H::ItemName},
      {ePatcherMessage_TransferStats, H::TransferStats},
      {ePatcherMessage_ApplyEstimate, H::ApplyEstimate},
      {ePatcherMessage_ApplyProgress, H::ApplyProgress},
      {ePatcherMessage_RepairDownloadBegin, H::RepairDownloadBegin},
      {ePatcherMessage_RepairDownloadEnd, H::RepairDownloadEnd},
      {ePatcherMessage_TransferProgressNamed, H::TransferProgressNamed},
      {ePatcherMessage_TransferProgress, H::TransferProgress},
      {ePatcherMessage_PackCheckProgress, H::PackProgress},
      {ePatcherMessage_RepairPackProgress, H::PackProgress},
      {ePatcherMessage_InstallDownloadBegin, H::InstallDownloadBegin},
      {ePatcherMessage_InstallDownloadEnd, H::InstallDownloadEnd},
      {ePatcherMessage_InstallPackCheck, H::InstallPackCheck},
      {ePatcherMessage_PackChecked, H::PackChecked},
      {ePatcherMessage_ApplyBegins, H::ApplyBegins},
      {ePatcherMessage_CheckBegins, H::CheckBegins},
      {ePatcherMessage_DownloadTime, H::DownloadTime},
  };
  for (const Row& row : kRows) {
    if (row.id == id) return row.handler;
  }
  return nullptr;
}

void RootWindowWin::OnPatchTimer() {
  // While a popup is open nothing is popped, so the messages wait in the queue for later ticks.
  if (popup_) return;
  QZPatcherMessage m;
  const std::int32_t id = QZPatcherMessageQueue::getInstance().pop(0, &m);
  if (id == ePatcherMessage_None) {
    ShowRunFailure();  // after every message of the run
    return;
  }
  auto self = shared_from_this();  // silent mode's close may release the window
  // One message per tick, so a burst of messages reaches the page over several ticks.
  if (const PatchMessageHandlers::Handler show = PatchMessageHandlers::For(id)) show(*this, m);
}

// ---- page calls ----------------------------------------------------------------------------------------

void RootWindowWin::SendDownloadProgress(int percent) { SendPageCall(GetBrowser(), "setDownloadProgress", {percent}); }

void RootWindowWin::SendFileDownloadProgress(int percent) {
  SendPageCall(GetBrowser(), "setFileDownloadProgress", {percent});
}

void RootWindowWin::SendPatchButtonState(int state) { SendPageCall(GetBrowser(), "setPatchButtonState", {state}); }

// The GB step starts above a million KB but divides by 1048576, e.g. 1,000,500 KB gives "0.95GB";
// 2048 KB gives "2.00MB"; these units carry no space, unlike FormatByteSize.
void RootWindowWin::SendDownloadFileSizeFull(float kilobytes) {
  std::wstring text;
  if (kilobytes > kSizeTextAGigaStepKb) {
    text = Fixed2(kilobytes / 1048576.0f, L"GB");
  } else if (kilobytes > 1024.0f) {
    text = Fixed2(kilobytes / 1024.0f, L"MB");
  } else {
    text = Fixed2(kilobytes, L"KB");
  }
  SendPageCall(GetBrowser(), "setDownloadFileSizeFull", {text});
}

void RootWindowWin::SendDownloadFileSizeNow(std::uint64_t bytes) {
  SendPageCall(GetBrowser(), "setDownloadFileSizeNow", {FormatByteSize(bytes)});
}

// Order: the full size text, the current size reset to 0, then the size record restarted from the
// new total.
void RootWindowWin::ShowNewDownloadSize(std::uint64_t total) {
  SendDownloadFileSizeFull(static_cast<float>(static_cast<double>(total) / 1024.0));
  SendDownloadFileSizeNow(0);
  size_figure_.Restart(total, true);
}

// Five reports above 0.001 fill the buffer; the sixth call shows their mean and drops its own
// value, e.g. 100, 200, 300, 400 and 500 KiB/s show 300 KiB/s; other small or negative reports
// only re-send the current text.
void RootWindowWin::SendDownloadSpeed(double bytes_per_second) {
  if (g_speed_sample_count == kSpeedSamples) {
    double sum = 0;
    for (double sample : g_speed_samples) sum += sample;
    g_shown_speed = sum / kSpeedSamples;
    ClearSpeedSamples();  // this report itself is not kept
  } else if (bytes_per_second > 0.001) {
    g_speed_samples[g_speed_sample_count++] = bytes_per_second;
  } else if (bytes_per_second == 0) {
    g_shown_speed = 0;
  }
  const double s = g_shown_speed;
  std::wstring text;
  // Strict comparisons, so exactly 1 MiB/s shows as "1024.00KB/s".
  if (s > kGiB) {
    text = Fixed2(s / kGiB, L"GB/s");
  } else if (s > kMiB) {
    text = Fixed2(s / kMiB, L"MB/s");
  } else {
    text = Fixed2(s / kKiB, L"KB/s");
  }
  SendPageCall(GetBrowser(), "setDownloadSpeed", {text});
}

// Clears the samples and the shown speed, so the next report starts a fresh average.
void RootWindowWin::ResetSpeedSmoothing() {
  ClearSpeedSamples();
  g_shown_speed = 0;
}

void RootWindowWin::SendDownloadSpeedText(const std::wstring& text) {
  SendPageCall(GetBrowser(), "setDownloadSpeed", {text});
}

// Seconds are padded to two digits and minutes of 60 or more split into hours, e.g. 125 minutes 7
// seconds give "2:5:07".
void RootWindowWin::SendPatchTime(int minutes, int seconds) {
  const std::string second_text = seconds >= 10 ? std::to_string(seconds) : "0" + std::to_string(seconds);
  const std::string minute_text =
      minutes >= 60 ? std::to_string(minutes / 60) + ":" + std::to_string(minutes % 60) : std::to_string(minutes);
  SendPageCall(GetBrowser(), "setPatchTime", {minute_text + ":" + second_text});
}

void RootWindowWin::SendMessageText(const std::wstring& text) { SendPageCall(GetBrowser(), "setMessageText", {text}); }

void RootWindowWin::SendMessageText2(const std::wstring& text, int n) {
  SendPageCall(GetBrowser(), "setMessageText2", {text, n});
}

// ---- texts and numbers ----------------------------------------------------------------------------------

int RootWindowWin::ComputePercent(std::uint64_t done, std::uint64_t total) {
  // A zero total gives 0 rather than dividing.
  if (total == 0) return 0;
  // E.g. 1 of 3 gives 33.33 and then 33; the clamp turns a done count above the total into 100.
  const float percent = static_cast<float>(done) / static_cast<float>(total) * 100.0f;
  return std::clamp(TruncToInt(percent), 0, 100);
}

std::wstring RootWindowWin::FormatByteSize(std::uint64_t bytes) {
  // Each threshold is inclusive, e.g. 1024 gives "1.00 KB" and 1536 gives "1.50 KB".
  const float v = static_cast<float>(bytes);
  if (v >= kTiB) return Fixed2(v / static_cast<float>(kTiB), L" TB");
  if (v >= kGiB) return Fixed2(v / static_cast<float>(kGiB), L" GB");
  if (v >= kMiB) return Fixed2(v / static_cast<float>(kMiB), L" MB");
  if (v >= kKiB) return Fixed2(v / static_cast<float>(kKiB), L" KB");
  return Fixed2(v, L" B");
}

std::wstring RootWindowWin::BuildItemStatusText(const QZPatcherMessage& message) {
  // The empty result tells the ItemName and TransferProgress handlers to send no text.
  if (message.name.empty()) return std::wstring();
  const std::wstring name = WithSlashes(message.name.substr(0, kMaxItemName));
  // E.g. status "Downloading" and name "data\\x.pak" give "Downloading[data/x.pak]"; the name
  // alone is capped first, then the whole text.
  std::wstring text = message.status.empty() ? name : message.status + L"[" + name + L"]";
  if (text.size() > kMaxItemText) text.resize(kMaxItemText);
  return text;
}

// ---- remaining time ---------------------------------------------------------------------------------------

void RootWindowWin::UpdateTimeEstimateByPercent(double a, double b, double c) {
  const double start = step_start_percent_;
  const double end = step_end_percent_;
  // No estimate while the step bounds are unset (end 0) or not ascending.
  if (end == 0 || !(start < end)) return;
  // The phase offset a and share b place percent c within the step, and the result is measured
  // against 100.
  UpdateTimeEstimate(ClampPercent(start + (end - start) * a + (end - start) * b * c / 100.0), 100.0);
}

void RootWindowWin::UpdateTimeEstimateByCount(double total, double done) {
  // A missing count shows "0:00" at once.
  if (total <= 0) {
    SendPatchTime(0, 0);
    return;
  }
  UpdateTimeEstimate(done, total);
}

void RootWindowWin::UpdateTimeEstimate(double value, double end) {
  const double now = Now();
  // A value that did not rise restarts the baseline at the current time without sending anything.
  if (value <= estimate_value_) {
    estimate_value_ = value;
    estimate_tick_ = now;
    return;
  }
  // Within the interval the baseline is kept, so the next estimate spans the longer time.
  if (now - estimate_tick_ <= kEstimateIntervalMs) return;
  // Remaining work at the recent rate, e.g. 30 to 40 over 5000 ms with end 100 gives 60 / 10 *
  // 5000 = 30000 ms = 0.5 minutes, shown as "0:30".
  const double minutes = (end - value) / (value - estimate_value_) * (now - estimate_tick_) / 60000.0;
  estimate_value_ = value;
  estimate_tick_ = now;
  int whole = 0, seconds = 0;
  SplitMinutesSingle(minutes, whole, seconds);
  SendPatchTime(whole, seconds);
}

}  // namespace client
