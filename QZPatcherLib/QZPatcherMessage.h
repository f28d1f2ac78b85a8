// The state record that travels with patcher messages, and the message ids with their names.
#pragma once

#include <cstdint>
#include <string>

struct QZPatcherMessage {
  std::uint64_t auxValue = 0;
  std::uint64_t bytesDone = 0;
  std::uint64_t bytesTotal = 0;
  std::uint32_t startTick = 0;
  std::int32_t percent = 0;
  std::int32_t subPercent = 0;
  std::int32_t index = 0;
  std::int32_t count = 0;
  std::int32_t nextPercent = 0;
  std::uint64_t transferTotal = 0;
  std::uint64_t transferDone = 0;
  std::uint64_t transferSpeed = 0;
  std::int32_t applyPercent = 0;
  std::int32_t applyAux = 0;
  float speed = 0.0f;
  std::wstring name;
  std::wstring detail;
  std::wstring status;
};

// The message ids of both channels. Every id from 1 to 47 is valid; an id outside that range is
// queued but merges nothing. The comment after each id names the fields it merges into the
// channel's state record ("-": none) and who posts it ("nobody": valid, but no part of this system
// posts it).
enum EPatcherMessage : std::int32_t {
  ePatcherMessage_None = 0,                    // what pop answers for an empty channel
  ePatcherMessage_Status = 1,                  // status, percent, nextPercent; postStatus
  ePatcherMessage_Finished = 2,                // -; a finished run
  ePatcherMessage_SubPercent = 3,              // subPercent; nobody
  ePatcherMessage_Percent = 4,                 // subPercent; the patch run's overall percent
  ePatcherMessage_FileBegin = 5,               // detail, index, count, bytesDone, bytesTotal; a file starts
  ePatcherMessage_AuxValue = 6,                // auxValue; nobody
  ePatcherMessage_Speed = 7,                   // speed; nobody
  ePatcherMessage_FileProgress = 8,            // as FileBegin, then percent from the byte counts
  ePatcherMessage_OverallPercent = 9,          // percent; nobody
  ePatcherMessage_StartTick = 10,              // startTick; nobody
  ePatcherMessage_StatusText = 11,             // status; nobody
  ePatcherMessage_LauncherReplaced = 12,       // -; the self-update replaced the launcher
  ePatcherMessage_ItemPercent = 13,            // percent, index, count; nobody
  ePatcherMessage_ItemCount = 14,              // index, count; nobody
  ePatcherMessage_ItemCountAlt = 15,           // index, count; nobody
  ePatcherMessage_Cancel = 16,                 // -; the window's cancel, on channel 1
  ePatcherMessage_TimerStart = 17,             // -; the pack check starts its timed phase
  ePatcherMessage_TimerStop = 18,              // -; the patch run ends its timed phase
  ePatcherMessage_TotalSize = 19,              // bytesTotal; the bytes a run downloads
  ePatcherMessage_ItemName = 20,               // name; nobody
  ePatcherMessage_ItemNameTotal = 21,          // name, transferTotal; nobody
  ePatcherMessage_TransferStats = 22,          // transferTotal, transferDone, transferSpeed
  ePatcherMessage_Reserved23 = 23,             // -; nobody
  ePatcherMessage_Reserved24 = 24,             // -; nobody
  ePatcherMessage_ApplyEstimate = 25,          // applyPercent, applyAux, name; nobody
  ePatcherMessage_ApplyPhaseBegin = 26,        // -; one patch application starts
  ePatcherMessage_ApplyPhaseEnd = 27,          // -; one patch application ends
  ePatcherMessage_ApplyProgress = 28,          // applyPercent, applyAux, name; the apply callbacks
  ePatcherMessage_RepairDownloadBegin = 29,    // -; the repair's downloads start
  ePatcherMessage_RepairDownloadEnd = 30,      // -; the repair's downloads end
  ePatcherMessage_TransferProgressNamed = 31,  // transfer fields, name; onDownloadProgressNamed
  ePatcherMessage_TransferProgress = 32,       // transfer fields, name; onDownloadProgress
  ePatcherMessage_PackCheckProgress = 33,      // index, count, name; the verify and repair pack checks
  ePatcherMessage_RepairPackProgress = 34,     // index, count, name; the repair, per downloaded pack
  ePatcherMessage_InstallDownloadBegin = 35,   // -; the full install's downloads start
  ePatcherMessage_InstallDownloadEnd = 36,     // -; the full install's downloads end
  ePatcherMessage_InstallPackCheck = 37,       // index, count, name; the full install's pack check
  ePatcherMessage_PackChecked = 38,            // subPercent, index, count, name; the pack check, per pack
  ePatcherMessage_AdditionsBegin = 39,         // -; the additional files start
  ePatcherMessage_AdditionFileDone = 40,       // detail, subPercent; one additional file fetched
  ePatcherMessage_AdditionsEnd = 41,           // -; the additional files are done
  ePatcherMessage_ClientVersion = 42,          // status; the patch run's client version text
  ePatcherMessage_Reserved43 = 43,             // -; nobody
  ePatcherMessage_Reserved44 = 44,             // -; nobody
  ePatcherMessage_ApplyBegins = 45,            // -; the patch run's applies start (or its QA target fails)
  ePatcherMessage_CheckBegins = 46,            // -; the install and repair start checking packs
  ePatcherMessage_DownloadTime = 47,           // startTick, bytesDone (clamped); the downloader's progress
};

constexpr std::int32_t kPatcherMessageMaxId = ePatcherMessage_DownloadTime;
