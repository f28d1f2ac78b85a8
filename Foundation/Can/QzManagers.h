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
  QZNamedLock mLock;
  std::unordered_map<const void*, int> mEntries{8};
};

// Guard with two 16-bit fields: (0, 1) after construction, (0, 0) once destroyed.
template <typename TLock>
class Access {
 public:
  Access() : mLock(__FILE__, "Access<__TLock>::mLock", 4000) {}
  ~Access() { mFirst = mSecond = 0; }
  QZNamedLock mLock;
  std::uint16_t mFirst = 0;
  std::uint16_t mSecond = 1;
};

class TddManager {
 public:
  TddManager();
  QZNamedLock mLock;
  std::uint32_t mWords[7] = {};
};

class SehManager {
 public:
  SehManager();
  ~SehManager();
  QZNamedLock mLock;
  StaticStringA<1024> mText;
  bool mSymbolHandlerStarted = false;
  void* mModules[2] = {nullptr, nullptr};
};

class ThreadManager {
 public:
  ThreadManager();
  QZNamedLock mLock;
  std::unordered_map<std::uint64_t, int> mMaps[3];
};

}  // namespace qz

// The symbol the linker is told to resolve, which pulls the managers' object file into the program.
extern "C" const char qzFoundationManagers;
