// Loopback ports for tests.
#pragma once

#include <cstdint>

namespace qztest {

// A loopback port that nobody listens on right now (bound to port 0 and released): connections to
// it are refused at once, and a server started right after can usually take it.
std::uint16_t unusedLoopbackPort();

}  // namespace qztest
