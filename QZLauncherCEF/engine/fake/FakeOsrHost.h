// The host side of a windowless fake browser: records every call as "Name(arguments)" so that
// tests can check what an off-screen window told its browser. UI thread.
#pragma once

#include <string>
#include <vector>

#include "QZLauncherCEF/engine/OsrHost.h"

namespace engine {

// Test double for OsrHost. Each override appends one entry to calls_, in the order the calls
// arrive. The accessors below let a test read what was recorded.
class FakeOsrHost : public OsrHost {
 public:
  void WasResized() override;
  void WasHidden(bool hidden) override;
  void NotifyScreenInfoChanged() override;
  void Invalidate(PaintElementType type) override;
  void SendKeyEvent(const KeyEvent& event) override;
  void SendMouseClickEvent(const MouseEvent& event, MouseButtonType type, bool mouse_up,
                           int click_count) override;
  void SendMouseMoveEvent(const MouseEvent& event, bool mouse_leave) override;
  void SendMouseWheelEvent(const MouseEvent& event, int delta_x, int delta_y) override;
  void SendFocusEvent(bool set_focus) override;
  void SendCaptureLostEvent() override;
  void DragTargetDragEnter(const DragData& drag_data, const MouseEvent& event,
                           std::uint32_t allowed_operations) override;
  void DragTargetDragOver(const MouseEvent& event, std::uint32_t allowed_operations) override;
  void DragTargetDragLeave() override;
  void DragTargetDrop(const MouseEvent& event) override;
  void DragSourceEndedAt(int x, int y, std::uint32_t operation) override;
  void DragSourceSystemDragEnded() override;

  // Test side.
  const std::vector<std::string>& calls() const { return calls_; }
  // Clears only the text log. key_events_ and entered_drag_data_ keep everything recorded since
  // construction.
  void ClearCalls() { calls_.clear(); }
  // Holds one entry per SendKeyEvent, in call order. A test can pair each entry with the matching
  // "Key(...)" line in calls().
  const std::vector<KeyEvent>& key_events() const { return key_events_; }
  // Holds one entry per DragTargetDragEnter. A drag with several enters therefore has several
  // entries.
  const std::vector<DragData>& entered_drag_data() const { return entered_drag_data_; }

 private:
  // Holds one string per override call, in arrival order, until ClearCalls empties it.
  std::vector<std::string> calls_;
  std::vector<KeyEvent> key_events_;
  std::vector<DragData> entered_drag_data_;
};

}  // namespace engine
