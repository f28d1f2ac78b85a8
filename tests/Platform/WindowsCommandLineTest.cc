#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/WindowsCommandLine.h"

namespace {

using Args = std::vector<std::string>;

TEST(WindowsCommandLine, SplitsAsTheWindowsRuntimeDoes) {
  using namespace std::string_literals;
  struct Row {
    std::string text;
    Args args;
  } rows[] = {
      {"", {}},
      {"  \t ", {}},
      {" A B", {"A", "B"}},
      {"a \t b  c", {"a", "b", "c"}},
      {R"("two words" next)", {"two words", "next"}},
      {R"(a"b c"d)", {"ab cd"}},
      {R"("" x)", {"", "x"}},
      {R"("a""b")", {R"(a"b)"}},                      // "" inside quotes: one quote, still quoted
      {R"(C:\Games\x a\)", {R"(C:\Games\x)", R"(a\)"}},  // backslashes alone are literal
      {R"(a\"b)", {R"(a"b)"}},                        // odd: a literal quote
      {R"(a\\"b c")", {R"(a\b c)"}},                  // even: half of them, and the quote counts
      {R"(a\\\"b)", {R"(a\"b)"}},
      {R"(-path "C:\Program Files\\" -q)", {"-path", R"(C:\Program Files\)", "-q"}},
      {R"(-user "John \"JJ\" Smith")", {"-user", R"(John "JJ" Smith)"}},
      {"\"unterminated quote", {"unterminated quote"}},
      {"caf\xC3\xA9 \xE2\x82\xAC", {"caf\xC3\xA9", "\xE2\x82\xAC"}},  // UTF-8 stays as it is
      {"a\0b c"s, {"a"}},                                             // a NUL ends the text
      {"; rm -rf / & calc.exe | x", {";", "rm", "-rf", "/", "&", "calc.exe", "|", "x"}},
  };
  for (const Row& row : rows) EXPECT_EQ(platform::splitWindowsArguments(row.text), row.args) << row.text;
}

}  // namespace
