// Query texts: values put into a URL stay one value whatever they hold, and the pairs a browser
// brings back are read as an OAuth redirect writes them.
#include "Platform/UrlQuery.h"

#include <gtest/gtest.h>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Each text is encoded, checked to hold only unreserved characters and '%', decoded back, and then
// read out of a query between two other pairs. This shows that '&', '=', '#', '?', '+', blanks,
// quotes and bytes above 0x7F can never split or end the value.
TEST(UrlQuery, EncodedValuesRoundTripAndStayOneValue) {
  const std::string texts[] = {"",          "plain-Text_1.2~", "a&b=c#d?e", "two words+plus",
                               "100%",      "caf\xC3\xA9",     "https://launcher.example.com/Member/x?y=1",
                               "'\"<>\\\n"};
  for (const auto& text : texts) {
    const std::string encoded = platform::percentEncode(text);
    EXPECT_EQ(encoded.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~%"),
              std::string::npos)
        << encoded;
    EXPECT_EQ(platform::percentDecode(encoded), text);
    EXPECT_EQ(platform::queryValue("x=1&v=" + encoded + "&y=2", "v"), text);
  }
  // Fixed outputs: a blank becomes "%20" rather than '+', '/' is escaped too, and escapes use
  // uppercase hex digits.
  EXPECT_EQ(platform::percentEncode("a b/c"), "a%20b%2Fc");
  EXPECT_EQ(platform::percentEncode("\xC3\xA9"), "%C3%A9");
}

// An escape that is not '%' plus two hex digits is kept as written. For "%%41", the first '%' is
// followed by "%4" and so stays, then "%41" decodes to 'A', giving "%A".
TEST(UrlQuery, DecodingKeepsBrokenEscapes) {
  const std::pair<const char*, const char*> cases[] = {
      {"a+b", "a b"}, {"%41%62", "Ab"}, {"%4", "%4"}, {"%zz1", "%zz1"}, {"50%", "50%"}, {"%%41", "%A"}
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(platform::percentDecode(in), std::string(out)) << in;
  // The length constructor is needed because "%00" decodes to a real zero byte, which a C string
  // would end at.
  EXPECT_EQ(platform::percentDecode("%00x"), std::string("\0x", 2));
}

// The query is what lies after the first '?' and before any '#'. A '#' before every '?' leaves no
// query, and full URLs and bare request targets are read alike.
TEST(UrlQuery, QueryOfUrlsAndRequestTargets) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://127.0.0.1:5000/?code=1&state=2", "code=1&state=2"},
      {"/cb?code=1#frag", "code=1"},
      {"/cb#frag?code=1", ""},
      {"https://a.example/path", ""},
      {"/?", ""},
      {"", ""},
  };
  for (const auto& [url, query] : cases) EXPECT_EQ(platform::urlQuery(url), query) << url;
}

// parseQuery keeps every pair in order, including repeats, an empty name and a name without '='.
// It drops the empty piece between "&&" and decodes '+' and escapes. queryValue returns the first
// match, "" for a name with no '=', and nullopt only when the name is absent.
TEST(UrlQuery, PairsInOrderDecodedFirstOneWins) {
  EXPECT_EQ(platform::parseQuery("code=a%2Bb&&state=x+y&flag&=v&state=second"),
            (Pairs{{"code", "a+b"}, {"state", "x y"}, {"flag", ""}, {"", "v"}, {"state", "second"}}));
  EXPECT_EQ(platform::queryValue("state=x&state=y", "state"), "x");
  EXPECT_EQ(platform::queryValue("flag", "flag"), "");
  EXPECT_EQ(platform::queryValue("code=1", "state"), std::nullopt);
  EXPECT_EQ(platform::queryValue("", "state"), std::nullopt);
  EXPECT_EQ(platform::queryValue("State=1", "state"), std::nullopt);  // names are case-sensitive
}

}  // namespace
