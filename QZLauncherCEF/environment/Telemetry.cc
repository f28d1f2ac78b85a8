/*
 * Decides which launch events become telemetry records and sends each one out. sendTelemetryEvent
 * and noteTelemetryStatus share one EventState under g_stateMutex: the name table, the sent flags
 * and the last status. Later records quote the last status, and once it is 17 or 22 nothing more
 * is sent. The first rebuild of the tables also creates the send queue. Queued records go through
 * TelemetrySendQueue to postTelemetryRequest, while the final events are POSTed on the caller's
 * thread by postTelemetryNow. An installed test sink takes every record in place of both paths.
 */
#include "QZLauncherCEF/environment/Telemetry.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "Platform/TextCodec.h"
#include "QZLauncherCEF/environment/LauncherConfig.h"
#include "QZLauncherCEF/environment/PatchLog.h"
#include "QZLauncherCEF/environment/SystemInfo.h"
#include "QZLauncherCEF/environment/TelemetryPost.h"
#include "QZLauncherCEF/environment/TelemetryRecord.h"
#include "QZLauncherCEF/environment/TelemetrySendQueue.h"

namespace {

// Log tag that starts every line this file writes.
constexpr wchar_t kTag[] = L"TREL";
// Until an event is noted, the "previous status" of a record is "Start Patcher" (6).
constexpr int kInitialLastStatus = eTelemetry_StartPatcher;

// Indexed by event id, so the order must match ETelemetryEvent; eTelemetry_Count sizes the array
// to the 26 names.
constexpr const char* kEventNames[eTelemetry_Count] = {
    "Start Launcher",
    "Start Launcher Download",
    "End Launcher Download",
    "Run Patcher",
    "Stop Launcher Download",
    "Launcher Error!!",
    "Start Patcher",
    "Login!",
    "Full Client Start",
    "Patcher Start Download",
    "Patcher Download Complete",
    "Complete Full Client",
    "Start Download Loc Files",
    "Complete Download Loc Files",
    "Download Size",
    "Download Patch File",
    "Download Patch File Complete",
    "User Cancel",
    "Download Bin Start",
    "Download Bin Complete",
    "Download PatchList Start",
    "Download PatchList Complete",
    "Start Game!",
    "Start File Check",
    "File Check Complete",
    "Patcher Error!!",
};

// The event tables and the last status; guarded by g_stateMutex.
struct EventState {
  // Filled only by buildEventTableLocked; while empty, no table has been built, and nameOf gives
  // "" for every id.
  std::map<int, std::string> names;
  // Reached through operator[], so looking up an unknown id such as 40 inserts a false entry for
  // it.
  std::map<int, bool> sent;
  int lastStatus = kInitialLastStatus;

