// The script-value performance tests: 21 operations of the page's own script engine, each timed
// over the table's iteration count, and the page script that puts "GetPerfTests", "RunPerfTest"
// and "PerfTestReturnValue" on a script context's global object. Plain data; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace client {
namespace renderer {

// Iterations of every test, fixed when the process starts.
inline constexpr std::int64_t kPerfTestIterations = 100000;

struct PerfTest {
  const char* name;
  // JavaScript statements run once before the clock starts (may be empty).
  const char* setup;
  // The one expression each iteration evaluates: the measured operation. Its value goes into a
  // ring of result slots that outlives the loop.
  const char* operation;
  std::int64_t iterations;
};

// The 21 tests in their published order.
const std::vector<PerfTest>& GetPerfTests();

// The script that installs the three functions, all served by one handler (runPerfTest), with
// `tests` as the only source of test names and iteration counts.
std::string BuildPerfTestScript(const std::vector<PerfTest>& tests);

}  // namespace renderer
}  // namespace client
