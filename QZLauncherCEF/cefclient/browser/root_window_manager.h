// Owns the launcher's root windows and forwards page actions to them. Made by
// MainContextImpl::Initialize and destroyed by MainContextImpl::Shutdown. UI thread.
// This is the manager's core; the window set, request contexts and forwarders join it with the
// root windows.
#pragma once

namespace client {

class RootWindowManager {
 public:
  explicit RootWindowManager(bool terminate_when_all_windows_closed);
  ~RootWindowManager();
  RootWindowManager(const RootWindowManager&) = delete;
  RootWindowManager& operator=(const RootWindowManager&) = delete;

  bool QuitWhenLastWindowCloses() const { return quit_when_last_window_closes_; }

 private:
  const bool quit_when_last_window_closes_;
};

}  // namespace client
