#include "QZPatcherLib/QZPatchRunState.h"
#include "QZPatcherLib/QZPatcherMessageQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using QZPatcherUtil::_g_patchHalted;

QZPatcherMessage filled() {
  QZPatcherMessage m;
  m.auxValue = 1;
  m.bytesDone = 2;
  m.bytesTotal = 3;
  m.startTick = 4;
  m.percent = 5;
  m.subPercent = 6;
  m.index = 7;
  m.count = 8;
  m.nextPercent = 9;
  m.transferTotal = 10;
  m.transferDone = 11;
  m.transferSpeed = 12;
  m.applyPercent = 13;
  m.applyAux = 14;
  m.speed = 15.0f;
  m.name = L"name";
  m.detail = L"detail";
  m.status = L"status";
  return m;
}

// Which fields of the state a push of `id` with a fully filled record changes.
std::vector<std::string> mergedFields(int id) {
  QZPatcherMessageQueue queue;
  const QZPatcherMessage data = filled();
  queue.push(0, id, &data);
  QZPatcherMessage s;
  queue.pop(0, &s);
  std::vector<std::string> f;
  if (s.auxValue) f.push_back("auxValue");
  if (s.bytesDone) f.push_back("bytesDone");
  if (s.bytesTotal) f.push_back("bytesTotal");
  if (s.startTick) f.push_back("startTick");
  if (s.percent) f.push_back("percent");
  if (s.subPercent) f.push_back("subPercent");
  if (s.index) f.push_back("index");
  if (s.count) f.push_back("count");
  if (s.nextPercent) f.push_back("nextPercent");
  if (s.transferTotal) f.push_back("transferTotal");
  if (s.transferDone) f.push_back("transferDone");
  if (s.transferSpeed) f.push_back("transferSpeed");
  if (s.applyPercent) f.push_back("applyPercent");
  if (s.applyAux) f.push_back("applyAux");
  if (s.speed != 0.0f) f.push_back("speed");
  if (!s.name.empty()) f.push_back("name");
  if (!s.detail.empty()) f.push_back("detail");
  if (!s.status.empty()) f.push_back("status");
  return f;
}

using Fields = std::vector<std::string>;

TEST(PatcherMessageQueue, MergeTable) {
  const Fields file = {"bytesDone", "bytesTotal", "index", "count", "detail"};
  const Fields transfer = {"transferTotal", "transferDone", "transferSpeed"};
  const Fields transferNamed = {"transferTotal", "transferDone", "transferSpeed", "name"};
  const Fields apply = {"applyPercent", "applyAux", "name"};
  const Fields indexCountName = {"index", "count", "name"};
  struct Row {
    std::vector<int> ids;
    Fields fields;
  } rows[] = {
      {{1}, {"percent", "nextPercent", "status"}},
      {{2, 12, 16, 17, 18, 23, 24, 26, 27, 29, 30, 35, 36, 39, 41, 43, 44, 45, 46, 0, 48, -3, 1000}, {}},
      {{3, 4}, {"subPercent"}},
      {{5}, file},
      {{6}, {"auxValue"}},
      {{7}, {"speed"}},
      // bytesDone/bytesTotal = 2/3 -> 66 %
      {{8}, {"bytesDone", "bytesTotal", "percent", "index", "count", "detail"}},
      {{9}, {"percent"}},
      {{10}, {"startTick"}},
      {{11, 42}, {"status"}},
      {{13}, {"percent", "index", "count"}},
      {{14, 15}, {"index", "count"}},
      {{19}, {"bytesTotal"}},
      {{20}, {"name"}},
      {{21}, {"transferTotal", "name"}},
      {{22}, transfer},
      {{25, 28}, apply},
      {{31, 32}, transferNamed},
      {{33, 34, 37}, indexCountName},
      {{38}, {"subPercent", "index", "count", "name"}},
      {{40}, {"subPercent", "detail"}},
      {{47}, {"startTick"}},  // bytesDone clamped to the kept total of 0
  };
  for (const auto& row : rows)
    for (int id : row.ids) EXPECT_EQ(mergedFields(id), row.fields) << "id " << id;
}

