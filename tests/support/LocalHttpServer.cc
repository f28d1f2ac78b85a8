#include "tests/support/LocalHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qztest {
namespace {

// Each poll waits at most this long, so a thread sees `_stopping` within one slice.
constexpr int kPollSliceMs = 50;
constexpr int kIdleLimitMs = 15000;  // a connection with no request for this long is closed

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Trims spaces and tabs at the front, and also '\r' at the end, so " bytes=0-\r" gives "bytes=0-";
// a blank string gives an empty one.
std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  const auto e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// A status missing from this list still gets a reason phrase, "Status".
const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// Sends all bytes, waiting in short slices; false when the peer is gone or the server stops.
bool sendAll(int fd, const char* data, size_t size, const std::atomic<bool>& stopping) {
  size_t sent = 0;
  // Counts consecutive empty slices and is reset on each send, so the idle limit bounds the time
  // without progress, not the time of the whole send.
  int waitedMs = 0;
  while (sent < size) {
    if (stopping) return false;
    pollfd p{fd, POLLOUT, 0};
    const int r = poll(&p, 1, kPollSliceMs);
    if (r < 0) return false;
    if (r == 0) {
      waitedMs += kPollSliceMs;
      if (waitedMs > kIdleLimitMs) return false;
      continue;
    }
    waitedMs = 0;
    // MSG_NOSIGNAL makes a peer that has closed return an error here instead of raising SIGPIPE in
    // the test process.
    const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Parses "bytes=a-" / "bytes=a-b" against a size; nullopt when absent or malformed.
struct ByteRange {
  uint64_t first = 0;
  uint64_t last = 0;
  bool satisfiable = true;
};
// With size 10: "bytes=3-" gives 3..9, "bytes=3-20" is clipped to 3..9, and "bytes=10-" is
// unsatisfiable. A suffix range "bytes=-5" has its dash at 0 and yields nullopt, so the file is
// served whole with 200.
std::optional<ByteRange> parseRange(const std::string& value, uint64_t size) {
  if (value.rfind("bytes=", 0) != 0) return std::nullopt;
  const std::string spec = value.substr(6);
  const auto dash = spec.find('-');
  if (dash == std::string::npos || dash == 0) return std::nullopt;
  ByteRange r;
  try {
    r.first = std::stoull(spec.substr(0, dash));
    const std::string tail = spec.substr(dash + 1);
    // An open tail reaches the last byte; with size 0 it is set to 0 rather than wrapping around.
    r.last = tail.empty() ? (size ? size - 1 : 0) : std::stoull(tail);
  } catch (...) {
    return std::nullopt;
  }
  // For an empty file every start is >= size, so any Range on it answers 416.
  if (r.first >= size || r.last < r.first) r.satisfiable = false;
  if (r.last >= size && size > 0) r.last = size - 1;
  return r;
}

}  // namespace

// An absent header and an empty one both give an empty string.
std::string HttpRequestRecord::header(const std::string& lowerName) const {
  const auto it = headers.find(lowerName);
  return it == headers.end() ? std::string() : it->second;
}

LocalHttpServer::LocalHttpServer() {
  _listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (_listenFd < 0) throw std::runtime_error("socket failed");
  int one = 1;
  setsockopt(_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname below reads it back so `baseUrl` names
  // the real port.
  addr.sin_port = 0;
  if (::bind(_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(_listenFd, 64) != 0) {
    ::close(_listenFd);
    throw std::runtime_error("bind/listen failed");
  }
  socklen_t len = sizeof addr;
  getsockname(_listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
  _port = ntohs(addr.sin_port);
  // The thread starts only after `_listenFd` and `_port` are set, because `acceptLoop` uses them.
  _acceptThread = std::thread([this] { acceptLoop(); });
}

LocalHttpServer::~LocalHttpServer() { stop(); }

void LocalHttpServer::stop() {
  // The exchange makes stop idempotent, so the destructor does nothing after an explicit stop.
  if (_stopping.exchange(true)) return;
  // The accept thread is joined first, so no connection thread can be added after the swap below.
  if (_acceptThread.joinable()) _acceptThread.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    // shutdown rather than close wakes each thread's poll or recv; each thread closes its own
    // descriptor on the way out.
    for (int fd : _connectionFds) ::shutdown(fd, SHUT_RDWR);
    // The threads are joined outside the lock because each takes `_mutex` as it exits; joining
    // under the lock would deadlock.
    threads.swap(_connectionThreads);
  }
  for (auto& t : threads) t.join();
  ::close(_listenFd);
}

size_t LocalHttpServer::connectionCount() const {
  std::lock_guard<std::mutex> lock(_mutex);
  // Counts connections ever accepted, not those still open.
  return _accepted;
}

std::string LocalHttpServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(_port); }

void LocalHttpServer::setFile(const std::string& path, std::string bytes) {
  std::lock_guard<std::mutex> lock(_mutex);
  _files[path] = std::move(bytes);
}

void LocalHttpServer::removeFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(_mutex);
  _files.erase(path);
}

void LocalHttpServer::setDocumentRoot(const std::filesystem::path& root) {
  std::lock_guard<std::mutex> lock(_mutex);
  _documentRoot = root;
}

void LocalHttpServer::setFault(const std::string& path, const HttpFault& fault) {
  std::lock_guard<std::mutex> lock(_mutex);
  _faults[path] = fault;
  // Setting a fault restarts its hit count, so failFirst counts from this call.
  _hits[path] = 0;
}

void LocalHttpServer::clearFaults() {
  std::lock_guard<std::mutex> lock(_mutex);
  _faults.clear();
  _hits.clear();
}

void LocalHttpServer::setPostStatus(int status) {
  std::lock_guard<std::mutex> lock(_mutex);
  _postStatus = status;
}

void LocalHttpServer::setBeforeResponse(std::function<void(const HttpRequestRecord&)> hook) {
  std::lock_guard<std::mutex> lock(_mutex);
  _beforeResponse = std::move(hook);
}

void LocalHttpServer::setRedirect(const std::string& path,
                                  std::function<std::string(const HttpRequestRecord&)> location) {
  std::lock_guard<std::mutex> lock(_mutex);
  _redirects[path] = std::move(location);
}

std::vector<HttpRequestRecord> LocalHttpServer::requests() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _requests;
}

std::vector<HttpRequestRecord> LocalHttpServer::requestsFor(const std::string& path) const {
  std::lock_guard<std::mutex> lock(_mutex);
  std::vector<HttpRequestRecord> out;
  for (const auto& r : _requests)
    if (r.path == path) out.push_back(r);
  return out;
}

size_t LocalHttpServer::requestCount() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _requests.size();
}

