// Debian's nginx started for a test, a benchmark or the demo: a generated configuration in a temp
// folder, serving `documentRoot` on a free loopback port, stopped (and waited for) by the
// destructor. `available()` is false when nginx is not installed.
// Thread rules: one owner thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace qztest {

class NginxServer {
 public:
  explicit NginxServer(const std::filesystem::path& documentRoot);
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  static bool available();
  bool running() const { return _pid > 0; }
  uint16_t port() const { return _port; }
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(_port); }
  const std::string& error() const { return _error; }

 private:
  bool start();

  std::filesystem::path _documentRoot;
  std::filesystem::path _prefix;
  uint16_t _port = 0;
  pid_t _pid = -1;
  std::string _error;
};

}  // namespace qztest
