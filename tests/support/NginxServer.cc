/*
 * Runs a private nginx for tests on a loopback port. The constructors resolve paths to absolute
 * ones and call launch, which makes a temp prefix folder and tries start up to five times. Each
 * try picks a port, writes a configuration into the prefix, spawns nginx and polls until the port
 * accepts connections. A positive _pid marks a running server, and the destructor stops it and
 * removes the prefix either way.
 */
#include "tests/support/NginxServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "tests/support/Ports.h"

extern char** environ;

namespace qztest {
namespace {

constexpr const char* kNginx = "/usr/sbin/nginx";

bool accepts(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

bool NginxServer::available() { return ::access(kNginx, X_OK) == 0; }

NginxServer::NginxServer(const std::filesystem::path& documentRoot) : _documentRoot(std::filesystem::absolute(documentRoot)) {
  launch();
}

NginxServer::NginxServer(const std::filesystem::path& documentRoot, const std::filesystem::path& certificate,
                         const std::filesystem::path& key)
    : _documentRoot(std::filesystem::absolute(documentRoot)),
      _certificate(std::filesystem::absolute(certificate)),
      _key(std::filesystem::absolute(key)) {
  launch();
}

void NginxServer::launch() {
  if (!available()) {
    _error = "nginx is not installed";
    return;
  }
  // mkdtemp replaces the trailing XXXXXX in place and creates the folder, so pattern then holds
  // the real name.
  std::string pattern = (std::filesystem::temp_directory_path() / "qznginx-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    _error = "mkdtemp failed";
    return;
  }
  _prefix = pattern;
  // Each try probes a fresh port, because another process may take the probed one before nginx
  // binds it; the loop stops at the first success.
  for (int attempt = 0; attempt < 5 && !start(); ++attempt) {
  }
}

bool NginxServer::start() {
  _port = unusedLoopbackPort();
  const auto conf = _prefix / "nginx.conf";
  {
    std::ofstream out(conf);
    // daemon off and master_process off keep one foreground process, so the spawned pid is the one
    // polled, signalled and reaped; every log, pid and temp path points into the prefix.
    out << "daemon off;\nmaster_process off;\nworker_processes 1;\npid " << (_prefix / "nginx.pid").string() << ";\n"
        << "error_log " << (_prefix / "error.log").string() << " warn;\n"
        << "events { worker_connections 256; }\n"
        << "http {\n"
        << "  access_log " << (_prefix / "access.log").string() << ";\n"
        << "  client_body_temp_path " << (_prefix / "body").string() << ";\n"
        << "  proxy_temp_path " << (_prefix / "proxy").string() << ";\n"
        << "  fastcgi_temp_path " << (_prefix / "fastcgi").string() << ";\n"
        << "  uwsgi_temp_path " << (_prefix / "uwsgi").string() << ";\n"
        << "  scgi_temp_path " << (_prefix / "scgi").string() << ";\n"
        << "  default_type application/octet-stream;\n  sendfile on;\n  keepalive_timeout 30;\n"
        << "  types { text/html html; text/css css; application/javascript js; image/png png; image/svg+xml svg; }\n"
        << "  server {\n    listen 127.0.0.1:" << _port << (_certificate.empty() ? "" : " ssl") << ";\n";
    if (!_certificate.empty())
      out << "    ssl_certificate " << _certificate.string() << ";\n    ssl_certificate_key " << _key.string() << ";\n";
    out << "    root " << _documentRoot.string() << ";\n"
        << "    location / { }\n"
        << "    location ~ ^/slow/([0-9]+[km]?)/(.*)$ {\n      alias " << _documentRoot.string()
        << "/$2;\n      limit_rate $1;\n    }\n  }\n}\n";
  }
  const std::string prefix = _prefix.string() + "/";
  const std::string confPath = conf.string();
  std::vector<std::string> args = {kNginx, "-p", prefix, "-c", confPath};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, kNginx, nullptr, nullptr, argv.data(), environ) != 0) {
    _error = "posix_spawn nginx failed";
    return false;
  }
  // Polls for up to 5000 ms in 20 ms steps; if the child exits early, for example on a taken port,
  // the try ends at once with false so launch can retry.
  for (int waited = 0; waited < 5000; waited += 20) {
    if (accepts(_port)) {
      _pid = pid;
      return true;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      _error = "nginx exited at start (see " + (_prefix / "error.log").string() + ")";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Killing and reaping here leaves no stray nginx or zombie before the next try.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  _error = "nginx did not start listening";
  return false;
}

// SIGTERM first, up to 3 seconds of polling, then SIGKILL; a server that never started keeps _pid
// at -1, so only the folder is removed.
NginxServer::~NginxServer() {
  if (_pid > 0) {
    kill(_pid, SIGTERM);
    int status = 0;
    bool gone = false;
    for (int waited = 0; waited < 3000 && !gone; waited += 20) {
      gone = waitpid(_pid, &status, WNOHANG) == _pid;
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!gone) {
      kill(_pid, SIGKILL);
      waitpid(_pid, &status, 0);
    }
  }
  // The error_code overload keeps remove_all from throwing out of the destructor.
  std::error_code ec;
  if (!_prefix.empty()) std::filesystem::remove_all(_prefix, ec);
}

}  // namespace qztest
