/*
 * Parses an argument vector into program, switches and plain arguments, and writes one back with
 * GetArgv so that parsing the result again gives the same split.
 */
#include "QZLauncherCEF/engine/CommandLine.h"

#include <algorithm>

namespace engine {

CommandLine CommandLine::FromArgv(int argc, const char* const* argv) {
  std::vector<std::string> args;
  // A null entry becomes an empty string, which the parser keeps as a plain argument.
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  return FromArgv(args);
}

CommandLine CommandLine::FromArgv(const std::vector<std::string>& argv) {
  CommandLine line;
  if (argv.empty()) return line;
  line.program_ = argv[0];
  bool switches_done = false;
  for (size_t i = 1; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    // A lone "-", any word without a leading dash, and everything after "--" are plain arguments.
    if (switches_done || arg.size() < 2 || arg[0] != '-') {
      line.arguments_.push_back(arg);
      continue;
    }
    if (arg == "--") {
      switches_done = true;
      continue;
    }
    // One or two leading dashes are dropped and the first '=' splits name from value: "-v=2" gives
    // v with value 2, and "--log" gives log with no value.
    const size_t start = arg[1] == '-' ? 2 : 1;
    const size_t eq = arg.find('=', start);
    if (eq == std::string::npos) {
      line.AppendSwitch(arg.substr(start));
    } else {
      line.AppendSwitchWithValue(arg.substr(start, eq - start), arg.substr(eq + 1));
    }
  }
  return line;
}

bool CommandLine::HasSwitch(const std::string& name) const {
  return std::any_of(switches_.begin(), switches_.end(),
                     [&](const auto& entry) { return entry.first == name; });
}

std::string CommandLine::GetSwitchValue(const std::string& name) const {
  for (const auto& entry : switches_) {
    if (entry.first == name) return entry.second;
  }
  return std::string();
}

void CommandLine::AppendSwitchWithValue(const std::string& name, const std::string& value) {
  for (auto& entry : switches_) {
    if (entry.first == name) {
      entry.second = value;
      return;
    }
  }
  switches_.emplace_back(name, value);
}

std::vector<std::string> CommandLine::GetArgv() const {
  std::vector<std::string> argv{program_};
  for (const auto& [name, value] : switches_) {
    argv.push_back(value.empty() ? "--" + name : "--" + name + "=" + value);
  }
  const bool needs_separator = std::any_of(arguments_.begin(), arguments_.end(),
                                           [](const std::string& a) { return !a.empty() && a[0] == '-'; });
  // The separator keeps an argument such as "-x" from being read back as a switch.
  if (needs_separator) argv.push_back("--");
  argv.insert(argv.end(), arguments_.begin(), arguments_.end());
  return argv;
}

}  // namespace engine