// The percent of id 8 stays within 0..100 whatever the byte counts (more done than the total, a
// ratio of 2^32 and more, 64-bit counts), and a 0 result keeps the percent of before.
TEST(PatcherMessageQueue, FileProgressPercentStaysWithinRange) {
  struct Row {
    const char* name;
    std::uint64_t done, total;
    std::int32_t percent;
  } rows[] = {
      {"half", 500, 1000, 50},
      {"all", 1000, 1000, 100},
      {"more than the total", 1500, 1000, 100},
      {"ratio of 2^32", std::uint64_t{1} << 40, 256, 100},
      {"largest counts", UINT64_MAX, 1, 100},
      {"3 GiB of 4 GiB", std::uint64_t{3} << 30, std::uint64_t{4} << 30, 75},
      {"below one percent keeps 7", 1, 1000, 7},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QZPatcherMessageQueue queue;
    QZPatcherMessage m;
    m.percent = 7;
    queue.push(0, 9, &m);
    m.bytesDone = row.done;
    m.bytesTotal = row.total;
    queue.push(0, 8, &m);
    QZPatcherMessage out;
    queue.pop(0, &out);
    EXPECT_EQ(out.percent, row.percent);
  }
}

TEST(PatcherMessageQueue, ComputedMerges) {
  QZPatcherMessageQueue queue;
  QZPatcherMessage m;
  m.bytesDone = 400;
  m.bytesTotal = 1000;
  queue.push(0, 8, &m);
  m.bytesDone = 0;  // 0 % keeps the percent of before
  queue.push(0, 8, &m);
  m.bytesTotal = 0;  // a total of 0 keeps it too (no division by zero)
  m.bytesDone = 5;
  queue.push(0, 8, &m);
  QZPatcherMessage out;
  queue.pop(0, &out);
  EXPECT_EQ(out.percent, 40);

  QZPatcherMessage total;
  total.bytesTotal = 800;
  queue.push(0, 19, &total);
  QZPatcherMessage time;
  time.startTick = 77;
  time.bytesDone = 900;
  time.bytesTotal = 5000;  // not used
  queue.push(0, 47, &time);
  queue.pop(0, &out);
  EXPECT_EQ(out.bytesDone, 800u);
  EXPECT_EQ(out.bytesTotal, 800u);
  EXPECT_EQ(out.startTick, 77u);
  time.bytesDone = 300;
  queue.push(0, 47, &time);
  queue.pop(0, &out);
  EXPECT_EQ(out.bytesDone, 300u);
}

TEST(PatcherMessageQueue, DuplicatesCapAndOrder) {
  QZPatcherMessageQueue queue;
  QZPatcherMessage m;
  for (int i = 1; i <= 3; ++i) {
    m.status = L"s" + std::to_wstring(i);
    queue.push(0, 1, &m);  // one 1 queued, every push merged
  }
  EXPECT_EQ(queue.size(0), 1u);
  QZPatcherMessage out;
  EXPECT_EQ(queue.pop(0, &out), 1);
  EXPECT_EQ(out.status, L"s3");

  for (int id = 100; id < 160; ++id) queue.push(0, id);  // 60 different ids
  EXPECT_EQ(queue.size(0), 49u);
  EXPECT_EQ(queue.pop(0), 111);  // the newest 49, oldest first
  while (queue.pop(0) != 0) {
  }

  for (int id = 1; id <= 49; ++id) queue.push(0, id);
  queue.push(0, 49);  // a repeat onto 49: the oldest goes, the repeat is not queued
  EXPECT_EQ(queue.size(0), 48u);
}

