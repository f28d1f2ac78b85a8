// The sending rules of telemetry events, checked against a recording sink.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "tests/environment/TelemetryTestUtil.h"
#include "tests/support/TelemetryRecorder.h"

namespace {

using envtest::parseRecord;

struct Step {
  enum Kind { kSend, kNote, kDisable, kEnable } kind;
  int id = 0;
};
Step send(int id) { return {Step::kSend, id}; }
Step note(int id) { return {Step::kNote, id}; }
Step disable() { return {Step::kDisable, 0}; }
Step enable() { return {Step::kEnable, 0}; }

struct Sent {
  int id;
  bool immediate;
  std::string previous;  // "PreStatusID"

  bool operator==(const Sent& other) const = default;
};

std::ostream& operator<<(std::ostream& os, const Sent& s) {
  return os << "{" << s.id << (s.immediate ? " now" : " queued") << " pre='" << s.previous << "'}";
}

struct RuleCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<Sent> expected;
};

const RuleCase kRuleCases[] = {
    {"each id once between rebuilds",
     {send(0), send(9), send(9), send(15), send(15)},
     {{0, false, ""}, {9, false, "Patcher Start Download"}, {15, false, "Download Patch File"}}},
    {"start patcher rebuilds and clears every flag",
     {send(0), send(9), send(6), send(9), send(6)},
     {{0, false, ""},
      {9, false, "Patcher Start Download"},
      {6, false, "Start Patcher"},
      {9, false, "Patcher Start Download"},
      {6, false, "Start Patcher"}}},
    {"start launcher rebuilds and clears every flag",
     {send(6), send(9), send(0), send(9), send(0)},
     {{6, false, "Start Patcher"}, {9, false, "Patcher Start Download"}, {0, false, ""},
      {9, false, "Patcher Start Download"}, {0, false, ""}}},
    {"user cancel is sent at once and ends telemetry",
     {send(0), send(9), send(17), send(22), send(9), send(0), send(6), note(25)},
     {{0, false, ""}, {9, false, "Patcher Start Download"}, {17, true, "Patcher Start Download"}}},
    {"game start is sent at once and ends telemetry",
     {send(6), send(22), send(17), send(23), send(6)},
     {{6, false, "Start Patcher"}, {22, true, "Start Patcher"}}},
    {"disabled sends nothing and keeps the last status",
     {send(0), send(9), disable(), send(15), note(25), enable(), send(17)},
     {{0, false, ""}, {9, false, "Patcher Start Download"}, {17, true, "Patcher Start Download"}}},
    {"an id sent while disabled is still unsent",
     {send(0), disable(), send(9), enable(), send(9)},
     {{0, false, ""}, {9, false, "Patcher Start Download"}}},
    {"unknown ids send their not-found record once, without a rebuild",
     {send(0), send(9), send(26), send(26), send(-1), send(9), send(17)},
     {{0, false, ""}, {9, false, "Patcher Start Download"}, {26, false, ""}, {-1, false, ""}, {17, true, ""}}},
    {"a noted unknown id becomes the last status",
     {send(0), send(9), note(99), send(22)},
     {{0, false, ""}, {9, false, "Patcher Start Download"}, {22, true, ""}}},
    {"an unknown first event builds the table",
     {send(1000), send(9), send(1000)},
     {{1000, false, ""}, {9, false, "Patcher Start Download"}}},
    {"complete full client sends nothing but becomes the last status",
     {send(0), send(11), send(17)},
     {{0, false, ""}, {17, true, "Complete Full Client"}}},
    {"error ids through sendTelemetryEvent follow the once rule",
     {send(0), send(25), send(25), send(5), send(14)},
     {{0, false, ""}, {25, false, "Patcher Error!!"}, {5, false, "Launcher Error!!"}, {14, false, "Download Size"}}},
    {"noted errors are queued every time",
     {send(0), note(25), note(25), note(14), note(5)},
     {{0, false, ""}, {25, false, "Patcher Error!!"}, {25, false, "Patcher Error!!"}, {14, false, "Download Size"},
      {5, false, "Launcher Error!!"}}},
    {"a noted status is the next event's previous status",
     {send(6), note(15), send(22)},
     {{6, false, "Start Patcher"}, {22, true, "Download Patch File"}}},
    {"a noted cancel ends telemetry",
     {send(0), note(17), send(9), send(22)},
     {{0, false, ""}}},
    {"first event without a start event builds the table once",
     {send(9), send(9), send(15)},
     {{9, false, "Patcher Start Download"}, {15, false, "Download Patch File"}}},
    {"records before the first table are dropped",
     {note(25), send(25), send(17)},
     {}},
};

class TelemetryRulesTest : public envtest::TelemetryTest {};

TEST_F(TelemetryRulesTest, RulesTable) {
  for (const RuleCase& c : kRuleCases) {
    SCOPED_TRACE(c.name);
    resetTelemetryForTest();
    installSettings();
    const auto testThread = std::this_thread::get_id();
    std::vector<TelemetrySentRecord> records;
    std::vector<std::thread::id> threads;
    setTelemetryRecordSinkForTest([&](const TelemetrySentRecord& r) {
      threads.push_back(std::this_thread::get_id());
      records.push_back(r);
    });

    for (const Step& step : c.steps) {
      switch (step.kind) {
        case Step::kSend: sendTelemetryEvent(step.id); break;
        case Step::kNote: noteTelemetryStatus(step.id, nullptr); break;
        case Step::kDisable: setTelemetryEnabled(false); break;
        case Step::kEnable: setTelemetryEnabled(true); break;
      }
    }

    std::vector<Sent> actual;
    for (const auto& r : records) {
      const auto parsed = parseRecord(r.body);
      ASSERT_TRUE(parsed.valid);
      EXPECT_EQ(parsed.statusId, r.id);
      const char* name = getTelemetryEventName(r.id);
      EXPECT_EQ(parsed["Status"], name ? std::string(name) : std::to_string(r.id) + " Not found message");
      actual.push_back({r.id, r.immediate, parsed["PreStatusID"]});
    }
    EXPECT_EQ(actual, c.expected);
    // Queued records are handed over on the caller's thread as well; 17 and 22 are POSTed there.
    for (auto id : threads) EXPECT_EQ(id, testThread);
    setTelemetryRecordSinkForTest({});
  }
}

