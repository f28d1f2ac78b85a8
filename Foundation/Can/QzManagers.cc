#include "Foundation/Can/QzManagers.h"

namespace qz {

AccessManager::AccessManager() : mLock("QzAccess", "AccessManager:mLock", 4000) { mEntries.max_load_factor(1.0f); }

TddManager::TddManager() : mLock("QzTdd", "TddManager::mLock", 4000) {}

SehManager::SehManager() : mLock("QzSeh", "SehManager::mLock", 4000), mText("$UNSETTED$") {}
SehManager::~SehManager() {
  // No debug-help modules are loaded on this platform; nothing to free.
  mModules[0] = mModules[1] = nullptr;
  mSymbolHandlerStarted = false;
}

ThreadManager::ThreadManager() : mLock("QzThread", "ThreadManager::mLock", 4000) {}

namespace {
AccessManager g_accessManager;
Access<QZNamedLock> g_access;
TddManager g_tddManager;
SehManager g_sehManager;
ThreadManager g_threadManager;
}  // namespace

}  // namespace qz

extern "C" const char qzFoundationManagers = 0;