size_t LocalHttpServer::requestCount(const std::string& method, const std::string& path) const {
  std::lock_guard<std::mutex> lock(_mutex);
  size_t n = 0;
  for (const auto& r : _requests)
    if (r.method == method && r.path == path) ++n;
  return n;
}

void LocalHttpServer::clearRequests() {
  std::lock_guard<std::mutex> lock(_mutex);
  _requests.clear();
}

bool LocalHttpServer::waitForRequests(size_t count, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(_mutex);
  // The predicate also covers requests recorded before the call; the count includes every request
  // since the last clearRequests.
  return _requestArrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return _requests.size() >= count; });
}

void LocalHttpServer::acceptLoop() {
  while (!_stopping) {
    pollfd p{_listenFd, POLLIN, 0};
    // A timeout or poll error just goes round again to check `_stopping`.
    if (poll(&p, 1, kPollSliceMs) <= 0) continue;
    const int fd = ::accept4(_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int one = 1;
    // TCP_NODELAY sends small heads at once instead of waiting to coalesce them.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard<std::mutex> lock(_mutex);
    _connectionFds.push_back(fd);
    ++_accepted;
    _connectionThreads.emplace_back([this, fd] { serveConnection(fd); });
  }
}

void LocalHttpServer::serveConnection(int fd) {
  std::string buffer;
  int idleMs = 0;
  bool keepOpen = true;
  // Serves requests one after another on a kept-alive connection; `buffer` may already hold bytes
  // of the next request.
  while (keepOpen && !_stopping) {
    // Read one request head.
    size_t headEnd;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
      // A head over 64 KiB, or no head within the idle limit, ends the connection without an
      // answer.
      if (_stopping || idleMs > kIdleLimitMs || buffer.size() > 64 * 1024) {
        keepOpen = false;
        break;
      }
      pollfd p{fd, POLLIN, 0};
      const int r = poll(&p, 1, kPollSliceMs);
      if (r == 0) {
        idleMs += kPollSliceMs;
        continue;
      }
      char chunk[8192];
      // A poll error is handled like a closed peer.
      const ssize_t n = r < 0 ? -1 : ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) {
        keepOpen = false;
        break;
      }
      idleMs = 0;
      buffer.append(chunk, static_cast<size_t>(n));
    }
    if (!keepOpen) break;

    HttpRequestRecord request;
    std::istringstream head(buffer.substr(0, headEnd));
    // Drops the head and its blank line (4 bytes), leaving body bytes and possibly the next
    // request.
    buffer.erase(0, headEnd + 4);
    std::string line;
    std::getline(head, line);
    {
      std::istringstream first(line);
      std::string target;
      // "GET /a?x=1 HTTP/1.1" gives method "GET", path "/a", query "x=1"; the version is not read.
      first >> request.method >> target;
      const auto q = target.find('?');
      request.path = target.substr(0, q);
      if (q != std::string::npos) request.query = target.substr(q + 1);
    }
    while (std::getline(head, line)) {
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      // A repeated header name keeps its last value; lines without a colon are skipped.
      request.headers[lower(trim(line.substr(0, colon)))] = trim(line.substr(colon + 1));
    }
    // Body (Content-Length only).
    size_t bodyLength = 0;
    try {
      // A non-numeric Content-Length counts as no body.
      if (!request.header("content-length").empty()) bodyLength = std::stoul(request.header("content-length"));
    } catch (...) {
      bodyLength = 0;
    }
    bodyLength = std::min<size_t>(bodyLength, 64 * 1024 * 1024);
    while (buffer.size() < bodyLength && !_stopping) {
      pollfd p{fd, POLLIN, 0};
      const int r = poll(&p, 1, kPollSliceMs);
      if (r == 0) {
        idleMs += kPollSliceMs;
        // When the body does not arrive in time, the request is recorded with the bytes received.
        if (idleMs > kIdleLimitMs) break;
        continue;
      }
      char chunk[8192];
      const ssize_t n = r < 0 ? -1 : ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      buffer.append(chunk, static_cast<size_t>(n));
    }
    request.body = buffer.substr(0, std::min(bodyLength, buffer.size()));
    buffer.erase(0, request.body.size());

    std::function<void(const HttpRequestRecord&)> hook;
    {
      std::lock_guard<std::mutex> lock(_mutex);
      // The request is recorded before the hook and the answer, so `waitForRequests` can return
      // before the response is sent.
      _requests.push_back(request);
      hook = _beforeResponse;
    }
    _requestArrived.notify_all();
    // The hook runs outside the lock, so it may call the server's own methods.
    if (hook) hook(request);
    // A false answer or "Connection: close" ends the loop and closes the connection.
    keepOpen = answer(fd, request) && lower(request.header("connection")) != "close";
  }
  ::shutdown(fd, SHUT_RDWR);
  std::lock_guard<std::mutex> lock(_mutex);
  // Removal and close both happen under the lock, so `stop` cannot shut down a descriptor number
  // after it is closed and reused.
  _connectionFds.erase(std::remove(_connectionFds.begin(), _connectionFds.end(), fd), _connectionFds.end());
  ::close(fd);
}

