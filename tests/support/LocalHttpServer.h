// A small HTTP/1.1 server on 127.0.0.1 for tests: the telemetry collector and the patch server.
//
// Serves files from memory (`setFile`) or from a document root (`setDocumentRoot`), answers GET,
// HEAD and POST, redirects where a test computes the address, honours "Range: bytes=a-" and "bytes=a-b" (206 with Content-Range, 416 past the
// end), keeps connections alive, and records every request. Per-path faults imitate a bad server
// or network: a forced status, failing only the first N requests, announcing the full length and
// closing after K bytes, closing without an answer, no Content-Length, ignoring Range, a
// throttle in bytes per second, a request read but never answered, a body that stalls after K
// bytes, a body repeated N times, a chunked body, and a chunked body that does not end. Every wait is bounded; the destructor closes the sockets and joins every thread.
// Thread rules: configure from the test thread; all methods are thread-safe.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qztest {

struct HttpRequestRecord {
  std::string method;
  std::string path;  // without the query string
  std::string query;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;

  std::string header(const std::string& lowerName) const;
};

struct HttpFault {
  int forcedStatus = 0;          // answer this status instead of the file (e.g. 500, 302)
  std::string location{};        // Location header for a forced 3xx
  int failFirst = 0;             // answer failStatus (or cut/close, see below) to the first N requests
  // When failFirst is set, the fault (cut/close/hang/stall) applies only to those first requests.
  int failStatus = 500;
  int64_t cutAfterBytes = -1;    // announce the full length, send this many body bytes, close
  bool closeWithoutAnswer = false;
  bool noContentLength = false;  // close-delimited body
  bool ignoreRange = false;      // answer 200 with the whole file
  int64_t throttleBytesPerSecond = 0;  // also small rates: 1 sends one byte a second
  // Requests of this method ("HEAD", "GET", "*" for any) are read and never answered: the
  // connection stays open until the client gives up or the server stops.
  std::string neverAnswerMethod{};
  int64_t stallAfterBytes = -1;  // announce the full length, send this many body bytes, then hang
  // When set, the fault applies only to requests of this method (e.g. "GET": the size request
  // still answers the true length); requests of other methods neither meet nor count it.
  std::string onlyMethod{};
  // A size request (HEAD) answers this Content-Length instead of the file's (GET is unchanged).
  int64_t announceLength = -1;
  // A GET answers the file this many times over as one body, with the length of the whole (a
  // size request still answers the file's own length).
  int bodyRepeat = 1;
  // The body goes out in chunks (Transfer-Encoding: chunked, ended by the last chunk) instead of
  // with a length.
  bool chunked = false;
  // With chunked: the file's bytes are sent over and over, this many bytes in all, and the
  // connection then closes without the last chunk (a body that does not end).
  int64_t endlessBytes = -1;
};

class LocalHttpServer {
 public:
  LocalHttpServer();
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  uint16_t port() const { return _port; }
  std::string baseUrl() const;  // "http://127.0.0.1:<port>"

  void setFile(const std::string& path, std::string bytes);
  void removeFile(const std::string& path);
  void setDocumentRoot(const std::filesystem::path& root);
  void setFault(const std::string& path, const HttpFault& fault);
  void clearFaults();
  // Status answered to POST requests (default 200).
  void setPostStatus(int status);
  // Called before each answer (on a connection thread).
  void setBeforeResponse(std::function<void(const HttpRequestRecord&)> hook);
  // Answers requests of `path` with a redirect (302) to the address `location` makes of each
  // request (on a connection thread); an empty address answers 404. Faults of the path come first.
  void setRedirect(const std::string& path, std::function<std::string(const HttpRequestRecord&)> location);

  std::vector<HttpRequestRecord> requests() const;
  std::vector<HttpRequestRecord> requestsFor(const std::string& path) const;
  size_t requestCount() const;
  // Requests of this method for exactly this path (without the query string).
  size_t requestCount(const std::string& method, const std::string& path) const;
  void clearRequests();
  // Waits up to timeoutMs for at least `count` requests; true when they arrived.
  bool waitForRequests(size_t count, int timeoutMs) const;
  // Connections accepted so far (a client that keeps its connection alive adds one).
  size_t connectionCount() const;

  // Stops accepting and closes every connection (also done by the destructor).
  void stop();

 private:
  void acceptLoop();
  void serveConnection(int fd);
  bool answer(int fd, const HttpRequestRecord& request);
  // Keeps the connection open without sending, until the peer closes it, the server stops or the
  // idle limit passes. Always false (the connection is not reused).
  bool hang(int fd);
  // Answers 200 with content in chunks (endlessBytes >= 0: see HttpFault::endlessBytes). False
  // when the connection is not to be reused.
  bool sendChunked(int fd, const std::string& content, int64_t endlessBytes);
  std::optional<std::string> lookup(const std::string& path) const;

  int _listenFd = -1;
  uint16_t _port = 0;
  std::atomic<bool> _stopping{false};
  std::thread _acceptThread;

  mutable std::mutex _mutex;
  mutable std::condition_variable _requestArrived;
  std::map<std::string, std::string> _files;
  std::filesystem::path _documentRoot;
  std::map<std::string, HttpFault> _faults;
  std::map<std::string, int> _hits;  // requests seen per path (for failFirst)
  std::vector<HttpRequestRecord> _requests;
  std::function<void(const HttpRequestRecord&)> _beforeResponse;
  std::map<std::string, std::function<std::string(const HttpRequestRecord&)>> _redirects;
  int _postStatus = 200;
  std::vector<std::thread> _connectionThreads;
  std::vector<int> _connectionFds;
  size_t _accepted = 0;
};

}  // namespace qztest
