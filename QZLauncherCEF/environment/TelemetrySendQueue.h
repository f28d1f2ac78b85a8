// The telemetry send queue: a bounded FIFO of records and the sender thread that drains it, one
// record per interval (100 ms in the launcher), so that telemetry never competes with the patch
// downloads for the line.
//
// Stopping is cooperative: stop() raises the stop flag, wakes the sender through the condition
// variable, and joins it. The flag is also handed to the poster as its abort flag, so that a POST
// in flight ends within a fraction of a second (the POST checks it from libcurl's progress
// callback). Records still queued at stop() are dropped.
//
// Threads: push, size and droppedCount from any thread; start and stop from the owning thread
// (the one that builds and destroys the queue). The poster runs on the sender thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// One record for the collector.
struct TelemetryRequest {
  std::wstring url;
  std::wstring body;
};

class TelemetrySendQueue {
 public:
  // Sends one request; abort becomes true when the queue stops. True on success.
  using Poster = std::function<bool(const TelemetryRequest& request, const std::atomic<bool>& abort)>;

  static constexpr std::chrono::milliseconds kDefaultInterval{100};
  // At one record per 100 ms this is almost half a minute of backlog; more than that only comes
  // from an error storm, whose first records are the telling ones.
  static constexpr std::size_t kDefaultCapacity = 256;

  explicit TelemetrySendQueue(Poster poster, std::chrono::milliseconds interval = kDefaultInterval,
                              std::size_t capacity = kDefaultCapacity);
  ~TelemetrySendQueue();  // stop()
  TelemetrySendQueue(const TelemetrySendQueue&) = delete;
  TelemetrySendQueue& operator=(const TelemetrySendQueue&) = delete;

  // Starts the sender thread (once).
  void start();
  // Appends a request. When the queue is full the new request is dropped (logged once per queue)
  // and false is returned; also false after stop().
  bool push(TelemetryRequest request);
  // Stops the sender (aborting a POST in flight), joins it and drops what is still queued.
  void stop();

  std::size_t size() const;
  std::size_t droppedCount() const;

 private:
  void senderLoop();

  Poster _poster;
  std::chrono::milliseconds _interval;
  std::size_t _capacity;

  std::atomic<bool> _stopping{false};
  mutable std::mutex _mutex;  // guards _requests, _dropped, _fullLogged
  std::condition_variable _wake;
  std::deque<TelemetryRequest> _requests;
  std::size_t _dropped = 0;
  bool _fullLogged = false;
  std::thread _sender;
};
