/*
 * Lists the scripted adapters, or clears the output and fails when graphics is set unavailable.
 */
#include "tests/support/FakeMachineEnvironment.h"

namespace qztest {

bool FakeMachineEnvironment::listAdapters(std::vector<platform::GpuAdapter>& out) const {
  out.clear();
  if (!graphicsAvailable) return false;
  out = adapters;
  return true;
}

}  // namespace qztest
