// One telemetry POST to the collector: JSON headers, user agent "libcurl-agent/1.0", connect
// time-out 2 s, total time-out 10 s, the transport options of GlobalCurlConfig (TLS peer and host
// verification included), and verbose tracing for the first POST after the process's first failed
// one. Only http and https URLs are followed.
//
// A failed transfer is logged with the libcurl code, its text and the URL, and arms the trace of
// the next POST; the record is dropped (no retry). An answer with an HTTP error status counts as a
// failure too.
//
// Threads: any thread. postTelemetryNow runs on the caller's thread (events sent at once);
// postTelemetryRequest on the sender thread of the send queue.
#pragma once

#include <atomic>

#include "QZLauncherCEF/environment/TelemetrySendQueue.h"

struct TelemetryPostTimeouts {
  long connectTimeoutSeconds = 2;
  long totalTimeoutMs = 10000;
};

// The time-outs every POST uses.
TelemetryPostTimeouts getTelemetryPostTimeouts();

// POST on the caller's thread (events that cannot wait for the queue). True on success.
bool postTelemetryNow(const TelemetryRequest& request);
// POST from the sender thread. abort (may be null) ends the transfer early when it becomes true.
bool postTelemetryRequest(const TelemetryRequest& request, const std::atomic<bool>* abort = nullptr);

// Replaces the time-outs (tests that must not wait 10 s for a silent server). Tests only.
void setTelemetryPostTimeoutsForTest(const TelemetryPostTimeouts& timeouts);