  // Returns an empty string for an id without a name, which makes an unknown or unbuilt status
  // read as "".
  std::string nameOf(int id) const {
    const auto it = names.find(id);
    return it == names.end() ? std::string() : it->second;
  }
};

std::mutex g_stateMutex;
EventState g_state;

// Starts enabled; it gates new records only, not those already queued.
std::atomic<bool> g_enabled{true};

// Lock order: g_stateMutex before g_queueMutex before g_sinkMutex.
std::mutex g_queueMutex;
std::unique_ptr<TelemetrySendQueue> g_queue;  // guarded by g_queueMutex

std::mutex g_sinkMutex;
TelemetryRecordSink g_sink;  // guarded by g_sinkMutex

// Each of these two flags lets its "telemetry off" line be written once per process;
// exchange(true) returns the earlier value.
std::atomic<bool> g_loggedNoUrl{false};
std::atomic<bool> g_loggedNoSalt{false};

// 14 (Download Size) counts as an error here, so it carries the error keys too.
bool isError(int id) {
  return id == eTelemetry_LauncherError || id == eTelemetry_DownloadSize || id == eTelemetry_PatcherError;
}
// After either id is stored as the last status, both sendTelemetryEvent and noteTelemetryStatus
// return at once.
bool isFinal(int id) { return id == eTelemetry_UserCancel || id == eTelemetry_StartGame; }
bool isKnown(int id) { return id >= 0 && id < eTelemetry_Count; }

// Returns a copy, so callers can invoke the sink without holding g_sinkMutex.
TelemetryRecordSink currentSink() {
  std::lock_guard<std::mutex> lock(g_sinkMutex);
  return g_sink;
}

// True when records can be built and delivered: a salt, and a collector or a test sink. A missing
// setting is logged once.
bool isTelemetryConfigured() {
  const LauncherConfig& config = *LauncherConfig::getInstance();
  if (config.getConfigValue(kTelemetrySaltConfigKeyW, L"").empty()) {
    if (!g_loggedNoSalt.exchange(true))
      writeLog(__LINE__, ePatchLog_Info, L"[%s] telemetry off: no %s in config.ini", kTag, kTelemetrySaltConfigKeyW);
    return false;
  }
  // A test sink stands in for the collector URL, but never for the salt, which signs every record.
  if (config.getConfigValue(kTelemetryUrlConfigKeyW, L"").empty() && !currentSink()) {
    if (!g_loggedNoUrl.exchange(true))
      writeLog(__LINE__, ePatchLog_Info, L"[%s] telemetry off: no %s in config.ini", kTag, kTelemetryUrlConfigKeyW);
    return false;
  }
  return true;
}

// Called with g_stateMutex held (from buildEventTableLocked), which keeps the lock order. A second
// call finds the queue and returns.
void ensureQueue() {
  std::lock_guard<std::mutex> lock(g_queueMutex);
  if (g_queue) return;
  g_queue = std::make_unique<TelemetrySendQueue>(
      [](const TelemetryRequest& request, const std::atomic<bool>& abort) {
        return postTelemetryRequest(request, &abort);
      });
  g_queue->start();
}

void buildEventTableLocked() {
  g_state.names.clear();
  g_state.sent.clear();
  for (int id = 0; id < eTelemetry_Count; ++id) {
    g_state.names[id] = kEventNames[id];
    g_state.sent[id] = false;
  }
  ensureQueue();
}

// Hands a record to the queue (or the test sink). Dropped without a queue.
void enqueueRecord(int id, const std::wstring& body) {
  // An empty body comes from buildRecord when there is no salt; it is dropped here.
  if (body.empty()) return;
  TelemetryRecordSink sink;
  {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    // Before the first table build there is no queue, so the record is lost even with a sink
    // installed.
    if (!g_queue) return;
    sink = currentSink();
    if (!sink) {
      const std::wstring url = getTelemetryCollectorUrl();
      // Without a collector URL the record is dropped silently.
      if (!url.empty()) g_queue->push({url, body});
      return;
    }
  }
  // The sink is called outside g_queueMutex, but the caller may still hold g_stateMutex.
  sink({id, false, body});
}

// Needs no queue: it goes to the sink with immediate set, or is POSTed and waited for on this
// thread.
void sendNow(int id, const std::wstring& body) {
  if (body.empty()) return;
  if (const TelemetryRecordSink sink = currentSink()) {
    sink({id, true, body});
    return;
  }
  const std::wstring url = getTelemetryCollectorUrl();
  if (!url.empty()) postTelemetryNow({url, body});
}

struct RegionValues {
  std::wstring os, language, country, title, service;
};

RegionValues readRegionValues() {
  const LauncherConfig& config = *LauncherConfig::getInstance();
  return {getOsVersionText(), config.getLanguage(), config.getCountry(), config.getTitle(), config.getService()};
}

void sendStartLauncherEventLocked() {
  buildEventTableLocked();
  const RegionValues v = readRegionValues();
  writeLog(__LINE__, ePatchLog_Info, L"[%s] SystemInformation : %s", kTag, v.os.c_str());
  enqueueRecord(eTelemetry_StartLauncher,
                makeStartLauncherJson(v.os, v.language, v.country, v.title, v.service, eTelemetry_StartLauncher));
}

void sendStartPatcherEventLocked() {
  buildEventTableLocked();
  const RegionValues v = readRegionValues();
  enqueueRecord(eTelemetry_StartPatcher, makeStartPatcherJson(v.os, v.language, v.country, v.title, v.service,
                                                              eTelemetry_StartPatcher,
                                                              g_state.nameOf(g_state.lastStatus)));
}

void queueErrorRecordLocked(int id, const TelemetryErrorDetail& detail) {
  enqueueRecord(id, makeErrorJson(detail.value, detail.text, detail.wideText, g_state.nameOf(id), id,
                                  g_state.nameOf(g_state.lastStatus)));
}

}  // namespace

const char* getTelemetryEventName(int id) { return isKnown(id) ? kEventNames[id] : nullptr; }

std::wstring getTelemetryCollectorUrl() {
  std::wstring base = LauncherConfig::getInstance()->getConfigValue(kTelemetryUrlConfigKeyW, L"");
  if (base.empty()) return base;
  while (!base.empty() && base.back() == L'/') base.pop_back();
  return base + kTelemetryPathW;
}

