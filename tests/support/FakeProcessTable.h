// A scripted process table: a fixed list, per-pid permission and wait results, and a record of the
// processes it was asked to end. Installs itself for its lifetime.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/ProcessTable.h"

namespace qztest {

class FakeProcessTable : public platform::ProcessTable {
 public:
  bool listFails = false;
  std::vector<platform::ProcessEntry> processes;
  std::map<int, bool> allowed;                   // pid -> may be ended (default true)
  std::map<int, platform::ProcessWait> waits;    // pid -> wait result (default Ended)
  std::vector<int> terminated;

  bool list(std::vector<platform::ProcessEntry>& out) override;
  bool canTerminate(int pid) override;
  bool terminate(int pid) override;
  platform::ProcessWait waitForEnd(int pid, std::uint32_t timeoutMs) override;
};

// Installs a FakeProcessTable for its lifetime.
class ScopedFakeProcessTable {
 public:
  ScopedFakeProcessTable();
  ~ScopedFakeProcessTable();
  FakeProcessTable* operator->() { return _table.get(); }

 private:
  std::shared_ptr<FakeProcessTable> _table;
  std::shared_ptr<platform::ProcessTable> _previous;
};

}  // namespace qztest
