/*
 * Captures the calling thread's return addresses and turns them into text lines through one shared
 * libbacktrace state. capture only records addresses. showCallstack resolves each address with
 * debug line info, the symbol table and the loaded module name, and writeOutput stores each line
 * in the walker's list with LF turned into CR LF. If the state could not be made, capture yields
 * nothing and showCallstack writes a single error line.
 */
#include "Foundation/QZStackWalker.h"

#include <backtrace.h>
#include <cxxabi.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Foundation/StringUtil.h"

namespace {

// Made on first call (a thread-safe static) for threaded use, with its errors dropped; both public
// methods check for a null state.
backtrace_state* state() {
  // libbacktrace states cannot be freed; one for the whole run, shared by all threads.
  static backtrace_state* made = backtrace_create_state(nullptr, 1, [](void*, const char*, int) {}, nullptr);
  return made;
}

std::string demangle(const char* name) {
  if (!name || !*name) return {};
  int status = 0;
  // The runtime allocates the demangled buffer with malloc, hence std::free; a failed demangle
  // returns the raw name.
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return (status == 0 && out) ? std::string(out.get()) : std::string(name);
}

std::string moduleOf(std::uintptr_t pc) {
  Dl_info info{};
  // Only the file name after the last slash is kept.
  if (dladdr(reinterpret_cast<void*>(pc), &info) && info.dli_fname && *info.dli_fname) {
    const std::string path = info.dli_fname;
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  }
  return "(module-name not available)";
}

struct Resolved {
  std::string file;
  int line = 0;
  std::string function;
};

struct PcInfo {
  std::vector<Resolved> frames;
  std::string error;
  int errnum = 0;
};

std::string symbolName(std::uintptr_t pc) {
  std::string name;
  backtrace_syminfo(
      state(), pc,
      [](void* data, std::uintptr_t, const char* symname, std::uintptr_t, std::uintptr_t) {
        // When no symbol is found the name stays empty, and demangle maps empty to empty.
        if (symname) *static_cast<std::string*>(data) = symname;
      },
      [](void*, const char*, int) {}, &name);
  return demangle(name.c_str());
}

}  // namespace

QZCallStackFrames QZStackWalker::capture(int skip) {
  QZCallStackFrames frames;
  if (!state()) return frames;
  backtrace_simple(
      state(), skip + 1,
      [](void* data, std::uintptr_t pc) {
        auto* out = static_cast<QZCallStackFrames*>(data);
        if (out->size() >= static_cast<std::size_t>(kMaxFrames)) return 1;
        out->push_back(pc);
        return 0;
      },
      [](void*, const char*, int) {}, &frames);
  return frames;
}

void QZStackWalker::showCallstack(const QZCallStackFrames& frames) {
  if (!state()) {
    writeOutput("ERROR: Error while initializing libbacktrace, GetLastError: 0 (Address: 0)\n");
    return;
  }
  for (const std::uintptr_t pc : frames) {
    if (pc == 0 || pc == static_cast<std::uintptr_t>(-1)) continue;  // the end marker of some unwinds
    PcInfo info;
    backtrace_pcinfo(
        state(), pc,
        [](void* data, std::uintptr_t, const char* file, int line, const char* function) {
          auto* out = static_cast<PcInfo*>(data);
          // Called once per inlined level as well as for the outer function; entries with neither
          // file nor function are dropped.
          if (file || function) out->frames.push_back({file ? file : "", line, demangle(function)});
          return 0;
        },
        [](void* data, const char* message, int errnum) {
          auto* out = static_cast<PcInfo*>(data);
          out->error = message ? message : "";
          out->errnum = errnum;
        },
        &info);
    if (!info.error.empty()) {
      writeOutput(qz::formatStringA("ERROR: %s, GetLastError: %d (Address: %p)\n", info.error.c_str(), info.errnum,
                                    reinterpret_cast<void*>(pc)));
    }
    // Debug information names a function without its class or namespace; the symbol table has the
    // full name of the function that holds the address (the last entry; earlier ones are inlined).
    const std::string fullName = symbolName(pc);
    // An address with no debug entries still gives one line, printed with its address and module.
    if (info.frames.empty()) info.frames.push_back({"", 0, fullName});
    else if (!fullName.empty()) info.frames.back().function = fullName;
    for (Resolved& frame : info.frames) {
      if (frame.function.empty()) frame.function = "(function-name not available)";
      if (!frame.file.empty()) {
        writeOutput(qz::formatStringA("%s (%d): %s\n", frame.file.c_str(), frame.line, frame.function.c_str()));
      } else {
        writeOutput(qz::formatStringA("%p (%s): %s: %s\n", reinterpret_cast<void*>(pc), moduleOf(pc).c_str(),
                                      "(filename not available)", frame.function.c_str()));
      }
    }
  }
}

// Every format string ends in LF, so each stored line ends in CR LF.
void QZStackWalker::writeOutput(std::string text) {
  qz::replaceAll(text, "\n", "\r\n");
  _lines.push_back(std::move(text));
}