std::optional<std::string> LocalHttpServer::lookup(const std::string& path) const {
  // Called with _mutex held.
  const auto it = _files.find(path);
  // In-memory files take precedence over the document root.
  if (it != _files.end()) return it->second;
  // Paths containing ".." are treated as missing.
  if (_documentRoot.empty() || path.find("..") != std::string::npos) return std::nullopt;
  // Leading slashes are stripped, because joining an absolute path would replace the root; "/"
  // maps to the root itself, which is no regular file and gives nullopt.
  const std::filesystem::path file = _documentRoot / path.substr(path.find_first_not_of('/') == std::string::npos ? path.size() : path.find_first_not_of('/'));
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool LocalHttpServer::answer(int fd, const HttpRequestRecord& request) {
  HttpFault fault;
  bool faultActive = false;
  std::optional<std::string> content;
  int postStatus;
  std::function<std::string(const HttpRequestRecord&)> redirect;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    const auto f = _faults.find(request.path);
    // With onlyMethod set, requests of other methods neither meet the fault nor raise its hit
    // count.
    if (f != _faults.end() && (f->second.onlyMethod.empty() || f->second.onlyMethod == request.method)) {
      fault = f->second;
      const int hit = ++_hits[request.path];
      // failFirst 0 keeps the fault active for every request; with failFirst 2, hits 1 and 2 are
      // active and hit 3 is not.
      faultActive = fault.failFirst == 0 || hit <= fault.failFirst;
    }
    content = lookup(request.path);
    postStatus = _postStatus;
    const auto r = _redirects.find(request.path);
    if (r != _redirects.end()) redirect = r->second;
  }

  auto sendHead = [&](int status, const std::string& extra, std::optional<uint64_t> length) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
    head += extra;
    if (length) head += "Content-Length: " + std::to_string(*length) + "\r\n";
    else head += "Connection: close\r\n";
    head += "\r\n";
    return sendAll(fd, head.data(), head.size(), _stopping);
  };
  auto simple = [&](int status, const std::string& extra = {}) {
    // 204 and 304 answers never carry a body; a stray one would corrupt a kept-alive connection.
    if (status == 204 || status == 304) return sendHead(status, extra, 0);
    const std::string body = std::to_string(status) + " " + reason(status) + "\n";
    if (!sendHead(status, extra + "Content-Type: text/plain\r\n", body.size())) return false;
    return request.method == "HEAD" || sendAll(fd, body.data(), body.size(), _stopping);
  };

  if (faultActive && fault.closeWithoutAnswer) return false;
  if (faultActive && (fault.neverAnswerMethod == "*" || fault.neverAnswerMethod == request.method)) return hang(fd);
  // A failFirst fault with no cut and no forced status answers failStatus; with cutAfterBytes set
  // it falls through and cuts the real body.
  if (faultActive && fault.failFirst > 0 && fault.cutAfterBytes < 0 && fault.forcedStatus == 0)
    return simple(fault.failStatus);
  if (faultActive && fault.forcedStatus != 0) {
    std::string extra;
    if (!fault.location.empty()) extra = "Location: " + fault.location + "\r\n";
    return simple(fault.forcedStatus, extra);
  }
  if (redirect) {
    const std::string location = redirect(request);
    return location.empty() ? simple(404) : simple(302, "Location: " + location + "\r\n");
  }
  // POST gets the configured status whatever the path holds, but only after faults and redirects.
  if (request.method == "POST") return simple(postStatus);
  if (!content) return simple(404);

  // Only a size request (HEAD) answers announceLength, and it sends no body.
  if (faultActive && fault.announceLength >= 0 && request.method == "HEAD") {
    return sendHead(200, "Content-Type: application/octet-stream\r\n", static_cast<uint64_t>(fault.announceLength));
  }
  if (faultActive && fault.bodyRepeat > 1 && request.method == "GET") {
    std::string repeated;
    for (int i = 0; i < fault.bodyRepeat; ++i) repeated += *content;
    content = std::move(repeated);
  }
  if (faultActive && fault.chunked && request.method == "GET") return sendChunked(fd, *content, fault.endlessBytes);
  const uint64_t size = content->size();
  uint64_t first = 0, last = size ? size - 1 : 0;
  int status = 200;
  std::string extra = "Content-Type: application/octet-stream\r\nAccept-Ranges: bytes\r\n";
  const std::string rangeHeader = request.header("range");
  // ignoreRange is read from any fault matched for this path and method, even once failFirst has
  // made it inactive.
  if (!rangeHeader.empty() && !(fault.ignoreRange)) {
    // A malformed Range header is ignored, and the whole file is sent with 200.
    if (auto range = parseRange(rangeHeader, size)) {
      if (!range->satisfiable) return simple(416, "Content-Range: bytes */" + std::to_string(size) + "\r\n");
      first = range->first;
      last = range->last;
      status = 206;
      extra += "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size) + "\r\n";
    }
  }
  // With size 10 and "bytes=3-": length 7 and "Content-Range: bytes 3-9/10".
  const uint64_t length = size == 0 ? 0 : last - first + 1;
  const bool withLength = !(faultActive && fault.noContentLength);
  if (!sendHead(status, extra, withLength ? std::optional<uint64_t>(length) : std::nullopt)) return false;
  // A HEAD answer can keep the connection only when it carried a length.
  if (request.method == "HEAD") return withLength;

  uint64_t toSend = length;
  bool cut = false;
  if (faultActive && fault.cutAfterBytes >= 0 && static_cast<uint64_t>(fault.cutAfterBytes) < toSend) {
    toSend = static_cast<uint64_t>(fault.cutAfterBytes);
    cut = true;
  }
  bool stall = false;
  // When both cut and stall are set, the smaller byte count wins, and a stall hangs instead of
  // closing.
  if (faultActive && fault.stallAfterBytes >= 0 && static_cast<uint64_t>(fault.stallAfterBytes) < toSend) {
    toSend = static_cast<uint64_t>(fault.stallAfterBytes);
    stall = true;
  }
  const char* data = content->data() + first;
  // The throttle also applies when the fault is inactive, as long as one was matched. At rate 1000
  // it sends 50-byte slices with 50 ms pauses; at rate 1 it sends 1-byte slices with 1000 ms
  // pauses.
  if (fault.throttleBytesPerSecond > 0) {
    // Slices of a twentieth of the rate (at least one byte), each followed by its share of a second.
    const auto rate = static_cast<uint64_t>(fault.throttleBytesPerSecond);
    const uint64_t slice = std::max<uint64_t>(1, rate / 20);
    const uint64_t pauseMs = std::max<uint64_t>(10, slice * 1000 / rate);
    for (uint64_t off = 0; off < toSend; off += slice) {
      const uint64_t n = std::min(slice, toSend - off);
      if (!sendAll(fd, data + off, n, _stopping)) return false;
      for (uint64_t waited = 0; waited < pauseMs && !_stopping; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (_stopping) return false;
    }
  } else if (!sendAll(fd, data, toSend, _stopping)) {
    return false;
  }
  if (stall) return hang(fd);
  // A cut or close-delimited body must end the connection, since the client can see its end only
  // by the close.
  return !cut && withLength;
}

