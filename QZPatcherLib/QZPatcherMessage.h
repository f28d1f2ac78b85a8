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

// Every id from 1 to 47 is valid; those without a name are used by number.
enum EPatcherMessage : std::int32_t {
  ePatcherMessage_None = 0,
  ePatcherMessage_Status = 1,
  ePatcherMessage_Finished = 2,
  ePatcherMessage_Percent = 4,
  ePatcherMessage_FileBegin = 5,
  ePatcherMessage_FileProgress = 8,
  ePatcherMessage_StatusText = 11,
  ePatcherMessage_Cancel = 16,
  ePatcherMessage_TimerStart = 17,
  ePatcherMessage_TimerStop = 18,
  ePatcherMessage_TotalSize = 19,
  ePatcherMessage_TransferStats = 22,
  ePatcherMessage_ApplyProgress = 28,
  ePatcherMessage_DownloadTime = 47,
};

constexpr std::int32_t kPatcherMessageMaxId = 47;
