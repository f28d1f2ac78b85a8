// qzcurlget: the smallest libcurl download the benchmarks compare the shared downloader with. One
// easy handle with the shared downloader's receive buffer size, the body written with fwrite into
// the output file, nothing else (no progress, no headers, no retries).
//
//   qzcurlget <url> <output> [--resume]
//
// --resume appends to an existing output from its current size. Exit status 0 on a 2xx answer
// whose body was written and closed completely, 1 otherwise.
#include <curl/curl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "QZPatcherLib/QZCurlFileDownloader.h"

namespace {

size_t writeToFile(char* data, size_t size, size_t count, void* file) {
  return std::fwrite(data, size, count, static_cast<std::FILE*>(file)) * size;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || (argc == 4 && std::strcmp(argv[3], "--resume") != 0) || argc > 4) {
    std::fprintf(stderr, "usage: %s <url> <output> [--resume]\n", argv[0]);
    return 2;
  }
  const bool resume = argc == 4;
  curl_off_t offset = 0;
  struct stat info {};
  if (resume && ::stat(argv[2], &info) == 0) offset = static_cast<curl_off_t>(info.st_size);
  std::FILE* out = std::fopen(argv[2], resume ? "ab" : "wb");
  if (!out) {
    std::perror(argv[2]);
    return 1;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* handle = curl_easy_init();
  curl_easy_setopt(handle, CURLOPT_URL, argv[1]);
  curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kDownloadReceiveBufferBytes);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &writeToFile);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, out);
  curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
  if (offset > 0) curl_easy_setopt(handle, CURLOPT_RESUME_FROM_LARGE, offset);
  const CURLcode result = curl_easy_perform(handle);
  curl_easy_cleanup(handle);
  curl_global_cleanup();
  const bool closed = std::fclose(out) == 0;
  if (result != CURLE_OK) std::fprintf(stderr, "qzcurlget: %s\n", curl_easy_strerror(result));
  return result == CURLE_OK && closed ? 0 : 1;
}
