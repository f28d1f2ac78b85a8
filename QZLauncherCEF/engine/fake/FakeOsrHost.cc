/*
 * Records every call made on this off-screen browser host as a line of text in calls_, so tests
 * can compare what a window sent against expected strings. Each line has the form
 * "Name(arguments)". Numbers, bools and enum values are written in decimal, so true becomes "1". A
 * mouse event is written as "x,y,modifiers". Key events and the drag data passed on drag enter are
 * also stored whole, for checks on fields that the text does not show.
 */
#include "QZLauncherCEF/engine/fake/FakeOsrHost.h"

namespace engine {

namespace {

// Every number, bool and enum passes through long long here: true gives "1", false gives "0", and
// a negative delta keeps its minus sign.
std::string N(long long value) { return std::to_string(value); }

std::string Mouse(const MouseEvent& event) {
  // For example, x=10, y=20, modifiers=4 gives "10,20,4". Every mouse-carrying call writes these
  // three values first.
  return N(event.x) + "," + N(event.y) + "," + N(event.modifiers);
}

}  // namespace

void FakeOsrHost::WasResized() { calls_.push_back("WasResized()"); }
void FakeOsrHost::WasHidden(bool hidden) { calls_.push_back("WasHidden(" + N(hidden) + ")"); }
void FakeOsrHost::NotifyScreenInfoChanged() { calls_.push_back("NotifyScreenInfoChanged()"); }

void FakeOsrHost::Invalidate(PaintElementType type) {
  // Only kView is written as "view". Any other element type is written as "popup".
  calls_.push_back(type == PaintElementType::kView ? "Invalidate(view)" : "Invalidate(popup)");
}

void FakeOsrHost::SendKeyEvent(const KeyEvent& event) {
  // Stored in full so a test can read fields that the text line below leaves out.
  key_events_.push_back(event);
  // The event type is written as its underlying int, so the text depends on the enum's numbering.
  calls_.push_back("Key(" + N(static_cast<int>(event.type)) + "," + N(event.windows_key_code) + "," +
                   N(event.modifiers) + ")");
}

void FakeOsrHost::SendMouseClickEvent(const MouseEvent& event, MouseButtonType type, bool mouse_up,
                                      int click_count) {
  // For example, a button-up of button 0 at (10,20) with no modifiers and click_count 1 gives
  // "Click(10,20,0,0,1,1)".
  calls_.push_back("Click(" + Mouse(event) + "," + N(static_cast<int>(type)) + "," + N(mouse_up) + "," +
                   N(click_count) + ")");
}

void FakeOsrHost::SendMouseMoveEvent(const MouseEvent& event, bool mouse_leave) {
  calls_.push_back("Move(" + Mouse(event) + "," + N(mouse_leave) + ")");
}

void FakeOsrHost::SendMouseWheelEvent(const MouseEvent& event, int delta_x, int delta_y) {
  calls_.push_back("Wheel(" + Mouse(event) + "," + N(delta_x) + "," + N(delta_y) + ")");
}

void FakeOsrHost::SendFocusEvent(bool set_focus) { calls_.push_back("Focus(" + N(set_focus) + ")"); }
void FakeOsrHost::SendCaptureLostEvent() { calls_.push_back("CaptureLost()"); }

void FakeOsrHost::DragTargetDragEnter(const DragData& drag_data, const MouseEvent& event,
                                      std::uint32_t allowed_operations) {
  // Drag data is kept only on enter. Over and Drop record only their position and operations.
  entered_drag_data_.push_back(drag_data);
  calls_.push_back("DragEnter(" + Mouse(event) + "," + N(allowed_operations) + ")");
}

void FakeOsrHost::DragTargetDragOver(const MouseEvent& event, std::uint32_t allowed_operations) {
  calls_.push_back("DragOver(" + Mouse(event) + "," + N(allowed_operations) + ")");
}

void FakeOsrHost::DragTargetDragLeave() { calls_.push_back("DragLeave()"); }
void FakeOsrHost::DragTargetDrop(const MouseEvent& event) { calls_.push_back("Drop(" + Mouse(event) + ")"); }

void FakeOsrHost::DragSourceEndedAt(int x, int y, std::uint32_t operation) {
  calls_.push_back("DragSourceEndedAt(" + N(x) + "," + N(y) + "," + N(operation) + ")");
}

void FakeOsrHost::DragSourceSystemDragEnded() { calls_.push_back("DragSourceSystemDragEnded()"); }

}  // namespace engine
