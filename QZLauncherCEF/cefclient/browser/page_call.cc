/*
 * Turns typed arguments into JavaScript source and runs the resulting call in a browser's main
 * frame. Each PageArg holds one value as a UTF-8 string, a bool or a 64-bit integer. BuildPageCall
 * joins their AppendTo output into "name(a,b)", and EscapeJavaScriptString keeps each text inside
 * its quotes. SendPageCall then hands the finished text to ExecutePageScript.
 */
#include "QZLauncherCEF/cefclient/browser/page_call.h"

#include <cstdio>

#include "Platform/TextCodec.h"

namespace client {

PageArg::PageArg(std::wstring_view text) : value_(platform::wideToUtf8(text)) {}
// A null pointer becomes an empty text, so the wide view is never built from null.
PageArg::PageArg(const wchar_t* text)
    : PageArg(text ? std::wstring_view(text) : std::wstring_view()) {}

void PageArg::AppendTo(std::string& out) const {
  if (const auto* text = std::get_if<std::string>(&value_)) {
    out += '\'';
    // The text is escaped first and then quoted, so "it's" becomes 'it\'s' in the script.
    out += EscapeJavaScriptString(*text);
    out += '\'';
  } else if (const auto* flag = std::get_if<bool>(&value_)) {
    out += *flag ? "true" : "false";
  } else {
    out += std::to_string(std::get<std::int64_t>(value_));
  }
}

std::string EscapeJavaScriptString(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + 8);
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    switch (c) {
      case '\\': out += "\\\\"; continue;
      case '\'': out += "\\'"; continue;
      case '"': out += "\\\""; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    // Other control bytes and DEL become two-digit hex escapes, so byte 0x01 is written as \x01.
    if (c < 0x20 || c == 0x7F) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
      out += buffer;
      continue;
    }
    // U+2028 and U+2029 (E2 80 A8 / E2 80 A9) end a line inside older script parsers.
    if (c == 0xE2 && i + 2 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(utf8[i + 2]) == 0xA8 ||
         static_cast<unsigned char>(utf8[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(utf8[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      // Skips the two continuation bytes that the escape has already replaced.
      i += 2;
      continue;
    }
    // Every other byte is copied unchanged, including the bytes of multi-byte UTF-8 characters.
    out += static_cast<char>(c);
  }
  return out;
}

std::string BuildPageCall(std::string_view function, std::initializer_list<PageArg> args) {
  std::string code(function);
  code += '(';
  bool first = true;
  for (const PageArg& arg : args) {
    // A comma goes only between arguments, so an empty argument list gives "name()".
    if (!first) code += ',';
    first = false;
    arg.AppendTo(code);
  }
  code += ')';
  return code;
}

void ExecutePageScript(const engine::BrowserPtr& browser, const std::string& code) {
  if (!browser) return;
  engine::FramePtr frame = browser->GetMainFrame();
  if (!frame) return;
  frame->ExecuteJavaScript(code, frame->GetURL(), 0);
}

void SendPageCall(const engine::BrowserPtr& browser, std::string_view function,
                  std::initializer_list<PageArg> args) {
  if (!browser) return;  // nothing to build for
  ExecutePageScript(browser, BuildPageCall(function, args));
}

}  // namespace client
