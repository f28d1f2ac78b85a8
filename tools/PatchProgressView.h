// The headless driver's progress display: it plays the window's part for the patcher's messages
// and turns them into progress lines.
//
// A line holds the overall percentage, the step text, the bytes done and total of the current
// download phase, the transfer speed, the remaining time and the file being worked on (its number,
// name and percentage; only while it is worked on):
//   [ 42%] Downloading game files | 84.0 MiB / 200.0 MiB | 10.0 MiB/s | 0:12 left | file 2/5 Qzz/QZD00002.QZZ 37%
//
// Overall percentage. The flows' own percentages restart with every phase (install, repair, patch
// downloads, applying, verification), so the view maps phases onto one scale: a phase starts where
// the scale stands and gets a fixed share of what is left of it (install preparation 5 %, install
// downloads 80 %, repair check 10 %, repair downloads 70 %, patch preparation 5 %, patch downloads
// 30 %, applying the rest or 85 % of it when a verification follows, verification the rest), and
// the phase's own progress (bytes, steps, packs checked) moves within that share. The scale never
// goes backwards and stays below 100 until the run has succeeded.
//
// Speed: bytes of the current download phase over the last three seconds of the driver's clock.
// Remaining time, as the launcher window estimates it: while a phase downloads, the bytes still to
// come at the phase's rate so far; otherwise the overall percentage still to go at the rate of the
// last sample taken at least 2.5 s after the one before; the estimate then counts down.
//
// Output: on a terminal one line rewritten in place (at most four times a second, cut to the
// terminal's width); otherwise one line per step (a new step text, phase or file). finish() writes
// the final line once.
//
// Threads: not thread-safe; the driver calls every method under one mutex (take() from the patch
// thread through the queue's push observer, the rest from its main thread).
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>

#include "QZPatcherLib/QZPatcherMessage.h"

namespace qztools {

class PatchProgressView {
 public:
  using Clock = std::function<std::uint32_t()>;  // millisecond ticks

  struct Options {
    std::FILE* out = stdout;
    bool terminal = false;  // one line rewritten in place
    int width = 0;          // terminal columns (0: no limit)
    bool quiet = false;     // no output at all
    bool verify = false;    // a verification of the packs follows the patches
    Clock clock;            // default: the platform's tick clock
  };

  explicit PatchProgressView(Options options);

  // One message the patch engine pushed on channel 0 (the pushed record, not the merged state).
  void take(std::int32_t id, const QZPatcherMessage& message);
  // The driver's own marks: the full install starts; the patch run starts.
  void beginInstall();
  void beginPatchRun();

  // Writes the line when it is due: a new step at once, otherwise at most every 250 ms (terminal
  // only).
  void refresh();
  // Ends the in-place line so that other output (a prompt, a warning) starts on a line of its own.
  void breakLine();
  // The run ended: on success the final line at 100 % with finalText; a terminal's line is ended.
  void finish(bool succeeded, const std::wstring& finalText);

  int overallPercent() const { return static_cast<int>(_overall); }
  const std::wstring& status() const { return _status; }
  // The line as it would be written now.
  std::wstring line();

  // "84.0 MiB", "512 B".
  static std::wstring formatBytes(std::uint64_t bytes);
  // "0:07", "12:30", "1:02:03".
  static std::wstring formatDuration(std::uint64_t seconds);

 private:
  enum class Phase { None, InstallPrep, InstallDownload, RepairCheck, RepairDownload, PatchPrep, PatchDownload, Apply, Verify };

  // A phase of pack (or patch) downloads; the install's or repair's preparation (binaries, pack check).
  bool downloading() const;
  bool preparing() const;
  void enterPhase(Phase phase);
  void advance(double phaseProgress);
  void resetLoop();
  void clearFile();
  std::uint64_t loopDone() const;
  void sampleBytes(std::uint32_t now);
  void updateEstimate(std::uint32_t now);
  std::uint64_t speed(std::uint32_t now) const;
  std::int64_t remainingSeconds(std::uint32_t now);
  void write(const std::wstring& text, bool newLine);

  Options _options;

  // overall scale
  Phase _phase = Phase::None;
  double _overall = 0;  // 0..99 while running
  double _phaseStart = 0;
  double _phaseEnd = 0;
  double _phaseProgress = 0;

  std::wstring _status;
  int _statusPercent = 0;
  int _statusNext = 0;
  bool _binariesDone = false;  // the repair has fetched its binaries (message 46): its next files are packs

  // the file worked on
  std::wstring _file;
  int _fileIndex = 0;
  int _fileCount = 0;
  int _filePercent = -1;  // -1: not known

  // the current download loop (a phase's files with their byte total)
  std::uint64_t _loopTotal = 0;
  std::uint64_t _loopCompleted = 0;  // bytes of the files finished in the loop
  std::uint64_t _fileDone = 0;       // bytes of the file in transfer
  std::uint32_t _loopStartTick = 0;
  std::uint32_t _lastTransferTick = 0;
  bool _transferSeen = false;
  std::deque<std::pair<std::uint32_t, std::uint64_t>> _samples;  // (tick, loop bytes)

  // remaining time
  std::uint32_t _estimateTick = 0;
  double _estimateValue = -1;
  bool _haveEstimate = false;
  std::uint32_t _estimateMadeTick = 0;
  double _estimateSeconds = 0;

  // output
  std::wstring _stepKey;   // what makes a new step line
  std::wstring _stepFile;  // the last file shown
  std::uint32_t _lastWriteTick = 0;
  bool _written = false;
  bool _lineOpen = false;  // a terminal line is being rewritten
  bool _finished = false;
};

}  // namespace qztools
