// Our binary-patch apply library: the exports and the call contract the patch engine relies on.
// The library is loaded at run time from the executable's folder ("expapply.so"); the engine
// calls, on one thread:
//   1. ExaPatchApplyOpenFileArrayAsStreamW(&stream, {patchPath}, 1, EXP_OPEN_READONLY, 0)
//   2. ExaPatchApplyOpen() -> channel (null on failure)
//   3. ExaPatchApplySetBuffering(channel, bufferBytes, 1)
//   4. ExaPatchApplyDoEntireFile(channel, stream, folder, 0, 0, 0, 0, 0, callback, 0)
//   5. ExaPatchApplyCloseStream(stream), ExaPatchApplyClose(channel)
// Every call returns 0 on success, else one of the codes below. While applying, the library
// calls `callback(id, parm)`; a non-zero result from a progress or file-start message stops it.
// Handles are not thread-safe: use one stream and one channel from one thread at a time.
#pragma once

#include <cstdint>

extern "C" {

typedef std::uintptr_t (*ExaPatchCallback)(std::uint32_t id, void* parm);

// Open flags of ExaPatchApplyOpenFileArrayAsStreamW.
inline constexpr std::uint32_t EXP_OPEN_READONLY = 1;

// Callback message ids. This library sends 1, 2, 3, 4 and 6; the engine's callback also answers
// the others of the library family's range (ids 5, 8 and any unknown id are ignored).
inline constexpr std::uint32_t EXP_MSG_WARNING = 1;             // parm: const wchar_t* [2] (what, file)
inline constexpr std::uint32_t EXP_MSG_ERROR = 2;               // parm: const wchar_t* [2] (what, file)
inline constexpr std::uint32_t EXP_MSG_PROGRESS = 3;            // parm: uint32_t [2], fractions of 32768:
                                                                //   whole patch, current file
inline constexpr std::uint32_t EXP_MSG_FILE_START = 4;          // parm: const wchar_t*, full path of the file
inline constexpr std::uint32_t EXP_MSG_INFO = 6;                // parm: const wchar_t*
inline constexpr std::uint32_t EXP_MSG_COMMENT = 7;             // parm: const wchar_t*, the patch's comment
inline constexpr std::uint32_t EXP_MSG_INVALID_PATCH = 9;       // no parm
inline constexpr std::uint32_t EXP_MSG_PASSWORD = 10;           // no parm: the patch asks for a password
inline constexpr std::uint32_t EXP_MSG_INVALID_PASSWORD = 11;   // no parm
inline constexpr std::uint32_t EXP_MSG_SYSTEM_CONFIRM = 12;     // parm: const wchar_t* [2] (system, folder)
inline constexpr std::uint32_t EXP_MSG_SYSTEM_LOCATION = 13;    // parm: const wchar_t* [1] (system)
inline constexpr std::uint32_t EXP_MSG_DELAYED_PATCHING = 14;   // no parm
inline constexpr std::uint32_t EXP_MSG_SEARCHING_SYSTEMS = 15;  // no parm
inline constexpr std::uint32_t EXP_MSG_QUERY_A = 16;            // questions the engine declines:
inline constexpr std::uint32_t EXP_MSG_QUERY_B = 17;            //   answered EXP_REPLY_DECLINE

// Callback results: go on; stop the apply (after a progress or file-start message); decline.
inline constexpr std::uintptr_t EXP_REPLY_CONTINUE = 0;
inline constexpr std::uintptr_t EXP_REPLY_STOP = 1;
inline constexpr std::uintptr_t EXP_REPLY_DECLINE = 2;

// Result codes (FORMAT.md lists when each is given).
inline constexpr std::int32_t EXP_OK = 0;
inline constexpr std::int32_t EXP_ERROR_NO_MEMORY = 2;
inline constexpr std::int32_t EXP_ERROR_FILE_MISSING = 6;
inline constexpr std::int32_t EXP_ERROR_FILE_MISMATCH = 7;
inline constexpr std::int32_t EXP_ERROR_WRITE = 10;
inline constexpr std::int32_t EXP_ERROR_DELTA = 11;
inline constexpr std::int32_t EXP_ERROR_STOPPED = 32;
inline constexpr std::int32_t EXP_ERROR_INVALID_PATCH = 36;
inline constexpr std::int32_t EXP_ERROR_OPEN_PATCH = 37;
inline constexpr std::int32_t EXP_ERROR_FOLDER = 38;
// The library family's other errors on a file to patch (this library does not give them): the
// engine answers them, like the file errors above, with the offer of a repair.
inline constexpr std::int32_t EXP_ERROR_FILE_OTHER[] = {20, 21, 22, 25, 28, 29, 31};

std::int32_t ExaPatchApplyOpenFileArrayAsStreamW(void** stream, const wchar_t* const* files, std::uint32_t fileCount,
                                                 std::uint32_t openFlags, std::uint32_t reserved);
void* ExaPatchApplyOpen(void);
std::int32_t ExaPatchApplySetBuffering(void* channel, std::uint64_t bufferBytes, std::int32_t enable);
std::int32_t ExaPatchApplyDoEntireFile(void* channel, void* stream, const wchar_t* folder, const void* reserved1,
                                       const void* reserved2, const void* reserved3, std::uint32_t reserved4,
                                       std::uint32_t reserved5, ExaPatchCallback callback, void* reserved6);
std::int32_t ExaPatchApplyCloseStream(void* stream);
std::int32_t ExaPatchApplyClose(void* channel);

}  // extern "C"

// Function types for run-time lookup with dlsym.
using ExaPatchApplyOpenFileArrayAsStreamWFn = decltype(&ExaPatchApplyOpenFileArrayAsStreamW);
using ExaPatchApplyOpenFn = decltype(&ExaPatchApplyOpen);
using ExaPatchApplySetBufferingFn = decltype(&ExaPatchApplySetBuffering);
using ExaPatchApplyDoEntireFileFn = decltype(&ExaPatchApplyDoEntireFile);
using ExaPatchApplyCloseStreamFn = decltype(&ExaPatchApplyCloseStream);
using ExaPatchApplyCloseFn = decltype(&ExaPatchApplyClose);
