// Debian's nginx started for a test, a benchmark or the demo: a generated configuration in a temp
// folder, serving `documentRoot` on a free loopback port (pages with their content types; under
// "/slow/<bytes per second>[k|m]/" the same files at that rate), stopped (and waited for) by the
// destructor. `available()` is false when nginx is not installed. With a certificate and key it
// serves HTTPS instead (for tests of certificate verification).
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
  // HTTPS with the given PEM certificate and key.
  NginxServer(const std::filesystem::path& documentRoot, const std::filesystem::path& certificate,
              const std::filesystem::path& key);
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  static bool available();
  bool running() const { return _pid > 0; }
  uint16_t port() const { return _port; }
  std::string baseUrl() const {
    return (_certificate.empty() ? "http://127.0.0.1:" : "https://127.0.0.1:") + std::to_string(_port);
  }
  const std::string& error() const { return _error; }
  // The access log (nginx's "combined" format: one line per request with its user agent).
  std::filesystem::path accessLogPath() const { return _prefix / "access.log"; }

 private:
  void launch();
  bool start();

  std::filesystem::path _documentRoot;
  std::filesystem::path _certificate;
  std::filesystem::path _key;
  std::filesystem::path _prefix;
  uint16_t _port = 0;
  pid_t _pid = -1;
  std::string _error;
};

}  // namespace qztest
