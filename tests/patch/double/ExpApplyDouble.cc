/*
 * Implements the apply library's exports as a scripted double: ExpDoubleConfigure copies a script
 * and clears the call record, each library function bumps its counter, keeps its arguments and
 * returns the scripted code, and ExpDoubleGetCalls exposes the record. All state is in file-scope
 * globals, so every caller that loads this one object shares a script and a record.
 */
#include "tests/patch/double/ExpApplyDouble.h"

#include <cwchar>

#include "StandIns/expapply/ExpApply.h"

// C names with default visibility, so dlsym finds each symbol by its plain name.
#define DOUBLE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
ExpDoubleScript g_script;
ExpDoubleCalls g_calls;
// Only their addresses are used, as non-null stream and channel handles.
int g_stream, g_channel;
}  // namespace

DOUBLE_EXPORT void ExpDoubleConfigure(const ExpDoubleScript* script) {
  // The name pointer is copied, not the string, so it must outlive the apply call.
  g_script = *script;
  g_calls = ExpDoubleCalls{};
}

DOUBLE_EXPORT const ExpDoubleCalls* ExpDoubleGetCalls() { return &g_calls; }

DOUBLE_EXPORT std::int32_t ExaPatchApplyOpenFileArrayAsStreamW(void** stream, const wchar_t* const* files,
                                                               std::uint32_t fileCount, std::uint32_t openFlags,
                                                               std::uint32_t) {
  ++g_calls.openStream;
  g_calls.fileCount = fileCount;
  g_calls.openFlags = openFlags;
  // Copies at most 1023 characters; the record was zeroed by configure, so the last element stays
  // a terminator.
  std::wcsncpy(g_calls.patchPath, files[0], 1023);
  *stream = g_script.openStreamCode ? nullptr : &g_stream;
  return g_script.openStreamCode;
}

DOUBLE_EXPORT void* ExaPatchApplyOpen(void) {
  ++g_calls.open;
  return g_script.channelFails ? nullptr : &g_channel;
}

DOUBLE_EXPORT std::int32_t ExaPatchApplySetBuffering(void*, std::uint64_t bufferBytes, std::int32_t flag) {
  ++g_calls.setBuffering;
  g_calls.bufferBytes = bufferBytes;
  g_calls.bufferingFlag = flag;
  return g_script.bufferingCode;
}

DOUBLE_EXPORT std::int32_t ExaPatchApplyDoEntireFile(void*, void*, const wchar_t* folder, const void*, const void*,
                                                     const void*, std::uint32_t, std::uint32_t,
                                                     ExaPatchCallback callback, void*) {
  ++g_calls.apply;
  std::wcsncpy(g_calls.folder, folder, 1023);
  g_calls.callbackGiven = callback != nullptr;
  // The file start is sent before the progress message, and each answer is recorded for the test
  // to check.
  if (callback && g_script.fileStartName)
    g_calls.fileStartResult = callback(EXP_MSG_FILE_START, const_cast<wchar_t*>(g_script.fileStartName));
  if (callback) g_calls.progressResult = callback(EXP_MSG_PROGRESS, g_script.progress);
  return g_script.applyCode;
}

DOUBLE_EXPORT std::int32_t ExaPatchApplyCloseStream(void*) {
  ++g_calls.closeStream;
  return g_script.closeStreamCode;
}

DOUBLE_EXPORT std::int32_t ExaPatchApplyClose(void*) {
  ++g_calls.close;
  return g_script.closeCode;
}
