// Command line of the single-download programs (qzcurlget, qzdownload): two paths and an optional
// "--resume". "--help" (or "-h") prints the usage and ends the program with 0; anything else
// prints the usage to standard error and ends it with 2.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qzbench {

struct DownloadArguments {
  const char* source = nullptr;  // the address or the server file
  const char* output = nullptr;
  bool resume = false;
};

inline DownloadArguments parseDownloadArguments(int argc, char** argv, const char* name, const char* usage) {
  DownloadArguments out;
  const char** paths[2] = {&out.source, &out.output};
  int pathCount = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(usage, stdout);
      std::exit(0);
    }
    if (std::strcmp(argv[i], "--resume") == 0) {
      out.resume = true;
    } else if (argv[i][0] == '-' || pathCount == 2) {
      std::fprintf(stderr, "%s: unexpected argument %s\n%s", name, argv[i], usage);
      std::exit(2);
    } else {
      *paths[pathCount++] = argv[i];
    }
  }
  if (pathCount != 2) {
    std::fputs(usage, stderr);
    std::exit(2);
  }
  return out;
}

}  // namespace qzbench