int sendTelemetryEvent(int id) {
  if (!g_enabled.load()) return 0;
  if (!isTelemetryConfigured()) return 0;

  std::unique_lock<std::mutex> lock(g_stateMutex);
  if (isFinal(g_state.lastStatus)) return 0;
  // The flag is set before the record is built, so a record dropped later still counts as sent.
  if (g_state.sent[id]) return 0;
  g_state.sent[id] = true;
  const int previous = g_state.lastStatus;
  // From here on lastStatus equals id, so the previous-status text built in the Locked helpers
  // below is this event's own name.
  g_state.lastStatus = id;

  if (isFinal(id)) {
    // With no table built, the final event is taken but not sent. The last status is now final, so
    // every later call returns 0.
    if (!g_state.names.count(id)) return 1;
    const std::wstring body = makeStatusJson(g_state.nameOf(id), id, g_state.nameOf(previous));
    lock.unlock();  // the POST may take seconds; other threads need not wait for it
    sendNow(id, body);
    return 1;
  }

  switch (id) {
    case eTelemetry_StartLauncher:
      // The rebuild clears the flag set above, so a later "Start Launcher" is taken again.
      sendStartLauncherEventLocked();
      return 1;
    case eTelemetry_StartPatcher:
      sendStartPatcherEventLocked();
      return 1;
    case eTelemetry_LauncherError:
    case eTelemetry_DownloadSize:
    case eTelemetry_PatcherError:
      queueErrorRecordLocked(id, TelemetryErrorDetail{});
      return 1;
    case eTelemetry_CompleteFullClient:
      // Taken and flagged, but no record is built for 11.
      return 1;
    default:
      break;
  }

  if (g_state.names.empty()) {
    // First event of the process without a start event: build the table now, with the values a
    // start record would cache. The build clears every flag; this id has just been sent. A built
    // table is never rebuilt here, not even for an unknown id (that would clear every sent flag).
    buildEventTableLocked();
    g_state.sent[id] = true;
    const RegionValues v = readRegionValues();
    setTelemetryRecordValues({platform::wideToUtf8(v.os), platform::wideToUtf8(v.language),
                              platform::wideToUtf8(v.country), platform::wideToUtf8(v.title),
                              platform::wideToUtf8(v.service)});
  }
  const std::string name = g_state.names.count(id) ? g_state.nameOf(id) : std::to_string(id) + " Not found message";
  // Here nameOf(lastStatus) is the event's own name, and "" for an unknown id such as 40, whose
  // status text reads "40 Not found message".
  enqueueRecord(id, makeStatusJson(name, id, g_state.nameOf(g_state.lastStatus)));
  return 1;
}

void noteTelemetryStatus(int id, const TelemetryErrorDetail* detail) {
  if (!g_enabled.load()) return;
  if (!isTelemetryConfigured()) return;

  // There is no sent flag here, so the same id can be noted and queued any number of times; an
  // unknown id still becomes the last status.
  std::lock_guard<std::mutex> lock(g_stateMutex);
  if (isFinal(g_state.lastStatus)) return;
  g_state.lastStatus = id;
  if (isError(id)) queueErrorRecordLocked(id, detail ? *detail : TelemetryErrorDetail{});
}

void sendLoginEvent(int familyFlag) {
  // Set first because writeBasicKeys reads the family flag while building the "Login!" record.
  setFamilyFlag(familyFlag);
  sendTelemetryEvent(eTelemetry_Login);
}

void setTelemetryEnabled(bool enabled) { g_enabled.store(enabled); }
bool isTelemetryEnabled() { return g_enabled.load(); }

void buildEventTable() {
  std::lock_guard<std::mutex> lock(g_stateMutex);
  buildEventTableLocked();
}

bool enqueueTelemetryPost(const wchar_t* body) {
  // -1 marks a caller-built body for the sink; a null body is ignored and true is still returned.
  if (body) enqueueRecord(-1, body);
  return true;
}

void shutdownTelemetryQueue() {
  std::unique_ptr<TelemetrySendQueue> queue;
  {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    // The queue is taken out under the lock and stopped outside it, so stop and join never hold
    // g_queueMutex. From now on enqueueRecord finds no queue and drops.
    queue.swap(g_queue);
  }
  if (!queue) return;
  // Counted before stop, since those records are discarded.
  const size_t pending = queue->size();
  queue->stop();
  writeLog(__LINE__, ePatchLog_Info, L"[%s] send queue stopped (%d records not sent)", kTag, static_cast<int>(pending));
}

void setTelemetryRecordSinkForTest(TelemetryRecordSink sink) {
  std::lock_guard<std::mutex> lock(g_sinkMutex);
  g_sink = std::move(sink);
}

void resetTelemetryForTest() {
  // The queue is stopped first, so no sender thread posts while the shared state is reset.
  shutdownTelemetryQueue();
  {
    std::lock_guard<std::mutex> lock(g_stateMutex);
    // A fresh EventState also sets the last status back to 6.
    g_state = EventState{};
  }
  g_enabled.store(true);
  setFamilyFlag(0);
  setTelemetryRecordValues({});
  setTelemetryRecordSinkForTest({});
  setTelemetryPostTimeoutsForTest({});
  g_loggedNoUrl.store(false);
  g_loggedNoSalt.store(false);
}

bool hasTelemetryQueueForTest() {
  std::lock_guard<std::mutex> lock(g_queueMutex);
  return g_queue != nullptr;
}
