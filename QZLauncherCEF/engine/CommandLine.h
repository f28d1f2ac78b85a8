// A process command line: program, switches ("--name" or "--name=value", also with one dash) and
// plain arguments. A lone "--" ends switch parsing. Not thread-safe; the engine's global command
// line is read and changed on the UI thread only.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace engine {

class CommandLine {
 public:
  CommandLine() = default;
  static CommandLine FromArgv(int argc, const char* const* argv);
  static CommandLine FromArgv(const std::vector<std::string>& argv);

  const std::string& GetProgram() const { return program_; }
  void SetProgram(const std::string& program) { program_ = program; }

  bool HasSwitches() const { return !switches_.empty(); }
  bool HasSwitch(const std::string& name) const;
  // Empty when the switch is absent or has no value.
  std::string GetSwitchValue(const std::string& name) const;
  const std::vector<std::pair<std::string, std::string>>& GetSwitches() const { return switches_; }
  const std::vector<std::string>& GetArguments() const { return arguments_; }

  // Appends a switch; one already present gets the new value (its position is kept).
  void AppendSwitch(const std::string& name) { AppendSwitchWithValue(name, std::string()); }
  void AppendSwitchWithValue(const std::string& name, const std::string& value);
  void AppendArgument(const std::string& argument) { arguments_.push_back(argument); }

  // The argument vector: program, switches in insertion order ("--name" or "--name=value"), then
  // the arguments (after "--" when one of them starts with a dash).
  std::vector<std::string> GetArgv() const;

 private:
  std::string program_;
  std::vector<std::pair<std::string, std::string>> switches_;
  std::vector<std::string> arguments_;
};

}  // namespace engine
