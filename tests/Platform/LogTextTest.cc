#include <gtest/gtest.h>

#include "Platform/LogText.h"

namespace {

TEST(LogTextTest, UrlUserInformationIsRemovedEverywhereInAText) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"http://user:secret@127.0.0.1:8080/patch/", "http://127.0.0.1:8080/patch/"},
      {"https://user@host/a?b=c@d", "https://host/a?b=c@d"},       // an '@' in the query is not user information
      {"http://u:p@ss@host/x", "http://host/x"},                    // a raw '@' in the password
      {"http://host/path@x", "http://host/path@x"},
      {"http://[::1]:80/", "http://[::1]:80/"},
      {"http://u:p@[::1]:80/", "http://[::1]:80/"},
      {"user:secret@host:8080/file", "host:8080/file"},             // no scheme: curl still takes it
      {"REQ_URL(x):http://a:b@h/1 and 'ftp://c:d@h2/2'", "REQ_URL(x):http://h/1 and 'ftp://h2/2'"},
      {"Issue another request to this URL: 'http://a:b@h/loop'", "Issue another request to this URL: 'http://h/loop'"},
      {"no url here", "no url here"},
      {"", ""},
      {"http://", "http://"},
      {"http://@host/", "http://host/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::redactUrlCredentials(std::string(c.text)), c.expected) << c.text;
    const std::string text = c.text;
    const std::string expected = c.expected;
    EXPECT_EQ(platform::redactUrlCredentials(std::wstring(text.begin(), text.end())),
              std::wstring(expected.begin(), expected.end()))
        << c.text;
  }
}

TEST(LogTextTest, AuthorizationHeaderLinesAreDropped) {
  const std::string block =
      "GET /patch/102.QZP HTTP/1.1\r\nHost: h\r\nAuthorization: Basic dXNlcjpzZWNyZXQ=\r\n"
      "proxy-authorization : Basic eDp5\r\nUser-Agent: Lumenforge_Launcher\r\n\r\n";
  EXPECT_EQ(platform::dropAuthorizationHeaders(block),
            "GET /patch/102.QZP HTTP/1.1\r\nHost: h\r\nUser-Agent: Lumenforge_Launcher\r\n\r\n");
  EXPECT_EQ(platform::dropAuthorizationHeaders("Authorization: x"), "");
  EXPECT_EQ(platform::dropAuthorizationHeaders("X-Authorization-Hint: kept\n"), "X-Authorization-Hint: kept\n");
}

TEST(LogTextTest, ControlCharactersBecomeVisibleEscapes) {
  EXPECT_EQ(platform::escapeControlChars(L"a\nb\rc\x1b[31m\x7f\x85z"), L"a\\x0Ab\\x0Dc\\x1B[31m\\x7F\\x85z");
  EXPECT_EQ(platform::escapeControlChars(L"bin64\\plugins/\u00e9\u4e2d"), L"bin64\\plugins/\u00e9\u4e2d");
  EXPECT_EQ(platform::escapeControlChars(L""), L"");
}

}  // namespace
