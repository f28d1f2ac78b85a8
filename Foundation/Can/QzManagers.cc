/*
 * Gives each manager's lock its file and name, and defines one static instance of each, so every
 * lock registers during static initialisation and unregisters at exit.
 */
#include "Foundation/Can/QzManagers.h"

namespace qz {

AccessManager::AccessManager() : _lock("QzAccess", "AccessManager:mLock", 4000) { _entries.max_load_factor(1.0f); }

TddManager::TddManager() : _lock("QzTdd", "TddManager::mLock", 4000) {}

SehManager::SehManager() : _lock("QzSeh", "SehManager::mLock", 4000), _text("$UNSETTED$") {}
SehManager::~SehManager() {
  // No debug-help modules are loaded on this platform; nothing to free.
  _modules[0] = _modules[1] = nullptr;
  _symbolHandlerStarted = false;
}

ThreadManager::ThreadManager() : _lock("QzThread", "ThreadManager::mLock", 4000) {}

namespace {
// Built in this order before main() and destroyed in reverse.
AccessManager g_accessManager;
Access<QZNamedLock> g_access;
TddManager g_tddManager;
SehManager g_sehManager;
ThreadManager g_threadManager;
}  // namespace

}  // namespace qz

extern "C" const char qzFoundationManagers = 0;
