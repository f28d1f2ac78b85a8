// Launch telemetry: the launcher and the patcher report milestones (start, downloads, file checks,
// errors, cancel, game start) to the collector, one signed JSON record per event (see
// TelemetryRecord.h), POSTed to "<TELEMETRY_URL>/logstash".
//
// Settings ("config.ini", section CONFIG):
//   TELEMETRY_URL   base URL of the collector (https://host[:port]); absent = no telemetry.
//   TELEMETRY_SALT  signing salt of the records; absent = no telemetry.
// Each missing setting is logged once.
//
// Rules of sendTelemetryEvent:
//   - nothing while disabled, and nothing at all after "User Cancel" (17) or "Start Game!" (22);
//   - each id at most once between two rebuilds of the event table; "Start Launcher" (0) and
//     "Start Patcher" (6) rebuild it and so clear every sent flag;
//   - 17 and 22 are POSTed at once on the caller's thread (the process may end right after them);
//     every other record goes through the send queue, drained by its sender thread at one record
//     per 100 ms; the queue and its thread come with the first rebuild of the table;
//   - an id outside 0-25 is sent like any other, with the status "<id> Not found message" and an
//     empty previous status; it never rebuilds the table.
// noteTelemetryStatus records an id (any number) as the last status and, for 5, 14 and 25, queues
// an error record with the caller's detail (no once-per-id rule).
//
// Threads: every function may be called from any thread; the event tables are guarded by one
// lock. shutdownTelemetryQueue is called by the shell when the window closes: it stops the sender
// (a POST in flight is aborted) and joins it; records still queued are dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

enum ETelemetryEvent : int {
  eTelemetry_StartLauncher = 0,
  eTelemetry_StartLauncherDownload = 1,
  eTelemetry_EndLauncherDownload = 2,
  eTelemetry_RunPatcher = 3,
  eTelemetry_StopLauncherDownload = 4,
  eTelemetry_LauncherError = 5,
  eTelemetry_StartPatcher = 6,
  eTelemetry_Login = 7,
  eTelemetry_FullClientStart = 8,
  eTelemetry_PatcherStartDownload = 9,
  eTelemetry_PatcherDownloadComplete = 10,
  eTelemetry_CompleteFullClient = 11,
  eTelemetry_StartDownloadLocFiles = 12,
  eTelemetry_CompleteDownloadLocFiles = 13,
  eTelemetry_DownloadSize = 14,
  eTelemetry_DownloadPatchFile = 15,
  eTelemetry_DownloadPatchFileComplete = 16,
  eTelemetry_UserCancel = 17,
  eTelemetry_DownloadBinStart = 18,
  eTelemetry_DownloadBinComplete = 19,
  eTelemetry_DownloadPatchListStart = 20,
  eTelemetry_DownloadPatchListComplete = 21,
  eTelemetry_StartGame = 22,
  eTelemetry_StartFileCheck = 23,
  eTelemetry_FileCheckComplete = 24,
  eTelemetry_PatcherError = 25,
  eTelemetry_Count = 26,
};

// What a failure reports with events 5, 14 and 25: a numeric code, the text of the failed
// condition or call, and a context text.
struct TelemetryErrorDetail {
  std::uint64_t value = 0;
  std::string text;
  std::wstring wideText;
};

// "config.ini" key (section CONFIG) of the collector's base URL.
constexpr wchar_t kTelemetryUrlConfigKeyW[] = L"TELEMETRY_URL";
// Path of the collector under that URL.
constexpr wchar_t kTelemetryPathW[] = L"/logstash";

// The event name ("Start Launcher" ...), the record's "Status"; null for ids outside 0-25.
const char* getTelemetryEventName(int id);

// Sends event id under the rules above. 1 when the event was taken (its sent flag set), else 0.
int sendTelemetryEvent(int id);
// Records id as the last status; for 5, 14 and 25 queues an error record with detail (null = an
// empty detail).
void noteTelemetryStatus(int id, const TelemetryErrorDetail* detail);
// Stores the family flag, then sends "Login!" (7).
void sendLoginEvent(int familyFlag);
// Enables or disables all new records (queued ones are still sent).
void setTelemetryEnabled(bool enabled);
bool isTelemetryEnabled();

// Fills the event tables (all sent flags cleared) and creates the send queue with its sender
// when there is none.
void buildEventTable();
// Queues body for the collector; without a queue (no table built yet) the body is dropped.
// Always true, as callers expect.
bool enqueueTelemetryPost(const wchar_t* body);
// Stops and destroys the send queue (see the file comment). Safe to call more than once.
void shutdownTelemetryQueue();

// "<TELEMETRY_URL>/logstash"; empty when the setting is absent.
std::wstring getTelemetryCollectorUrl();

// ---- test seams ----------------------------------------------------------------------------
// A record as it leaves telemetry: the event id (-1 for a body given to enqueueTelemetryPost),
// whether it was sent at once on the caller's thread (17, 22) or queued, and the JSON body.
struct TelemetrySentRecord {
  int id = -1;
  bool immediate = false;
  std::wstring body;
};
using TelemetryRecordSink = std::function<void(const TelemetrySentRecord&)>;

// While a sink is installed, every record goes to it (on the caller's thread) instead of the
// queue or the network, and TELEMETRY_URL is not needed (TELEMETRY_SALT still is). The rules are
// unchanged: records queued before the first table rebuild are dropped as without a sink.
// The sink may be called with telemetry's lock held: it must not call back into telemetry.
// Pass an empty function to uninstall. Tests only.
void setTelemetryRecordSinkForTest(TelemetryRecordSink sink);
// Back to the program-start state: queue stopped, tables empty, enabled, last status 6, family
// flag 0, cached values empty, sink removed, POST time-outs restored, the once-only log lines
// re-armed. Tests only.
void resetTelemetryForTest();
// Whether the send queue exists. Tests only.
bool hasTelemetryQueueForTest();
