// The progress-and-cancel callbacks the patch flows hand to the pack check (and the repair calls
// after each downloaded pack). Each pushes its message on channel 0 of QZPatcherMessageQueue with
// index and count (and the pack name where it shows one), then pops channel 1: on the user's cancel
// (id 16) it sends telemetry event 17, sets QZPatcherUtil::_g_patchHalted, logs
// "//// user aborted(downloading)(<n>)" and answers false, which stops the pack check.
//
//   callback                            used by                              message (ePatcherMessage_)  name
//   checkInstallMetaProgressCallback    full install, pack check             InstallPackCheck (37)       yes
//   checkRepairMetaProgressCallback     repair, after each downloaded pack   RepairPackProgress (34)     yes
//   checkVerifyMetaProgressCallback     patch run, final verification        PackCheckProgress (33)      no
//   cleanupProgressCallback             repair, pack check                   PackCheckProgress (33)      yes
//
// Threads: the patch or cleanup worker thread.
#pragma once

#include <cstdint>
#include <string>

bool checkInstallMetaProgressCallback(std::int32_t index, std::int32_t count, const std::wstring& name);
bool checkRepairMetaProgressCallback(std::int32_t index, std::int32_t count, const std::wstring& name);
// Shows no name: the name argument is ignored.
bool checkVerifyMetaProgressCallback(std::int32_t index, std::int32_t count, const std::wstring& name);
bool cleanupProgressCallback(std::int32_t index, std::int32_t count, const std::wstring& name);
