// The telemetry record: signature, key order, values and error keys.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>

#include "QZLauncherCEF/environment/SystemInfo.h"
#include "QZLauncherCEF/environment/TelemetryRecord.h"
#include "tests/environment/TelemetryTestUtil.h"
#include "tests/support/TelemetryRecorder.h"

namespace {

using envtest::kBasicKeys;
using envtest::kTestSalt;
using envtest::parseRecord;

constexpr char kLiveSignature[] =
    "8CA031837DF266107427DD9D5B7B52B89E1B7902EC22CD71A14CC35CCCF248BC"
    "E1C79C614456903F0237D7BFA9E309441CC27F64442E7E6BE265E0E366678F68";

class TelemetryRecordTest : public envtest::TelemetryTest {};

TEST_F(TelemetryRecordTest, SignatureOfProductBranchAndSalt) {
  EXPECT_EQ(computeTelemetrySignature("qz-launcher", "LIVE", kTestSalt), kLiveSignature);
  // Nothing may stand between the three parts: moving a character changes the digest.
  EXPECT_EQ(computeTelemetrySignature("qz-launche", "rLIVE", kTestSalt), kLiveSignature);
  EXPECT_NE(computeTelemetrySignature("qz-launcher", "QA", kTestSalt), kLiveSignature);
  const std::string other = computeTelemetrySignature("qz-launcher", "LIVE", "another salt");
  EXPECT_NE(other, kLiveSignature);
  EXPECT_TRUE(std::regex_match(other, std::regex("[0-9A-F]{128}"))) << other;
}

TEST_F(TelemetryRecordTest, StartLauncherRecordHasEveryKeyInOrder) {
  installSettings();
  qztest::TelemetryRecorder recorder;
  sendTelemetryEvent(eTelemetry_StartLauncher);
  ASSERT_EQ(recorder.records().size(), 1u);
  const std::wstring body = recorder.records()[0].body;
  const auto record = parseRecord(body);
  ASSERT_TRUE(record.valid) << platform::wideToUtf8(body);
  EXPECT_EQ(record.keys, kBasicKeys);

  char mac[32] = {};
  const std::uint64_t machine = getMacAddressValue(mac, sizeof mac) + getCpuIdValue();
  EXPECT_EQ(record["trelproduct"], "qz-launcher");
  EXPECT_EQ(record["trelbranch"], "LIVE");
  EXPECT_EQ(record["trelsign"], kLiveSignature);
  EXPECT_EQ(record["Status"], "Start Launcher");
  EXPECT_EQ(record.statusId, 0);
  EXPECT_EQ(record["PreStatusID"], "");
  EXPECT_EQ(record["CPUID"], std::to_string(machine));
  EXPECT_TRUE(std::regex_match(record["Time"], std::regex(R"(\[\d{4}/\d{1,2}/\d{1,2} \d{1,2}:\d{1,2}:\d{1,2}\])")))
      << record["Time"];
  EXPECT_EQ(record["OS"], platform::wideToUtf8(getOsVersionText()));
  EXPECT_EQ(record["Language"], "EN");
  EXPECT_EQ(record["Country"], "NA");
  EXPECT_EQ(record["Title"], "STONEMARROW");
  EXPECT_EQ(record["Service"], "LIVE");
  EXPECT_EQ(record["IsFamily "], "Yes");
  // The salt is never part of a record.
  EXPECT_EQ(platform::wideToUtf8(body).find(kTestSalt), std::string::npos);
}

TEST_F(TelemetryRecordTest, BranchIsTheServiceSetting) {
  installSettings("SERVICE=QA\n");
  qztest::TelemetryRecorder recorder;
  sendTelemetryEvent(eTelemetry_StartPatcher);
  sendTelemetryEvent(eTelemetry_StartFileCheck);
  for (const auto& r : recorder.records()) {
    const auto record = parseRecord(r.body);
    EXPECT_EQ(record["trelbranch"], "QA");
    EXPECT_EQ(record["trelsign"], computeTelemetrySignature("qz-launcher", "QA", kTestSalt));
  }
  ASSERT_EQ(recorder.records().size(), 2u);
  EXPECT_EQ(parseRecord(recorder.records()[1].body)["Service"], "QA");
}

TEST_F(TelemetryRecordTest, SpecialKeyOnlyInSilentMode) {
  struct Case {
    bool silent;
    const char* mode;
    const char* expected;  // null: no "Special" key
  };
  const Case cases[] = {
      {false, "GFN", nullptr},       {true, "GFN", "Geforce Now"}, {true, "EndGame", "EndGame"},
      {true, "", ""},                {true, "gfn", ""},            {false, "", nullptr},
  };
  installSettings();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + (c.silent ? " silent" : ""));
    config->setSilentMode(c.silent);
    config->setSpecialMode(c.mode);
    const auto record = parseRecord(makeStatusJson("Start File Check", 23, "Start File Check"));
    ASSERT_TRUE(record.valid);
    auto keys = kBasicKeys;
    if (c.expected) keys.push_back("Special");
    EXPECT_EQ(record.keys, keys);
    if (c.expected) {
      EXPECT_EQ(record["Special"], c.expected);
    }
  }
}

