/*
 * Checks the engine's value helpers against fixed inputs: command-line parsing and rebuilding,
 * origin extraction, the web-URL test and CSS colour parsing. Each test builds its input directly
 * and compares the result with literal expectations, so no engine or browser is involved. The
 * table tests stream the input into each failure message so that a failing row names itself.
 */
#include <gtest/gtest.h>

#include "QZLauncherCEF/engine/CommandLine.h"
#include "QZLauncherCEF/engine/EngineTypes.h"

namespace {

TEST(CommandLine, ParsesSwitchesValuesAndArguments) {
  // Both "--" and "-" mark a switch and the first element is the program. Everything after a bare
  // "--" is an argument, so "--not-a-switch" is kept as text, while "page.html" before it is an
  // argument as well.
  const auto line = engine::CommandLine::FromArgv(
      {"launcher", "--type=renderer", "-steam", "--background-color=#102030", "page.html", "--",
       "--not-a-switch"});
  EXPECT_EQ(line.GetProgram(), "launcher");
  EXPECT_TRUE(line.HasSwitch("type"));
  EXPECT_EQ(line.GetSwitchValue("type"), "renderer");
  EXPECT_TRUE(line.HasSwitch("steam"));
  // A switch given without "=" is present with an empty value, so only HasSwitch tells an absent
  // switch from a bare one.
  EXPECT_EQ(line.GetSwitchValue("steam"), "");
  EXPECT_EQ(line.GetSwitchValue("background-color"), "#102030");
  EXPECT_FALSE(line.HasSwitch("not-a-switch"));
  EXPECT_EQ(line.GetArguments(), (std::vector<std::string>{"page.html", "--not-a-switch"}));
}

TEST(CommandLine, AppendKeepsOneEntryPerSwitchAndRoundTrips) {
  engine::CommandLine line;
  line.SetProgram("p");
  line.AppendSwitch("disable-gpu");
  line.AppendSwitchWithValue("cache-path", "/tmp/a b");
  // Appending "disable-gpu" a second time must not add a second entry, as the argv below shows.
  line.AppendSwitch("disable-gpu");
  line.AppendArgument("-dash");
  const auto argv = line.GetArgv();
  // GetArgv writes the switches first, then a "--" separator, then the arguments. That is why
  // "-dash", which would otherwise parse as a switch, comes back as an argument. The value with a
  // space stays one element because no shell quoting is involved.
  EXPECT_EQ(argv, (std::vector<std::string>{"p", "--disable-gpu", "--cache-path=/tmp/a b", "--", "-dash"}));
  const auto again = engine::CommandLine::FromArgv(argv);
  // Parsing the rebuilt argv must give the same switches and arguments, so GetArgv and FromArgv
  // stay inverse.
  EXPECT_EQ(again.GetSwitches(), line.GetSwitches());
  EXPECT_EQ(again.GetArguments(), line.GetArguments());
}

TEST(OriginOf, Table) {
  struct Case {
    const char* url;
    const char* origin;
  } cases[] = {
      {"https://Launcher.Example.com/page/index.html?x=1", "https://launcher.example.com"},
      {"https://launcher.example.com:443/", "https://launcher.example.com"},
      {"http://127.0.0.1:8080/a", "http://127.0.0.1:8080"},
      {"http://user:pw@host/a", "http://host"},
      {"file:///opt/launcher/page/index.html", "file://"},
      {"FILE:///x", "file://"},
      {"about:blank", ""},
      {"no scheme here", ""},
      {"", ""},
      {"javascript:alert(1)", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(engine::OriginOf(c.url), c.origin) << c.url;
}

TEST(IsWebUrl, OnlyHttpAndHttpsWithAHost) {
  // The scheme matches case-insensitively and any explicit port is accepted.
  for (const char* url : {"https://a.example/x", "http://a.example", "HTTPS://A.Example:8443/", "http://127.0.0.1:80/"}) {
    EXPECT_TRUE(engine::IsWebUrl(url)) << url;
  }
  // These are rejected: an empty host (also with only a port), any scheme other than http/https, a
  // missing scheme, and "https:" without "//".
  for (const char* url : {"https://", "http://:80", "file:///etc/passwd", "javascript:alert(1)", "ftp://a.example/",
                          "steam://run/1", "mailto:a@b.example", "a.example", "", "https:a.example"}) {
    EXPECT_FALSE(engine::IsWebUrl(url)) << url;
  }
}

TEST(ParseCssColor, AcceptsCssFormsAndRejectsTheRest) {
  struct Case {
    const char* text;
    bool ok;
    // The value is packed as ARGB with alpha in the top byte. "#123" doubles each digit to 0x11,
    // 0x22, 0x33 with opaque alpha. In "rgba(255,0,0,0.5)", 0.5 × 255 = 127.5 is expected as 0x80
    // (128).
    std::uint32_t argb;
  } cases[] = {
      {"#fff", true, 0xFFFFFFFF},        {"#0A1b2C", true, 0xFF0A1B2C},
      {"  #123  ", true, 0xFF112233},    {"rgb(1, 2, 3)", true, 0xFF010203},
      {"rgba(255,0,0,0.5)", true, 0x80FF0000}, {"Black", true, 0xFF000000},
      {"transparent", true, 0x00000000}, {"#12345", false, 0},
      {"#ggg", false, 0},                {"rgb(256,0,0)", false, 0},
      {"rgb(1,2)", false, 0},            {"rgba(1,2,3,2)", false, 0},
      {"notacolor", false, 0},           {"", false, 0},
  };
  for (const auto& c : cases) {
    // This sentinel shows that a rejected text leaves the output untouched; the next line expects
    // it unchanged for every failing row.
    std::uint32_t value = 0xDEADBEEF;
    EXPECT_EQ(engine::ParseCssColor(c.text, value), c.ok) << c.text;
    EXPECT_EQ(value, c.ok ? c.argb : 0xDEADBEEF) << c.text;
  }
}

}  // namespace
