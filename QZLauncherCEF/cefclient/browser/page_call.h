// Every call into the launcher page goes through here: the script text is built from the function
// name and typed arguments (texts become single-quoted JavaScript string literals with every
// character that could end or break the literal escaped, numbers plain decimals, booleans true or
// false) and run in the page's main frame. Calls are fire-and-forget; with no browser or no main
// frame nothing happens. UI thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

#include "QZLauncherCEF/engine/Browser.h"

namespace client {

// One argument of a page call.
class PageArg {
 public:
  PageArg(std::string_view text) : value_(std::string(text)) {}         // NOLINT: implicit by design
  PageArg(const char* text) : value_(std::string(text ? text : "")) {}   // NOLINT
  PageArg(const std::string& text) : value_(text) {}                      // NOLINT
  PageArg(std::wstring_view text);                                        // NOLINT
  PageArg(const wchar_t* text);                                           // NOLINT
  PageArg(const std::wstring& text) : PageArg(std::wstring_view(text)) {} // NOLINT
  PageArg(bool value) : value_(value) {}                                  // NOLINT
  PageArg(int value) : value_(static_cast<std::int64_t>(value)) {}        // NOLINT
  PageArg(long value) : value_(static_cast<std::int64_t>(value)) {}       // NOLINT
  PageArg(long long value) : value_(static_cast<std::int64_t>(value)) {}  // NOLINT
  PageArg(unsigned value) : value_(static_cast<std::int64_t>(value)) {}   // NOLINT

  // Appends the argument as JavaScript source.
  void AppendTo(std::string& out) const;

 private:
  std::variant<std::string, bool, std::int64_t> value_;
};

// A UTF-8 text as the body of a single-quoted JavaScript string literal (without the quotes).
std::string EscapeJavaScriptString(std::string_view utf8);

// "name(arg1,arg2)".
std::string BuildPageCall(std::string_view function, std::initializer_list<PageArg> args = {});

// Runs `code` in the browser's main frame (at the frame's URL, line 0); nothing when either is
// missing.
void ExecutePageScript(const engine::BrowserPtr& browser, const std::string& code);

// BuildPageCall + ExecutePageScript.
void SendPageCall(const engine::BrowserPtr& browser, std::string_view function,
                  std::initializer_list<PageArg> args = {});

}  // namespace client
