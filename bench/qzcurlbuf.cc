// qzcurlbuf: the download benchmark's reference client with sensible buffers: one easy handle
// with a 256 KiB receive buffer (CURLOPT_BUFFERSIZE), the body written with fwrite through a
// 256 KiB stdio buffer, nothing else (no progress, no headers, no retries). --resume appends to
// the output from its current size.
//
// Exit status 0 on a 2xx answer whose body was written and closed completely, 1 otherwise, 2 on a
// usage error.
#include <curl/curl.h>
#include <sys/stat.h>

#include <cstdio>
#include <vector>

#include "bench/DownloadArguments.h"

namespace {

constexpr long kReceiveBufferBytes = 256 * 1024;
constexpr size_t kWriteBufferBytes = 256 * 1024;

size_t writeToFile(char* data, size_t size, size_t count, void* file) {
  return std::fwrite(data, size, count, static_cast<std::FILE*>(file)) * size;
}

constexpr char kUsage[] =
    "usage: qzcurlbuf <url> <output> [--resume]\n"
    "\n"
    "Downloads <url> into <output> with one libcurl transfer (256 KiB receive buffer, 256 KiB\n"
    "stdio write buffer); --resume appends to an existing output from its current size.\n";

}  // namespace

int main(int argc, char** argv) {
  const qzbench::DownloadArguments args = qzbench::parseDownloadArguments(argc, argv, "qzcurlbuf", kUsage);
  curl_off_t offset = 0;
  struct stat info {};
  if (args.resume && ::stat(args.output, &info) == 0) offset = static_cast<curl_off_t>(info.st_size);
  std::FILE* out = std::fopen(args.output, args.resume ? "ab" : "wb");
  if (!out) {
    std::perror(args.output);
    return 1;
  }
  std::vector<char> buffer(kWriteBufferBytes);
  std::setvbuf(out, buffer.data(), _IOFBF, buffer.size());
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* handle = curl_easy_init();
  curl_easy_setopt(handle, CURLOPT_URL, args.source);
  curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &writeToFile);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, out);
  curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
  if (offset > 0) curl_easy_setopt(handle, CURLOPT_RESUME_FROM_LARGE, offset);
  const CURLcode result = curl_easy_perform(handle);
  curl_easy_cleanup(handle);
  curl_global_cleanup();
  const bool closed = std::fclose(out) == 0;
  if (result != CURLE_OK) std::fprintf(stderr, "qzcurlbuf: %s\n", curl_easy_strerror(result));
  return result == CURLE_OK && closed ? 0 : 1;
}
