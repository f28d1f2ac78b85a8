/*
 * Turns patcher messages into one progress line. take() maps each message id onto a phase, and
 * each phase claims a share of the distance still left to 99, so the overall percentage only
 * rises. Byte counts feed a window of samples for the speed and a remaining-time estimate. Off a
 * terminal, refresh() writes one line per step. On a terminal it rewrites the current line in
 * place, on a new step or at least every 250 ms. finish() sets 100 only on success and closes the
 * line.
 */
#include "tools/PatchProgressView.h"

#include <algorithm>
#include <cmath>

#include "Platform/LogText.h"
#include "Platform/TextCodec.h"
#include "Platform/TickClock.h"
#include "Platform/WideFormat.h"

namespace qztools {
namespace {

// The scale stays below 100 until the run has succeeded.
constexpr double kRunningCap = 99;
constexpr std::uint32_t kTerminalIntervalMs = 250;
constexpr std::uint32_t kSpeedWindowMs = 3000;
constexpr std::uint32_t kMinSpeedSpanMs = 500;
// A speed is shown while transfer reports keep coming.
constexpr std::uint32_t kTransferActiveMs = 1500;
// Two samples of the percentage estimate are at least this far apart.
constexpr std::uint32_t kEstimateSpacingMs = 2500;
// First percentage of the apply steps (the patch run counts its steps over 3..100).
constexpr int kFirstApplyPercent = 3;
// Share of the binaries in the install's and the repair's preparation (the pack check has the rest).
constexpr double kBinariesShare = 0.3;

// NaN and infinities count as 0, so bad ratios cannot move the scale.
double clamp01(double value) { return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0; }

// Integer division rounds down, so 999 of 1000 shows 99; 100 appears only when done reaches total,
// and overshoot is capped there.
int percentOf(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return 0;
  if (done >= total) return 100;
  return static_cast<int>(static_cast<double>(done) * 100.0 / static_cast<double>(total));
}

// Text from the patch engine or a server list, made safe for a terminal.
std::wstring shown(const std::wstring& text) {
  // Control characters are escaped and backslashes become slashes, so paths look the same on every
  // platform.
  std::wstring out = platform::escapeControlChars(text);
  std::replace(out.begin(), out.end(), L'\\', L'/');
  return out;
}

}  // namespace

PatchProgressView::PatchProgressView(Options options) : _options(std::move(options)) {
  // An injected clock replaces the system tick count; every timing below goes through
  // _options.clock.
  if (!_options.clock) _options.clock = [] { return platform::getTickCount(); };
}

std::wstring PatchProgressView::formatBytes(std::uint64_t bytes) {
  // 1536 bytes give 1.5 KiB. Values are divided until they fall below 1024 or reach TiB, the last
  // unit.
  static const wchar_t* const units[] = {L"KiB", L"MiB", L"GiB", L"TiB"};
  if (bytes < 1024) return std::to_wstring(bytes) + L" B";
  double value = static_cast<double>(bytes) / 1024.0;
  int unit = 0;
  while (value >= 1024.0 && unit < 3) {
    value /= 1024.0;
    ++unit;
  }
  return platform::formatWide(L"%.1f %s", value, units[unit]);
}

std::wstring PatchProgressView::formatDuration(std::uint64_t seconds) {
  // 3725 s gives 1:02:05; 125 s gives 2:05, without an hours field.
  const std::uint64_t hours = seconds / 3600, minutes = seconds / 60 % 60, rest = seconds % 60;
  if (hours > 0) {
    return std::to_wstring(hours) + platform::formatWide(L":%02d:%02d", static_cast<int>(minutes), static_cast<int>(rest));
  }
  return platform::formatWide(L"%d:%02d", static_cast<int>(minutes), static_cast<int>(rest));
}

bool PatchProgressView::downloading() const {
  return _phase == Phase::InstallDownload || _phase == Phase::RepairDownload || _phase == Phase::PatchDownload;
}

bool PatchProgressView::preparing() const { return _phase == Phase::InstallPrep || _phase == Phase::RepairCheck; }

void PatchProgressView::beginInstall() { enterPhase(Phase::InstallPrep); }

void PatchProgressView::beginPatchRun() { enterPhase(Phase::PatchPrep); }

// A phase spans a share of what is left to 99. With _overall at 20, InstallDownload spans 20 to 20
// + 0.8 × 79 = 83.2, so later phases always have room left.
void PatchProgressView::enterPhase(Phase phase) {
  // Entering the current phase again would reset its progress, so it does nothing.
  if (phase == _phase) return;
  double share = 1.0;
  switch (phase) {
    case Phase::InstallPrep: share = 0.05; break;
    case Phase::InstallDownload: share = 0.80; break;
    case Phase::RepairCheck: share = 0.10; break;
    case Phase::RepairDownload: share = 0.70; break;
    case Phase::PatchPrep: share = 0.05; break;
    case Phase::PatchDownload: share = 0.30; break;
    // With verification, apply takes 85% of what is left, and Verify then takes all of the
    // remainder.
    case Phase::Apply: share = _options.verify ? 0.85 : 1.0; break;
    case Phase::Verify:
    case Phase::None: share = 1.0; break;
  }
  _phase = phase;
  _phaseStart = _overall;
  _phaseEnd = _overall + share * (kRunningCap - _overall);
  _phaseProgress = 0;
  clearFile();
  resetLoop();
}

void PatchProgressView::advance(double phaseProgress) {
  phaseProgress = clamp01(phaseProgress);
  // Progress within a phase only moves forward; repeated or lower fractions are ignored.
  if (phaseProgress <= _phaseProgress) return;
  _phaseProgress = phaseProgress;
  const double value = std::min(kRunningCap, _phaseStart + (_phaseEnd - _phaseStart) * phaseProgress);
  // max keeps the overall value from dropping if a phase's start lies below it.
  _overall = std::max(_overall, value);
}

void PatchProgressView::resetLoop() {
  _loopTotal = 0;
  _loopCompleted = 0;
  _fileDone = 0;
  _loopStartTick = _options.clock();
  _samples.clear();
}

void PatchProgressView::clearFile() {
  _file.clear();
  _fileIndex = 0;
  _fileCount = 0;
  _filePercent = -1;
  _fileDone = 0;
}

std::uint64_t PatchProgressView::loopDone() const {
  // Bytes of the current file count only while a file is open, and the sum is capped at the loop's
  // total.
  const std::uint64_t done = _loopCompleted + (_file.empty() ? 0 : _fileDone);
  return _loopTotal > 0 ? std::min(done, _loopTotal) : done;
}

void PatchProgressView::sampleBytes(std::uint32_t now) {
  _samples.emplace_back(now, loopDone());
  while (_samples.size() > 2 && now - _samples.front().first > kSpeedWindowMs) _samples.pop_front();
}

std::uint64_t PatchProgressView::speed(std::uint32_t now) const {
  // Example: 1 MiB more between samples 2000 ms apart gives 1048576 × 1000 / 2000 = 524288 B/s.
  // Zero is returned unless a transfer report came within 1.5 s and the samples span at least 500
  // ms.
  if (!_transferSeen || now - _lastTransferTick > kTransferActiveMs || _samples.size() < 2) return 0;
  const auto& [firstTick, firstBytes] = _samples.front();
  const auto& [lastTick, lastBytes] = _samples.back();
  const std::uint32_t span = lastTick - firstTick;
  if (span < kMinSpeedSpanMs || lastBytes < firstBytes) return 0;
  return (lastBytes - firstBytes) * 1000 / span;
}

void PatchProgressView::take(std::int32_t id, const QZPatcherMessage& m) {
  const std::uint32_t now = _options.clock();
  switch (id) {
    case ePatcherMessage_Status:
      if (!m.status.empty() && m.status != _status) {
        _status = m.status;
        // During apply the file shown is set by apply progress, so a new status keeps it.
        if (_phase != Phase::Apply) clearFile();
      }
      _statusPercent = m.percent;
      _statusNext = m.nextPercent;
      // The apply steps count over 3..100.
      if (_phase == Phase::Apply) advance(static_cast<double>(m.percent - kFirstApplyPercent) / (100 - kFirstApplyPercent));
      break;
    case ePatcherMessage_TotalSize:
      // A total size moves InstallPrep into InstallDownload; from any other phase it moves into
      // PatchDownload.
      enterPhase(_phase == Phase::InstallPrep ? Phase::InstallDownload : Phase::PatchDownload);
      _loopTotal = m.bytesTotal;
      break;
    case ePatcherMessage_FileBegin:
      if (_phase == Phase::RepairCheck && _binariesDone) enterPhase(Phase::RepairDownload);
      // A file index of 0 or 1 outside a download starts a new loop, which resets the byte
      // counters and speed samples.
      if (m.index <= 1 && !downloading()) resetLoop();  // a new loop of files (binaries, additional files)
      // Without a total-size message, the first file's total serves as the loop total.
      if (m.bytesTotal > 0 && _loopTotal == 0) _loopTotal = m.bytesTotal;
      _file = m.detail;
      _fileIndex = m.index;
      _fileCount = m.count;
      _filePercent = 0;
      _fileDone = 0;
      _loopCompleted = m.bytesDone;
      sampleBytes(now);
      break;
    case ePatcherMessage_FileProgress:
      _loopCompleted = m.bytesDone;
      // A file's progress message closes it: its bytes are now part of bytesDone.
      clearFile();
      sampleBytes(now);
      // In patch preparation the file count drives the first half of the phase, e.g. file 3 of 6
      // gives 0.25.
      if (_phase == Phase::PatchPrep && m.count > 0) advance(0.5 * m.index / m.count);
      break;
    case ePatcherMessage_TransferProgressNamed:
    case ePatcherMessage_TransferProgress:
      _transferSeen = true;
      _lastTransferTick = now;
      if (!_file.empty()) {
        _fileDone = m.transferDone;
        _filePercent = percentOf(m.transferDone, m.transferTotal);
      }
      sampleBytes(now);
      break;
    case ePatcherMessage_ApplyPhaseBegin:
      enterPhase(Phase::Apply);
      clearFile();
      break;
    case ePatcherMessage_ApplyPhaseEnd:
      clearFile();
      break;
    case ePatcherMessage_ApplyProgress:
      if (_phase != Phase::Apply) break;
      _file = m.name;
      _filePercent = std::clamp(m.applyPercent, 0, 100);
      _fileIndex = 0;
      _fileCount = 0;
      // Apply progress is placed between this status's percent and the next one. With status 40,
      // next 60 and the file at 50%, the value is 50, which maps to (50 − 3) / 97 of the phase.
      advance((_statusPercent + (_statusNext - _statusPercent) * _filePercent / 100.0 - kFirstApplyPercent) /
              (100 - kFirstApplyPercent));
      break;
    case ePatcherMessage_RepairDownloadBegin:
      enterPhase(Phase::RepairCheck);
      _binariesDone = false;
      break;
    case ePatcherMessage_CheckBegins:
      _binariesDone = true;
      // The end of the binaries puts preparation at 30%.
      if (preparing()) advance(kBinariesShare);
      break;
    case ePatcherMessage_InstallDownloadBegin:
      enterPhase(Phase::InstallPrep);
      break;
    case ePatcherMessage_PackCheckProgress:
      // The verification's pack check begins (the repair's check sends the same id).
      if (_options.verify && _phase == Phase::Apply) enterPhase(Phase::Verify);
      break;
    case ePatcherMessage_PackChecked:
      if (m.count <= 0) break;
      // The pack check fills the remaining 70%: entry index 4 of 10 gives 0.3 + 0.7 × 5 / 10 =
      // 0.65.
      if (preparing() && _binariesDone) advance(kBinariesShare + (1 - kBinariesShare) * (m.index + 1) / m.count);
      else if (_phase == Phase::Verify) advance(static_cast<double>(m.index + 1) / m.count);
      break;
    default:
      break;
  }
  // While downloading, the byte fraction spans the whole phase. While preparing binaries, it spans
  // only their 30% share.
  if (_loopTotal > 0 && (downloading() || (preparing() && !_binariesDone))) {
    const double fraction = static_cast<double>(loopDone()) / static_cast<double>(_loopTotal);
    advance(downloading() ? fraction : kBinariesShare * fraction);
  }
  updateEstimate(now);
  // Off a terminal every step gets its line, also when several come between two refreshes.
  if (!_options.terminal) refresh();
}

void PatchProgressView::updateEstimate(std::uint32_t now) {
  // The percentage estimate takes a sample only once the scale has moved on for 2.5 s.
  if (_overall <= _estimateValue) {
    _estimateValue = _overall;
    _estimateTick = now;
  } else if (_estimateValue < 0) {
    _estimateValue = _overall;
    _estimateTick = now;
  } else if (now - _estimateTick > kEstimateSpacingMs) {
    // Progress from 40 to 50 over 5000 ms gives (100 − 50) / 10 × 5 = 25 s left.
    _estimateSeconds = (100.0 - _overall) / (_overall - _estimateValue) * (now - _estimateTick) / 1000.0;
    _estimateValue = _overall;
    _estimateTick = now;
    _estimateMadeTick = now;
    _haveEstimate = true;
  }
}

std::int64_t PatchProgressView::remainingSeconds(std::uint32_t now) {
  const std::uint64_t done = loopDone();
  // During a download the remaining bytes are timed at the loop's average rate: 25 MiB of 100 MiB
  // in 10 s gives 75 × 10 / 25 = 30 s.
  if (downloading() && _loopTotal > 0 && done > 0 && done <= _loopTotal) {
    // The bytes still to come at the phase's rate so far.
    const double elapsedMs = static_cast<double>(now - _loopStartTick);
    return static_cast<std::int64_t>(static_cast<double>(_loopTotal - done) * elapsedMs / static_cast<double>(done) / 1000.0 + 0.5);
  }
  if (!_haveEstimate) return -1;
  // Between samples the last estimate counts down with the clock and stops at zero.
  const double left = _estimateSeconds - (now - _estimateMadeTick) / 1000.0;
  return static_cast<std::int64_t>(std::max(0.0, left) + 0.5);
}

std::wstring PatchProgressView::line() {
  const std::uint32_t now = _options.clock();
  // The percentage is truncated, e.g. 99.9 shows as 99.
  std::wstring text = platform::formatWide(L"[%3d%%] ", static_cast<int>(_overall));
  text += shown(_status);
  if (_loopTotal > 0 && (downloading() || !_file.empty())) {
    text += L" | " + formatBytes(loopDone()) + L" / " + formatBytes(_loopTotal);
  }
  if (const std::uint64_t rate = speed(now); rate > 0) text += L" | " + formatBytes(rate) + L"/s";
  // The time left is dropped once the run has finished.
  if (const std::int64_t left = remainingSeconds(now); left >= 0 && !_finished) {
    text += L" | " + formatDuration(static_cast<std::uint64_t>(left)) + L" left";
  }
  // The file comes last: a narrow terminal cuts its name rather than the figures.
  if (!_file.empty()) {
    text += L" | file ";
    if (_fileCount > 0) text += std::to_wstring(_fileIndex) + L"/" + std::to_wstring(_fileCount) + L" ";
    text += shown(_file);
    if (_filePercent >= 0) text += L" " + std::to_wstring(_filePercent) + L"%";
  }
  return text;
}

void PatchProgressView::write(const std::wstring& text, bool newLine) {
  std::wstring out = text;
  // A terminal line is cut to one column less than the width, e.g. 79 characters on 80, so the
  // cursor does not wrap.
  if (_options.terminal && _options.width > 1 && out.size() >= static_cast<size_t>(_options.width)) {
    out.resize(static_cast<size_t>(_options.width) - 1);
  }
  const std::string bytes = platform::wideToUtf8(out);
  if (_options.terminal) {
    // \r goes back to the line's start and ESC[K clears what is left of the old text; the line
    // stays open until a newline.
    std::fprintf(_options.out, "\r\033[K%s%s", bytes.c_str(), newLine ? "\n" : "");
    _lineOpen = !newLine;
  } else {
    std::fprintf(_options.out, "%s\n", bytes.c_str());
  }
  std::fflush(_options.out);
  _lastWriteTick = _options.clock();
  _written = true;
}

void PatchProgressView::refresh() {
  if (_options.quiet || _finished) return;
  if (_status.empty() && _file.empty()) return;  // nothing to say yet
  // A step is a new status text or a new file; a file that ends makes no step of its own.
  if (!_file.empty()) _stepFile = std::to_wstring(_fileIndex) + L"\n" + _file;
  const std::wstring key = _status + L"\n" + _stepFile;
  const bool newStep = !_written || key != _stepKey;
  _stepKey = key;
  if (_options.terminal) {
    // A closed line, for instance after breakLine, is always written again, even within the 250 ms
    // interval.
    if (newStep || _options.clock() - _lastWriteTick >= kTerminalIntervalMs || !_lineOpen) write(line(), false);
  } else if (newStep) {
    write(line(), true);
  }
}

void PatchProgressView::breakLine() {
  // Ends an open terminal line so that other output starts on a line of its own.
  if (_options.quiet || !_lineOpen) return;
  std::fputc('\n', _options.out);
  std::fflush(_options.out);
  _lineOpen = false;
}

void PatchProgressView::finish(bool succeeded, const std::wstring& finalText) {
  if (_options.quiet || _finished) return;
  if (!succeeded) {
    // A failed run keeps its percentage below 100.
    refresh();  // the last step (the failure's text) is shown before anything follows it
    breakLine();
    _finished = true;
    return;
  }
  _finished = true;
  _overall = 100;
  if (!finalText.empty()) _status = finalText;
  clearFile();
  // Clearing the total and the transfer flag removes the byte and speed figures from the final
  // line.
  _loopTotal = 0;
  _transferSeen = false;
  write(line(), true);
}

}  // namespace qztools
