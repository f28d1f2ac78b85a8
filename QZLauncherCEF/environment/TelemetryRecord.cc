/*
 * Builds the signed JSON records and keeps the values that every record repeats.
 * computeTelemetrySignature hashes product, branch and salt with SHA-512 into upper-case hex.
 * writeBasicKeys writes the common keys from the cached region values and the family flag.
 * buildRecord wraps them in an object, adds the error keys when given, and returns wide text. The
 * start builders refresh the cached values before building, so their record and the later ones
 * carry the new values. All cached state is read and written under g_valuesMutex.
 */
#include "QZLauncherCEF/environment/TelemetryRecord.h"

#include <openssl/evp.h>

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <mutex>

#include "Platform/TextCodec.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "QZLauncherCEF/environment/PatchLog.h"
#include "QZLauncherCEF/environment/SystemInfo.h"

namespace {

// The signed text lives in a buffer of this size (terminator included).
constexpr size_t kSignedTextBuffer = 256;

// Also guards g_familyFlag; each getter returns a copy.
std::mutex g_valuesMutex;
TelemetryRecordValues g_values;  // guarded by g_valuesMutex
int g_familyFlag = 0;            // guarded by g_valuesMutex

struct DigestContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

void writeKey(TelemetryJsonWriter& writer, const char* key, const std::string& value) {
  writer.Key(key);
  writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

const char* specialModeText(const LauncherConfig& config) {
  if (config.isSpecialMode("GFN")) return "Geforce Now";
  if (config.isSpecialMode("EndGame")) return "EndGame";
  return "";
}

// Writes the record keys with the given salt; false (nothing written) when signing fails.
bool writeBasicKeys(TelemetryJsonWriter& writer, const std::string& salt, const std::string& statusName, int id,
                    const std::string& previousStatusName) {
  const TelemetryRecordValues values = getTelemetryRecordValues();
  const std::string signature = computeTelemetrySignature(kTelemetryProduct, values.service, salt);
  if (signature.empty()) return false;

  char mac[32] = {};
  // Only the numeric values are used; the text buffer of 32 holds the 17-character MAC text. With
  // no default-route interface and no CPUID, the sum is 0.
  const std::uint64_t machine = getMacAddressValue(mac, sizeof mac) + getCpuIdValue();  // wraps
  char machineText[32];
  std::snprintf(machineText, sizeof machineText, "%" PRIu64, machine);
  const LauncherConfig& config = *LauncherConfig::getInstance();

  writeKey(writer, "trelproduct", kTelemetryProduct);
  writeKey(writer, "trelbranch", values.service);
  writeKey(writer, "trelsign", signature);
  writeKey(writer, "Status", statusName);
  writer.Key("StatusID");
  writer.Int(id);
  writeKey(writer, "PreStatusID", previousStatusName);
  writeKey(writer, "CPUID", machineText);
  writeKey(writer, "Time", formatTelemetryTime());
  writeKey(writer, "OS", values.os);
  writeKey(writer, "Language", values.language);
  writeKey(writer, "Country", values.country);
  writeKey(writer, "Title", values.title);
  writeKey(writer, "Service", values.service);
  // Only flag 1 gives "No"; every other value, including the default 0, gives "Yes". The key is
  // written with its trailing space.
  writeKey(writer, "IsFamily ", getFamilyFlag() == 1 ? "No" : "Yes");
  // In silent mode the key is written even when neither special mode applies, with the value "".
  if (config.isSilentMode()) writeKey(writer, "Special", specialModeText(config));
  return true;
}

// The fields are references, valid only while makeErrorJson's arguments live; the struct never
// leaves that call.
struct ErrorKeys {
  std::uint64_t value;
  const std::string& text;
  const std::wstring& wideText;
};

std::wstring buildRecord(const std::string& statusName, int id, const std::string& previousStatusName,
                         const ErrorKeys* error) {
  // The salt is read from the configuration for every record; without one the result is an empty
  // text, which the senders drop.
  const std::string salt = getTelemetrySalt();
  if (salt.empty()) return std::wstring();
  rapidjson::StringBuffer buffer;
  TelemetryJsonWriter writer(buffer);
  writer.StartObject();
  writeBasicKeys(writer, salt, statusName, id, previousStatusName);
  if (error) {
    char valueText[32];
    std::snprintf(valueText, sizeof valueText, "%" PRIu64, error->value);
    writeKey(writer, "ErrorInt", valueText);
    writeKey(writer, "ErrorString", error->text);
    writeKey(writer, "ErrorWString", platform::wideToUtf8(error->wideText));
  }
  writer.EndObject();
  // The writer produces UTF-8, which is turned into the wide text the queue and sink carry.
  return platform::utf8ToWide(std::string_view(buffer.GetString(), buffer.GetSize()));
}

void cacheValues(const std::wstring& os, const std::wstring& language, const std::wstring& country,
                 const std::wstring& title, const std::wstring& service) {
  // Every field is stored as UTF-8 and replaces all cached values at once.
  setTelemetryRecordValues({platform::wideToUtf8(os), platform::wideToUtf8(language), platform::wideToUtf8(country),
                            platform::wideToUtf8(title), platform::wideToUtf8(service)});
}

}  // namespace

std::string getTelemetrySalt() {
  return platform::wideToUtf8(LauncherConfig::getInstance()->getConfigValue(kTelemetrySaltConfigKeyW, L""));
}

std::string computeTelemetrySignature(const std::string& product, const std::string& branch, const std::string& salt) {
  std::string text = product + branch + salt;
  // At most 255 bytes are hashed: with a 300-byte product+branch+salt, only the first 255 are
  // signed.
  if (text.size() > kSignedTextBuffer - 1) text.resize(kSignedTextBuffer - 1);

  std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha512(), nullptr) != 1) {
    writeLog(__LINE__, ePatchLog_Error, L"makeBasicJson init error");
    return std::string();
  }
  if (EVP_DigestUpdate(context.get(), text.data(), text.size()) != 1) {
    writeLog(__LINE__, ePatchLog_Error, L"makeBasicJson update error");
    return std::string();
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Any digest length other than 64 bytes (SHA-512) is rejected as a failure.
  if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1 || length != 64) {
    writeLog(__LINE__, ePatchLog_Error, L"makeBasicJson final error");
    return std::string();
  }
  static const char kHex[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High nibble first, with upper-case digits, so the 64 bytes become 128 characters.
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 15]);
  }
  return hex;
}