bool LocalHttpServer::sendChunked(int fd, const std::string& content, int64_t endlessBytes) {
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nTransfer-Encoding: chunked\r\n\r\n";
  if (!sendAll(fd, head.data(), head.size(), _stopping)) return false;
  constexpr size_t kChunkBytes = 16 * 1024;
  auto sendChunk = [&](const char* data, size_t size) {
    char sizeLine[32];
    // The chunk size line is in hex, as chunked encoding requires.
    const int n = std::snprintf(sizeLine, sizeof sizeLine, "%zx\r\n", size);
    return sendAll(fd, sizeLine, static_cast<size_t>(n), _stopping) && sendAll(fd, data, size, _stopping) &&
           sendAll(fd, "\r\n", 2, _stopping);
  };
  if (endlessBytes < 0) {
    for (size_t off = 0; off < content.size(); off += kChunkBytes) {
      if (!sendChunk(content.data() + off, std::min(kChunkBytes, content.size() - off))) return false;
    }
    // The zero-length last chunk ends the body and leaves the connection reusable.
    return sendAll(fd, "0\r\n\r\n", 5, _stopping);
  }
  // The same bytes over and over until the client gives up or the bound is reached; never the last
  // chunk.
  const std::string block = content.empty() ? std::string(kChunkBytes, 'x') : content;
  for (int64_t sent = 0; sent < endlessBytes;) {
    // With endlessBytes 40000 and 5-byte content, this sends 8000 chunks of 5 bytes.
    const size_t n = std::min<size_t>({kChunkBytes, block.size(), static_cast<size_t>(endlessBytes - sent)});
    if (!sendChunk(block.data(), n)) return false;
    sent += static_cast<int64_t>(n);
  }
  // Returns false after the bound, so the connection closes without the last chunk.
  return false;
}

bool LocalHttpServer::hang(int fd) {
  // Bounded by the idle limit; data the client sends is read and dropped without any answer.
  for (int waitedMs = 0; !_stopping && waitedMs < kIdleLimitMs; waitedMs += kPollSliceMs) {
    pollfd p{fd, POLLIN, 0};
    const int r = poll(&p, 1, kPollSliceMs);
    if (r < 0) break;
    if (r > 0) {
      char chunk[4096];
      if (::recv(fd, chunk, sizeof chunk, 0) <= 0) break;  // the client gave up
    }
  }
  return false;
}

}  // namespace qztest