TEST_F(TelemetryRecordTest, ErrorRecordAddsTheDetailAfterTheOtherKeys) {
  installSettings();
  qztest::TelemetryRecorder recorder;
  sendTelemetryEvent(eTelemetry_StartPatcher);
  const TelemetryErrorDetail detail{UINT64_MAX, "fopen(\"a.qzp\") == nullptr", L"\u30d1\u30c3\u30c1 \"x\"\n"};
  noteTelemetryStatus(eTelemetry_PatcherError, &detail);
  sendTelemetryEvent(eTelemetry_DownloadSize);  // an error event without detail

  const auto records = recorder.records();
  ASSERT_EQ(records.size(), 3u);
  auto keys = kBasicKeys;
  keys.insert(keys.end(), {"ErrorInt", "ErrorString", "ErrorWString"});

  const auto error = parseRecord(records[1].body);
  ASSERT_TRUE(error.valid) << platform::wideToUtf8(records[1].body);
  EXPECT_EQ(error.keys, keys);
  EXPECT_EQ(error["Status"], "Patcher Error!!");
  EXPECT_EQ(error.statusId, 25);
  EXPECT_EQ(error["PreStatusID"], "Patcher Error!!");
  EXPECT_EQ(error["ErrorInt"], "18446744073709551615");
  EXPECT_EQ(error["ErrorString"], detail.text);
  EXPECT_EQ(error["ErrorWString"], platform::wideToUtf8(detail.wideText));

  const auto empty = parseRecord(records[2].body);
  EXPECT_EQ(empty.keys, keys);
  EXPECT_EQ(empty["Status"], "Download Size");
  EXPECT_EQ(empty["ErrorInt"], "0");
  EXPECT_EQ(empty["ErrorString"], "");
  EXPECT_EQ(empty["ErrorWString"], "");
}

TEST_F(TelemetryRecordTest, FirstEventWithoutStartRecordStillCarriesTheRegionValues) {
  installSettings();
  qztest::TelemetryRecorder recorder;
  sendTelemetryEvent(eTelemetry_DownloadPatchListStart);
  ASSERT_EQ(recorder.records().size(), 1u);
  const auto record = parseRecord(recorder.records()[0].body);
  EXPECT_EQ(record["Title"], "STONEMARROW");
  EXPECT_EQ(record["Country"], "NA");
  EXPECT_EQ(record["trelbranch"], "LIVE");
  EXPECT_EQ(record["trelsign"], kLiveSignature);
  EXPECT_EQ(record["OS"], platform::wideToUtf8(getOsVersionText()));
}

TEST_F(TelemetryRecordTest, BuildersGiveNothingWithoutSalt) {
  installSettings("", /*withSalt=*/false);
  EXPECT_EQ(makeStatusJson("Start File Check", 23, ""), L"");
  EXPECT_EQ(makeErrorJson(1, "a", L"b", "Patcher Error!!", 25, ""), L"");
  rapidjson::StringBuffer buffer;
  TelemetryJsonWriter writer(buffer);
  writer.StartObject();
  EXPECT_FALSE(makeBasicJson(writer, "Start File Check", 23, ""));
  writer.EndObject();
  EXPECT_STREQ(buffer.GetString(), "{}");
}

TEST_F(TelemetryRecordTest, StartLauncherLogsTheSystemAndNeverTheSalt) {
  installSettings();
  qztest::TelemetryRecorder recorder;
  sendTelemetryEvent(eTelemetry_StartLauncher);
  const std::string text = log();
  EXPECT_NE(text.find("[TREL] SystemInformation : " + platform::wideToUtf8(getOsVersionText())), std::string::npos)
      << text;
  EXPECT_EQ(text.find(kTestSalt), std::string::npos);
}

}  // namespace