TEST(PatcherMessageQueue, PopSemantics) {
  QZPatcherMessageQueue queue;
  QZPatcherMessage out;
  out.percent = 123;
  EXPECT_EQ(queue.pop(0, &out), 0);
  EXPECT_EQ(out.percent, 123);  // untouched

  QZPatcherMessage m;
  m.subPercent = 10;
  queue.push(0, 4, &m);
  m.subPercent = 20;
  queue.push(0, 5);  // no data
  queue.push(0, 4, &m);
  EXPECT_EQ(queue.pop(0, &out), 4);
  EXPECT_EQ(out.subPercent, 20);  // the state at pop time, not at push time
  EXPECT_EQ(queue.pop(0, nullptr), 5);
  EXPECT_EQ(queue.pop(0, &out), 4);
  EXPECT_EQ(queue.pop(0, &out), 0);
  EXPECT_EQ(out.subPercent, 20);  // state records are never reset

  queue.push(2, 1, &m);  // channel out of range: no effect
  queue.push(7, 1);
  EXPECT_EQ(queue.size(0) + queue.size(1), 0u);
  EXPECT_EQ(queue.pop(2), 0);
  EXPECT_EQ(queue.pop(-1), 0);

  queue.push(1, 16);
  EXPECT_EQ(queue.pop(0), 0);  // channels are separate
  EXPECT_EQ(queue.pop(1), 16);
}

// A reset forgets one channel's ids and state record (pops and pushes never clear a record), and
// leaves the other channel as it is.
TEST(PatcherMessageQueue, ResetClearsOneChannel) {
  QZPatcherMessageQueue queue;
  const QZPatcherMessage m = filled();
  queue.push(0, 19, &m);  // bytesTotal
  queue.push(0, 47, &m);  // startTick, bytesDone
  queue.push(1, 8, &m);
  queue.reset(0);
  EXPECT_EQ(queue.size(0), 0u);
  queue.push(0, 47);
  QZPatcherMessage out;
  EXPECT_EQ(queue.pop(0, &out), 47);
  EXPECT_EQ(out.bytesTotal, 0u);
  EXPECT_EQ(out.bytesDone, 0u);
  EXPECT_EQ(out.startTick, 0u);
  EXPECT_EQ(queue.pop(1, &out), 8);
  EXPECT_EQ(out.bytesTotal, 3u);  // channel 1 kept its record
  queue.reset(2);                 // out of range: nothing
  queue.reset(-1);
}

TEST(PatcherMessageQueue, SingletonAndHaltFlag) {
  EXPECT_EQ(&QZPatcherMessageQueue::getInstance(), &QZPatcherMessageQueue::getInstance());
  _g_patchHalted = 1;
  EXPECT_EQ(_g_patchHalted.load(), 1);
  _g_patchHalted = 0;
}

// A patch thread pushes progress while the UI thread pops and the UI pushes cancels; run under the
// tsan preset this shows the queue is free of data races.
TEST(PatcherMessageQueue, TwoThreadStress) {
  QZPatcherMessageQueue queue;
  constexpr int kPushes = 20000;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    QZPatcherMessage m;
    for (int i = 0; i < kPushes; ++i) {
      m.bytesDone = static_cast<std::uint64_t>(i);
      m.bytesTotal = kPushes;
      m.detail = L"file" + std::to_wstring(i % 7);
      queue.push(0, i % 2 ? 8 : 5, &m);
      if (queue.pop(1) == 16) _g_patchHalted = 1;
    }
    done = true;
  });
  int popped = 0;
  std::uint64_t lastDone = 0;
  bool monotonic = true;
  QZPatcherMessage out;
  while (!done || queue.size(0) > 0) {
    if (queue.pop(0, &out) != 0) {
      ++popped;
      if (out.bytesDone < lastDone) monotonic = false;
      lastDone = out.bytesDone;
      EXPECT_EQ(out.detail.rfind(L"file", 0), 0u);
    }
    if (popped % 100 == 0) queue.push(1, 16);
  }
  worker.join();
  EXPECT_GT(popped, 0);
  EXPECT_TRUE(monotonic);  // the state only moves forward: values never go stale
  EXPECT_EQ(out.bytesDone, static_cast<std::uint64_t>(kPushes - 1));
  _g_patchHalted = 0;
}

}  // namespace
