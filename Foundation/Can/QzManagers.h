// The Foundation's process-wide manager objects. Each owns a named lock, built before main() and
// destroyed at exit; nothing else in the program uses them, so only their registration runs.
// Nothing references them either: the Foundation's link options make the linker keep their object
// file in every program that links the Foundation (see Foundation/CMakeLists.txt).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "Foundation/Can/QZNamedLock.h"
#include "Foundation/StaticStringA.h"

namespace qz {

class AccessManager {
 public:
  AccessManager();
  QZNamedLock _lock;
  std::unordered_map<const void*, int> _entries{8};
};

// Guard with two 16-bit fields: (0, 1) after construction, (0, 0) once destroyed.
template <typename TLock>
class Access {
 public:
  Access() : _lock(__FILE__, "Access<__TLock>::mLock", 4000) {}
  ~Access() { _first = _second = 0; }
  QZNamedLock _lock;
  std::uint16_t _first = 0;
  std::uint16_t _second = 1;
};

class TddManager {
 public:
  TddManager();
  QZNamedLock _lock;
  std::uint32_t _words[7] = {};
};

class SehManager {
 public:
  SehManager();
  ~SehManager();
  QZNamedLock _lock;
  StaticStringA<1024> _text;
  bool _symbolHandlerStarted = false;
  void* _modules[2] = {nullptr, nullptr};
};

class ThreadManager {
 public:
  ThreadManager();
  QZNamedLock _lock;
  std::unordered_map<std::uint64_t, int> _maps[3];
};

}  // namespace qz

// The symbol the linker is told to resolve, which pulls the managers' object file into the program.
extern "C" const char qzFoundationManagers;
