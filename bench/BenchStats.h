// Figures the command-line benchmarks report: medians, ranges and the machine's load.
#pragma once

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace qzbench {

// The median of the values (0 when there are none).
inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// "lo-hi" of the values, three decimals (at least one value).
inline std::string range(const std::vector<double>& values) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f-%.3f", *std::min_element(values.begin(), values.end()),
                *std::max_element(values.begin(), values.end()));
  return text;
}

// The 1, 5 and 15 minute load averages.
inline std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace qzbench
