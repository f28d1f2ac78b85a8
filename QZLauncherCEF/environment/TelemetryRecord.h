// The telemetry record: one JSON object per event, signed with SHA-512 over product, branch and a
// salt that the deployment keeps in "config.ini" (CONFIG "TELEMETRY_SALT"). Key order:
// "trelproduct", "trelbranch", "trelsign", "Status", "StatusID" (a number), "PreStatusID", "CPUID",
// "Time", "OS", "Language", "Country", "Title", "Service", "IsFamily " (with the trailing blank),
// "Special" (silent mode only); error records add "ErrorInt", "ErrorString", "ErrorWString".
//
// The salt is a secret: it is read from the settings when a record is built and never logged or
// written into a record. Without it no record is built (the builders return an empty text).
//
// The record values OS, Language, Country, Title and Service are cached process-wide when a start
// record is built (makeStartLauncherJson, makeStartPatcherJson, or setTelemetryRecordValues);
// "trelbranch" is the cached Service.
//
// Threads: any thread; the cache and the family flag are guarded by one lock.
#pragma once

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <string>

constexpr char kTelemetryProduct[] = "qz-launcher";
// "config.ini" key (section CONFIG) of the signing salt.
constexpr wchar_t kTelemetrySaltConfigKeyW[] = L"TELEMETRY_SALT";

using TelemetryJsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// The salt from the settings; empty when not set.
std::string getTelemetrySalt();

// SHA-512 of product + branch + salt (at most its first 255 bytes are signed) as 128
// upper-case hex digits. Empty when hashing fails; the failing step is logged.
std::string computeTelemetrySignature(const std::string& product, const std::string& branch, const std::string& salt);

// Writes the keys of a record into an open JSON object. Writes nothing and returns false when the
// salt is missing or the signature cannot be computed.
bool makeBasicJson(TelemetryJsonWriter& writer, const std::string& statusName, int id,
                   const std::string& previousStatusName);

// The record as one JSON object ("{}" when the signature fails); empty when the salt is missing.
std::wstring makeStatusJson(const std::string& statusName, int id, const std::string& previousStatusName);
// The record with the three error keys after the others; empty when the salt is missing.
std::wstring makeErrorJson(std::uint64_t value, const std::string& text, const std::wstring& wideText,
                           const std::string& statusName, int id, const std::string& previousStatusName);

// Cache the five values, then the "Start Launcher" record (previous status empty) or the
// "Start Patcher" record.
std::wstring makeStartLauncherJson(const std::wstring& os, const std::wstring& language, const std::wstring& country,
                                   const std::wstring& title, const std::wstring& service, int id);
std::wstring makeStartPatcherJson(const std::wstring& os, const std::wstring& language, const std::wstring& country,
                                  const std::wstring& title, const std::wstring& service, int id,
                                  const std::string& previousStatusName);

struct TelemetryRecordValues {
  std::string os;
  std::string language;
  std::string country;
  std::string title;
  std::string service;
};
void setTelemetryRecordValues(const TelemetryRecordValues& values);
TelemetryRecordValues getTelemetryRecordValues();

// Family flag of the logged-in account: 1 makes "IsFamily " "No", anything else "Yes".
void setFamilyFlag(int flag);
int getFamilyFlag();