TEST_F(TelemetryRulesTest, QueueComesWithTheFirstRebuildAndGoesWithShutdown) {
  installSettings();
  qztest::TelemetryRecorder recorder;
  noteTelemetryStatus(eTelemetry_PatcherError, nullptr);
  EXPECT_FALSE(hasTelemetryQueueForTest());
  sendTelemetryEvent(eTelemetry_StartLauncher);
  EXPECT_TRUE(hasTelemetryQueueForTest());
  shutdownTelemetryQueue();
  EXPECT_FALSE(hasTelemetryQueueForTest());
  shutdownTelemetryQueue();  // a second call is harmless
  // Without a queue the next queued record is dropped.
  sendTelemetryEvent(eTelemetry_PatcherStartDownload);
  EXPECT_EQ(recorder.ids(), std::vector<int>{eTelemetry_StartLauncher});
}

TEST_F(TelemetryRulesTest, MissingSettingsTurnTelemetryOffAndAreLoggedOnce) {
  struct Case {
    const char* name;
    std::string extra;
    bool withSalt;
    bool withSink;
    const char* logged;  // null: telemetry runs
  };
  const Case cases[] = {
      {"no salt", "TELEMETRY_URL=https://collector.invalid\n", false, true, "telemetry off: no TELEMETRY_SALT"},
      {"empty salt", "TELEMETRY_SALT=\n", false, true, "telemetry off: no TELEMETRY_SALT"},
      {"no collector", "", true, false, "telemetry off: no TELEMETRY_URL"},
      {"no collector but a test sink", "", true, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetTelemetryForTest();
    std::filesystem::remove(logPath());
    installSettings(c.extra, c.withSalt);
    std::vector<TelemetrySentRecord> records;
    if (c.withSink) setTelemetryRecordSinkForTest([&](const TelemetrySentRecord& r) { records.push_back(r); });
    sendTelemetryEvent(eTelemetry_StartLauncher);
    sendTelemetryEvent(eTelemetry_PatcherStartDownload);
    noteTelemetryStatus(eTelemetry_PatcherError, nullptr);
    sendTelemetryEvent(eTelemetry_StartGame);
    if (c.logged) {
      EXPECT_TRUE(records.empty());
      EXPECT_FALSE(hasTelemetryQueueForTest());
      EXPECT_EQ(countOf(log(), c.logged), 1u) << log();
    } else {
      EXPECT_EQ(records.size(), 4u);
      EXPECT_EQ(countOf(log(), "telemetry off"), 0u) << log();
    }
    EXPECT_EQ(log().find(envtest::kTestSalt), std::string::npos);
    setTelemetryRecordSinkForTest({});
  }
}

TEST_F(TelemetryRulesTest, LoginEventCarriesTheFamilyFlag) {
  installSettings();
  qztest::TelemetryRecorder recorder;
  sendTelemetryEvent(eTelemetry_StartLauncher);
  sendLoginEvent(1);
  sendTelemetryEvent(eTelemetry_StartPatcher);
  sendLoginEvent(0);
  const auto records = recorder.records();
  ASSERT_EQ(recorder.ids(), (std::vector<int>{0, 7, 6, 7}));
  EXPECT_EQ(parseRecord(records[0].body)["IsFamily "], "Yes");
  EXPECT_EQ(parseRecord(records[1].body)["IsFamily "], "No");
  EXPECT_EQ(parseRecord(records[3].body)["IsFamily "], "Yes");
}

// Several threads raise events and statuses at once: every id still goes out at most once, and
// nothing follows the final event.
TEST_F(TelemetryRulesTest, ConcurrentSendersKeepTheRules) {
  installSettings();
  qztest::TelemetryRecorder recorder;
  sendTelemetryEvent(eTelemetry_StartLauncher);
  std::vector<std::thread> threads;
  std::atomic<int> accepted{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 20; ++round) {
        for (int id = 1; id < eTelemetry_Count; ++id) {
          if (id == eTelemetry_StartPatcher || id == eTelemetry_UserCancel || id == eTelemetry_StartGame) continue;
          accepted += sendTelemetryEvent(id);
          noteTelemetryStatus(eTelemetry_DownloadPatchFile, nullptr);
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  sendTelemetryEvent(eTelemetry_StartGame);
  sendTelemetryEvent(eTelemetry_StartLauncher);

  const auto ids = recorder.ids();
  std::multiset<int> seen(ids.begin(), ids.end());
  for (int id = 0; id < eTelemetry_Count; ++id) {
    if (id == eTelemetry_CompleteFullClient || id == eTelemetry_StartPatcher || id == eTelemetry_UserCancel) {
      EXPECT_EQ(seen.count(id), 0u) << id;
    } else {
      EXPECT_EQ(seen.count(id), 1u) << id;
    }
  }
  EXPECT_EQ(accepted.load(), eTelemetry_Count - 4);  // all but 0, 6, 17, 22
  EXPECT_EQ(ids.back(), eTelemetry_StartGame);
}

}  // namespace