// Writes keys only, with no StartObject or EndObject: the caller must have opened an object in
// writer. False when there is no salt or signing fails.
bool makeBasicJson(TelemetryJsonWriter& writer, const std::string& statusName, int id,
                   const std::string& previousStatusName) {
  const std::string salt = getTelemetrySalt();
  if (salt.empty()) return false;
  return writeBasicKeys(writer, salt, statusName, id, previousStatusName);
}

std::wstring makeStatusJson(const std::string& statusName, int id, const std::string& previousStatusName) {
  return buildRecord(statusName, id, previousStatusName, nullptr);
}

std::wstring makeErrorJson(std::uint64_t value, const std::string& text, const std::wstring& wideText,
                           const std::string& statusName, int id, const std::string& previousStatusName) {
  const ErrorKeys error{value, text, wideText};
  return buildRecord(statusName, id, previousStatusName, &error);
}

std::wstring makeStartLauncherJson(const std::wstring& os, const std::wstring& language, const std::wstring& country,
                                   const std::wstring& title, const std::wstring& service, int id) {
  // Cached before building, because writeBasicKeys reads the cached values. The start record has
  // an empty previous status.
  cacheValues(os, language, country, title, service);
  return makeStatusJson("Start Launcher", id, std::string());
}

std::wstring makeStartPatcherJson(const std::wstring& os, const std::wstring& language, const std::wstring& country,
                                  const std::wstring& title, const std::wstring& service, int id,
                                  const std::string& previousStatusName) {
  cacheValues(os, language, country, title, service);
  // Unlike the launcher record, this one carries the previous status the caller passes.
  return makeStatusJson("Start Patcher", id, previousStatusName);
}

void setTelemetryRecordValues(const TelemetryRecordValues& values) {
  std::lock_guard<std::mutex> lock(g_valuesMutex);
  g_values = values;
}

TelemetryRecordValues getTelemetryRecordValues() {
  std::lock_guard<std::mutex> lock(g_valuesMutex);
  return g_values;
}

void setFamilyFlag(int flag) {
  std::lock_guard<std::mutex> lock(g_valuesMutex);
  g_familyFlag = flag;
}

int getFamilyFlag() {
  std::lock_guard<std::mutex> lock(g_valuesMutex);
  return g_familyFlag;
}
