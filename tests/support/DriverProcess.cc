/*
 * Builds the argv for the qzpatch binary under QZ_BINARY_DIR, prepending its path to `args`, and
 * hands process start, output and environment to startProgram.
 */
#include "tests/support/DriverProcess.h"

namespace qztest {

namespace fs = std::filesystem;

pid_t startDriver(const fs::path& folder, const std::vector<std::string>& args, const fs::path& outFile,
                  const std::vector<std::string>& extraEnvironment) {
  std::vector<std::string> argv = {(fs::path(QZ_BINARY_DIR) / "bin" / "qzpatch").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return startProgram(argv, folder, outFile, extraEnvironment);
}

}  // namespace qztest
