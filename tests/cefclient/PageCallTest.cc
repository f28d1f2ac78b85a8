/*
 * Checks that BuildPageCall turns a function name and typed arguments into JavaScript call text,
 * and that SendPageCall runs that text in a browser's main frame. EscapeJavaScriptString produces
 * the literal that BuildPageCall puts between single quotes, so the two are tested together.
 */
#include <gtest/gtest.h>

#include "QZLauncherCEF/cefclient/browser/page_call.h"
#include "QZLauncherCEF/engine/fake/FakeEngine.h"

namespace {

using client::BuildPageCall;

// Each case is checked twice, alone and inside a one-argument call, so both must agree: "it's"
// gives it\'s, then setMessageText('it\'s').
TEST(PageCall, EscapesEveryTextThatCouldLeaveTheLiteral) {
  struct Case {
    std::string text;
    std::string literal;
  } cases[] = {
      {"plain", "plain"},
      {"it's", "it\\'s"},
      {"C:\\Games\\patch", "C:\\\\Games\\\\patch"},
      {"line1\nline2\r\n", "line1\\nline2\\r\\n"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"tab\there", "tab\\there"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\xE2\x80\xA8 and \xE2\x80\xA9", "\\u2028 and \\u2029"},
      {"\xED\x95\x9C\xEA\xB8\x80", "\xED\x95\x9C\xEA\xB8\x80"},  // other UTF-8 stays as it is
      {"'); alert(1); ('", "\\'); alert(1); (\\'"},
      {"</script>", "</script>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(client::EscapeJavaScriptString(c.text), c.literal) << c.text;
    // The text sits between single quotes, so the quote and backslash escapes keep it inside the
    // literal.
    EXPECT_EQ(BuildPageCall("setMessageText", {c.text}), "setMessageText('" + c.literal + "')");
  }
}

TEST(PageCall, WritesNumbersBooleansAndWideTextAsTyped) {
  EXPECT_EQ(BuildPageCall("setDownloadProgress", {42}), "setDownloadProgress(42)");
  EXPECT_EQ(BuildPageCall("setPatchButtonState", {-2}), "setPatchButtonState(-2)");
  // Wide text comes out as UTF-8, so é becomes the bytes C3 A9, and arguments are joined by commas
  // without spaces.
  EXPECT_EQ(BuildPageCall("setMessageText2", {L"Done \u00e9", 3}), "setMessageText2('Done \xC3\xA9',3)");
  EXPECT_EQ(BuildPageCall("getLanguage", {"EN", false}), "getLanguage('EN',false)");
  EXPECT_EQ(BuildPageCall("setLauncherDisplayMode", {true}), "setLauncherDisplayMode(true)");
  EXPECT_EQ(BuildPageCall("setHardware", {" ", -1, "e"}), "setHardware(' ',-1,'e')");
  EXPECT_EQ(BuildPageCall("GetSelectServer"), "GetSelectServer()");
  // 9000000000 does not fit in 32 bits, so it checks that 64-bit integers are written in full.
  EXPECT_EQ(BuildPageCall("setDownloadFileSizeNow", {9000000000LL}), "setDownloadFileSizeNow(9000000000)");
}

TEST(PageCall, RunsInTheMainFrameAndNeedsBrowserAndFrame) {
  engine::FakeEngine fake;
  auto browser = engine::FakeBrowser::Make(1, false, nullptr, "file:///page/index.html");
  client::SendPageCall(browser, "setVersion", {"1.0.3"});
  ASSERT_EQ(browser->main_frame()->scripts().size(), 1u);
  EXPECT_EQ(browser->main_frame()->scripts()[0].code, "setVersion('1.0.3')");
  // The script URL is the main frame's page URL.
  EXPECT_EQ(browser->main_frame()->scripts()[0].script_url, "file:///page/index.html");
  EXPECT_EQ(browser->main_frame()->scripts()[0].start_line, 0);

  client::SendPageCall(nullptr, "setVersion", {"x"});  // no browser: nothing, no crash
  // The frame is kept before the close so its script count can still be read afterwards; it must
  // stay at 1.
  auto frame = browser->main_frame();
  browser->CloseBrowser(true);  // no main frame any more
  client::SendPageCall(browser, "setVersion", {"y"});
  EXPECT_EQ(frame->scripts().size(), 1u);
}

}  // namespace
