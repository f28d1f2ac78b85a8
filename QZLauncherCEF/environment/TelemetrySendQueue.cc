#include "QZLauncherCEF/environment/TelemetrySendQueue.h"

#include <utility>

#include "QZLauncherCEF/environment/PatchLog.h"

TelemetrySendQueue::TelemetrySendQueue(Poster poster, std::chrono::milliseconds interval, std::size_t capacity)
    : _poster(std::move(poster)), _interval(interval), _capacity(capacity == 0 ? 1 : capacity) {}

TelemetrySendQueue::~TelemetrySendQueue() { stop(); }

void TelemetrySendQueue::start() {
  if (_sender.joinable() || _stopping.load()) return;
  _sender = std::thread([this] { senderLoop(); });
}

bool TelemetrySendQueue::push(TelemetryRequest request) {
  bool logFull = false;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_stopping.load()) return false;
    if (_requests.size() < _capacity) {
      _requests.push_back(std::move(request));
      return true;
    }
    ++_dropped;
    logFull = !_fullLogged;
    _fullLogged = true;
  }
  if (logFull) {
    writeLog(__LINE__, ePatchLog_Warn, L"[%s] send queue full (%d records): newer records are dropped", L"TREL",
             static_cast<int>(_capacity));
  }
  return false;
}

void TelemetrySendQueue::stop() {
  {
    // Raising the flag under the lock means the sender is either before its wait (and sees the
    // flag) or inside it (and gets the notification): no wake-up is lost.
    std::lock_guard<std::mutex> lock(_mutex);
    _stopping.store(true);
  }
  _wake.notify_all();
  if (_sender.joinable()) _sender.join();
  std::lock_guard<std::mutex> lock(_mutex);
  _requests.clear();
}

std::size_t TelemetrySendQueue::size() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _requests.size();
}

std::size_t TelemetrySendQueue::droppedCount() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _dropped;
}

void TelemetrySendQueue::senderLoop() {
  for (;;) {
    TelemetryRequest request;
    {
      std::unique_lock<std::mutex> lock(_mutex);
      if (_wake.wait_for(lock, _interval, [this] { return _stopping.load(); })) return;
      if (!_requests.empty()) {
        request = std::move(_requests.front());
        _requests.pop_front();
      }
    }
    // The POST runs without the lock, so pushes never wait for the network.
    if (!request.url.empty() && !request.body.empty()) _poster(request, _stopping);
  }
}
