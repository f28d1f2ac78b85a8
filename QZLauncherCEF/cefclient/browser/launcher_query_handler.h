// Answers the launcher page's requests ("cefQuery"): matches the request text against the fixed
// table of prefixes (first match wins, case-sensitive), takes the argument after the prefix and
// one separator character, answers the page with the argument before or after the action as the
// table says, and passes the action to the root window manager of the main context. Unknown
// requests fail with -1 and "FAIL " + request. Some requests with an unusable argument get no
// answer at all (the page's query stays open), as the page expects.
//
// A request "Start" closes the windows only when the game was actually started, so that a patch
// that "Start" began instead goes on; an "Option" text with a malformed value is answered with a
// failure and nothing is saved. UI thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "QZLauncherCEF/engine/QueryRouter.h"

namespace client {

class LauncherQueryHandler : public engine::QueryHandler {
 public:
  LauncherQueryHandler() = default;

  bool OnQuery(engine::BrowserPtr browser, engine::FramePtr frame, std::int64_t query_id,
               const std::string& request, bool persistent, engine::QueryCallbackPtr callback) override;
  void OnQueryCanceled(engine::BrowserPtr browser, engine::FramePtr frame, std::int64_t query_id) override {}

  // The argument of `request` after `prefix` and one separator character (empty when nothing
  // follows the separator or the request is exactly the prefix).
  static std::string ArgumentOf(std::string_view request, std::string_view prefix);
  // Splits at every '|'.
  static std::vector<std::string> SplitPieces(const std::string& argument);
  // Leading decimal number of a text (optional blanks and sign), clamped to int; 0 for none.
  static int LeadingInt(const std::string& text);
};

}  // namespace client
