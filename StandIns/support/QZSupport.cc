/*
 * Builds the machine-bound text: the label, machine id and token are joined, hashed with SHA-256
 * through OpenSSL's EVP_Digest, and written as hexadecimal into a thread-local string whose
 * pointer is returned.
 */
#include "StandIns/support/QZSupport.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

constexpr char kLabel[] = "qzsupport-auth-data-v1";

std::string FirstLine(const char* path) {
  std::ifstream in(path);
  std::string line;
  if (in) std::getline(in, line);
  return line;
}

// The first non-empty first line of the two id files, else the host name; if all fail the id is
// empty and still hashed.
std::string MachineId() {
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    const std::string id = FirstLine(path);
    if (!id.empty()) return id;
  }
  char host[256] = {};
  // The buffer is zeroed and gethostname is given one byte less, so the name stays zero-terminated
  // even when truncated.
  if (::gethostname(host, sizeof host - 1) == 0) return host;
  return std::string();
}

}  // namespace

extern "C" const char* reprocessingAuthData(const char* token) {
  thread_local std::string result;
  // Label, machine id and token, each ended by a zero byte so that no two inputs run together.
  std::string input(kLabel, sizeof kLabel);
  const std::string machine = MachineId();
  input.append(machine.c_str(), machine.size() + 1);
  input.append(token ? token : "");
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha256(), nullptr) != 1) return nullptr;
  static constexpr char kDigits[] = "0123456789abcdef";
  result.clear();
  // Each digest byte becomes two characters, high nibble first; SHA-256's 32 bytes give 64
  // characters.
  for (unsigned int i = 0; i < length; ++i) {
    result += kDigits[digest[i] >> 4];
    result += kDigits[digest[i] & 0x0F];
  }
  return result.c_str();
}
