/*
 * Answers process-table calls from the test's public fields, and the scoped holder swaps the fake
 * in as the platform table and puts the previous one back when destroyed.
 */
#include "tests/support/FakeProcessTable.h"

namespace qztest {

bool FakeProcessTable::list(std::vector<platform::ProcessEntry>& out) {
  if (listFails) return false;
  out = processes;
  return true;
}

bool FakeProcessTable::canTerminate(int pid) {
  const auto it = allowed.find(pid);
  return it == allowed.end() || it->second;
}

// Only pids that canTerminate permits are recorded in terminated.
bool FakeProcessTable::terminate(int pid) {
  if (!canTerminate(pid)) return false;
  terminated.push_back(pid);
  return true;
}

// The timeout is ignored; a pid without an entry in waits reports Ended at once.
platform::ProcessWait FakeProcessTable::waitForEnd(int pid, std::uint32_t) {
  const auto it = waits.find(pid);
  return it == waits.end() ? platform::ProcessWait::Ended : it->second;
}

ScopedFakeProcessTable::ScopedFakeProcessTable()
    : _table(std::make_shared<FakeProcessTable>()), _previous(platform::setProcessTable(_table)) {}

ScopedFakeProcessTable::~ScopedFakeProcessTable() { platform::setProcessTable(_previous); }

}  // namespace qztest
