// Command lines of the benchmarks that take whole numbers only: "--help" (or "-h") prints the
// usage and ends the program with 0; an argument that is not a whole number, or more than
// maxCount of them, prints the usage to standard error and ends it with 2.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qzbench {

inline void checkNumericArguments(int argc, char** argv, const char* name, const char* usage, int maxCount) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(usage, stdout);
      std::exit(0);
    }
    if (i > maxCount || arg.empty() || arg.find_first_not_of("0123456789") != std::string::npos) {
      std::fprintf(stderr, "%s: unexpected argument %s\n%s", name, argv[i], usage);
      std::exit(2);
    }
  }
}

}  // namespace qzbench
