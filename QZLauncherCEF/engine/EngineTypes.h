// Plain value types that cross the browser-engine boundary. Nothing here depends on an engine
// implementation, so the shell and its tests can use them with the recording fake alone.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace engine {

// Native window handle as the engine sees it (0 = none). Opaque to the shell.
using WindowHandle = std::uintptr_t;

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool IsEmpty() const { return width <= 0 || height <= 0; }
  bool Contains(int px, int py) const {
    return px >= x && py >= y && px < x + width && py < y + height;
  }
  bool operator==(const Rect&) const = default;
};

// A part of the page that drags the window (or, not draggable, cuts a hole into such a part).
struct DraggableRegion {
  Rect bounds;
  bool draggable = true;
  bool operator==(const DraggableRegion&) const = default;
};

// Tri-state browser switches: leave the engine default, or force on or off.
enum class State { kDefault, kEnabled, kDisabled };

// Process-wide settings given to Engine::Initialize.
struct EngineSettings {
  bool multi_threaded_message_loop = false;
  bool windowless_rendering_enabled = false;
  bool no_sandbox = false;
  std::string cache_path;
  std::string locale;                     // UI language, e.g. "en-US"
  // Languages the browser asks pages in ("Accept-Language"); empty = the locale.
  std::string accept_language_list;
  std::string user_agent;                 // empty = the engine's own
  std::uint32_t background_color = 0;     // ARGB; 0 = engine default
};

// Per-browser settings.
struct BrowserSettings {
  int windowless_frame_rate = 30;
  State web_security = State::kDefault;
  State javascript = State::kDefault;
  std::uint32_t background_color = 0;    // ARGB; 0 = the engine settings' colour
};

// Settings of an off-screen (windowless) renderer.
struct OsrSettings {
  bool transparent_painting = false;
  bool show_update_rect = false;
  std::uint32_t background_color = 0;
};

struct RequestContextSettings {
  std::string cache_path;  // empty = in memory
  bool persist_session_cookies = false;
};

// How a browser is shown: as a native top-level window (parent 0), as a child of `parent`, or
// without any window (off-screen).
struct WindowInfo {
  WindowHandle parent = 0;
  Rect bounds;               // empty = engine default size
  bool windowless = false;   // off-screen rendering
  bool frameless = false;    // top-level window without frame or caption
  bool visible = true;       // shown once created
  std::string title;
};

// Features a page asked for with window.open.
struct PopupFeatures {
  int x = 0, y = 0, width = 0, height = 0;
  bool x_set = false, y_set = false, width_set = false, height_set = false;
  bool menu_bar_visible = true, status_bar_visible = true, tool_bar_visible = true;
};

// Where a navigation asked to open (values of the engine's published enumeration).
enum class WindowOpenDisposition {
  kUnknown = 0,
  kCurrentTab = 1,
  kSingletonTab = 2,
  kNewForegroundTab = 4,
  kNewBackgroundTab = 5,
  kNewPopup = 6,
  kNewWindow = 7,
  kSaveToDisk = 8,
  kOffTheRecord = 9,
  kIgnoreAction = 10,
};

// Event flags of key and mouse events (the engine's published values).
enum EventFlags : std::uint32_t {
  kEventFlagNone = 0,
  kEventFlagCapsLockOn = 1 << 0,
  kEventFlagShiftDown = 1 << 1,
  kEventFlagControlDown = 1 << 2,
  kEventFlagAltDown = 1 << 3,
  kEventFlagLeftMouseButton = 1 << 4,
  kEventFlagMiddleMouseButton = 1 << 5,
  kEventFlagRightMouseButton = 1 << 6,
  kEventFlagCommandDown = 1 << 7,
  kEventFlagNumLockOn = 1 << 8,
  kEventFlagIsKeyPad = 1 << 9,
  kEventFlagIsLeft = 1 << 10,
  kEventFlagIsRight = 1 << 11,
};

enum class KeyEventType { kRawKeyDown, kKeyDown, kKeyUp, kChar };

// A key event before the page sees it. Key codes are Windows virtual-key values.
struct KeyEvent {
  KeyEventType type = KeyEventType::kRawKeyDown;
  std::uint32_t modifiers = 0;
  int windows_key_code = 0;
  int native_key_code = 0;
  char16_t character = 0;
  // A system key (a key with Alt held, or F10): the window's menu key rather than typing. Its
  // character is a menu mnemonic and is not typed into the page.
  bool is_system_key = false;
  bool focus_on_editable_field = false;
};

// Which process a message came from or goes to.
enum class ProcessId { kBrowser, kRenderer };

// A named message between the browser and the renderer side with a list of plain values.
struct ProcessMessage {
  using Value = std::variant<bool, int, double, std::string>;
  std::string name;
  std::vector<Value> arguments;
};

enum class LogSeverity { kDefault, kVerbose, kInfo, kWarning, kError };

enum class TerminationStatus { kAbnormal, kWasKilled, kCrashed, kOutOfMemory };

// Permissions a page may ask for.
enum class PermissionKind { kGeolocation, kNotifications, kMediaAudio, kMediaVideo, kClipboard, kOther };

// Download operations a drag carries (bit mask).
enum DragOperation : std::uint32_t {
  kDragOperationNone = 0,
  kDragOperationCopy = 1,
  kDragOperationLink = 2,
  kDragOperationMove = 16,
};

// What the user right-clicked (type flags: page 1, frame 2, link 4, media 8, selection 16,
// editable 32).
struct ContextMenuParams {
  int x = 0;
  int y = 0;
  std::uint32_t type_flags = 0;
  std::string link_url;
  std::string selection_text;
};

enum ContextMenuType : std::uint32_t {
  kContextMenuTypePage = 1,
  kContextMenuTypeFrame = 2,
  kContextMenuTypeLink = 4,
  kContextMenuTypeMedia = 8,
  kContextMenuTypeSelection = 16,
  kContextMenuTypeEditable = 32,
};

// A context menu the client may rewrite before it is shown.
struct ContextMenuItem {
  enum class Kind { kCommand, kCheck, kRadio, kSeparator, kSubMenu };
  Kind kind = Kind::kCommand;
  int command_id = 0;
  std::string label;
  int group_id = -1;
  bool checked = false;
  std::vector<ContextMenuItem> children;  // for kSubMenu
};

struct ContextMenuModel {
  std::vector<ContextMenuItem> items;
  void Clear() { items.clear(); }
  size_t GetCount() const { return items.size(); }
};

// A download the engine is about to start.
struct DownloadItem {
  std::string url;
  std::string mime_type;
  std::int64_t total_bytes = -1;
};

// Plug-in policy asked for before a plug-in loads.
enum class PluginPolicy { kAllow, kDetectImportant, kBlock, kDisable };

// The text with ASCII letters in lower case (other bytes as they are).
std::string LowerAscii(std::string text);

// Origin ("scheme://host[:port]", lower case) of a URL; "file://" for file URLs; empty for a URL
// without scheme. Used to tell the launcher page from foreign pages.
std::string OriginOf(const std::string& url);

// True for an http or https URL with a host: the only URLs opened for the user or in new windows.
bool IsWebUrl(const std::string& url);

// Parses a CSS colour ("#rgb", "#rrggbb", "#aarrggbb" is not CSS and is refused, "rgb(r,g,b)",
// "rgba(r,g,b,a)", or a basic named colour) into ARGB. Returns false and leaves `argb` unchanged
// for anything else.
bool ParseCssColor(const std::string& text, std::uint32_t& argb);

}  // namespace engine
