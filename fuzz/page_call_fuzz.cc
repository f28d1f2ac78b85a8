// The page calls the shell builds from outside texts (server names, login answers, versions, file
// names): the input's parts become a UTF-8 text, a wide text (decoded from UTF-8), a number and a
// flag of one call. Each call must be exactly one well-formed call: the name, "(", the arguments
// separated by ",", ")"; each text one single-quoted literal without a raw line break or control
// character, whose escapes give back the argument byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Platform/TextCodec.h"
#include "QZLauncherCEF/cefclient/browser/page_call.h"
#include "fuzz/FuzzFile.h"

namespace {

[[noreturn]] void fail(const char* why) {
  std::fprintf(stderr, "page call: %s\n", why);
  std::abort();
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads one single-quoted literal at `code` (after its opening quote) and returns the bytes it
// stands for; `code` is left after the closing quote.
std::string readLiteral(std::string_view& code) {
  std::string out;
  for (size_t i = 0; i < code.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(code[i]);
    if (c < 0x20 || c == 0x7F) fail("raw control character in a literal");
    if (c == 0xE2 && code.substr(i, 2) == "\xE2\x80" && i + 2 < code.size() &&
        (code[i + 2] == '\xA8' || code[i + 2] == '\xA9')) {
      fail("raw line separator in a literal");
    }
    if (c == '\'') {
      code.remove_prefix(i + 1);
      return out;
    }
    if (c != '\\') {
      out += static_cast<char>(c);
      continue;
    }
    if (++i == code.size()) fail("escape at the end");
    switch (code[i]) {
      case '\\': out += '\\'; break;
      case '\'': out += '\''; break;
      case '"': out += '"'; break;
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'x': {
        if (i + 2 >= code.size() || hexValue(code[i + 1]) < 0 || hexValue(code[i + 2]) < 0) fail("bad \\x escape");
        out += static_cast<char>(hexValue(code[i + 1]) * 16 + hexValue(code[i + 2]));
        i += 2;
        break;
      }
      case 'u': {
        const std::string_view digits = code.substr(i + 1, 4);
        if (digits == "2028") out += "\xE2\x80\xA8";
        else if (digits == "2029") out += "\xE2\x80\xA9";
        else fail("unexpected \\u escape");
        i += 4;
        break;
      }
      default: fail("unexpected escape");
    }
  }
  fail("literal not closed");
}

void expectText(std::string_view& code, const std::string& text) {
  if (code.empty() || code.front() != '\'') fail("text is not a literal");
  code.remove_prefix(1);
  if (readLiteral(code) != text) fail("literal does not give back its text");
}

void expect(std::string_view& code, std::string_view piece) {
  if (code.substr(0, piece.size()) != piece) fail("call is not well formed");
  code.remove_prefix(piece.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = qzfuzz::splitParts(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string text(parts[0]);
  const std::wstring wide = parts.size() > 1 ? platform::utf8ToWide(parts[1]) : std::wstring();
  const long long number = parts.size() > 2 ? std::strtoll(std::string(parts[2]).c_str(), nullptr, 10) : 0;
  const bool flag = parts.size() > 3 && !parts[3].empty();

  const std::string call = client::BuildPageCall("f", {text, wide, number, flag, text.c_str()});
  std::string_view code(call);
  expect(code, "f(");
  expectText(code, text);
  expect(code, ",");
  expectText(code, platform::wideToUtf8(wide));
  expect(code, ",");
  expect(code, std::to_string(number));
  expect(code, ",");
  expect(code, flag ? "true" : "false");
  expect(code, ",");
  expectText(code, std::string(text.c_str()));
  expect(code, ")");
  if (!code.empty()) fail("text after the call");
  return 0;
}
