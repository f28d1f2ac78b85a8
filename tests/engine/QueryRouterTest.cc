/*
 * Tests how QueryRouter connects page queries to registered QueryHandlers. The router checks the
 * calling page's origin against an allow list and offers each query to the handlers in order until
 * one claims it. It delivers one answer for a non-persistent query and cancels open queries when
 * the page goes away. FakeBrowser::Make builds a browser whose client returns the router, and
 * PageQuery plays the page side, collecting what the router delivers. The fixed table in
 * TableHandler decides each answer.
 */
#include <gtest/gtest.h>

#include <map>

#include "QZLauncherCEF/engine/QueryRouter.h"
#include "QZLauncherCEF/engine/fake/FakeEngine.h"

namespace {

using engine::FakeBrowser;

// Claims requests it has an answer for; "hold" is claimed and kept open.
class TableHandler : public engine::QueryHandler {
 public:
  // Returning true claims the query; returning false leaves it to the next handler or, failing
  // that, to the router's failure answer.
  bool OnQuery(engine::BrowserPtr, engine::FramePtr, std::int64_t query_id, const std::string& request,
               bool, engine::QueryCallbackPtr callback) override {
    seen.push_back(request);
    if (request == "hold") {
      // The callback is kept so the test can answer late or see the query cancelled.
      held[query_id] = callback;
      return true;
    }
    // All three answers are attempted, but the router must forward only the first ("one").
    if (request == "twice") {
      callback->Success("one");
      callback->Success("two");
      callback->Failure(5, "late");
      return true;
    }
    if (request == "refuse") {
      callback->Failure(7, "refused");
      return true;
    }
    auto it = answers.find(request);
    // An unclaimed query is answered by the router itself with code -1 and "FAIL " plus the
    // request, as the "unknown" row expects.
    if (it == answers.end()) return false;
    callback->Success(it->second);
    return true;
  }
  void OnQueryCanceled(engine::BrowserPtr, engine::FramePtr, std::int64_t query_id) override {
    canceled.push_back(query_id);
  }

  std::map<std::string, std::string> answers;
  std::vector<std::string> seen;
  std::map<std::int64_t, engine::QueryCallbackPtr> held;
  std::vector<std::int64_t> canceled;
};

class RouterClient : public engine::Client {
 public:
  engine::QueryRouter* GetQueryRouter() override { return &router; }
  engine::QueryRouter router;
};

struct RouterFixture : ::testing::Test {
  void SetUp() override {
    client = std::make_shared<RouterClient>();
    client->router.SetAllowedOrigins({"https://launcher.example.com"});
    client->router.AddHandler(&handler, false);
    handler.answers = {{"Ready", "ok"}};
    browser = FakeBrowser::Make(1, false, client, "https://launcher.example.com/index.html");
  }
  // Members are built in declaration order and destroyed in reverse. The engine outlives
  // everything, and the router inside client is destroyed before the handler it points to.
  engine::FakeEngine fake_engine;
  TableHandler handler;
  std::shared_ptr<RouterClient> client;
  std::shared_ptr<FakeBrowser> browser;
};

TEST_F(RouterFixture, ClaimedQueriesAreAnsweredExactlyOnce) {
  struct Case {
    const char* request;
    bool success;
    int code;
    const char* text;
  } cases[] = {
      {"Ready", true, 0, "ok"},
      {"twice", true, 0, "one"},
      {"refuse", false, 7, "refused"},
      {"unknown", false, -1, "FAIL unknown"},
  };
  for (const auto& c : cases) {
    auto result = browser->PageQuery(c.request);
    // Exactly one answer arrives even for "twice", whose handler answered three times.
    ASSERT_EQ(result->answers.size(), 1u) << c.request;
    EXPECT_EQ(result->answers[0].success, c.success) << c.request;
    EXPECT_EQ(result->answers[0].error_code, c.code) << c.request;
    EXPECT_EQ(result->answers[0].text, c.text) << c.request;
  }
  // Non-persistent queries that were answered or refused leave nothing pending.
  EXPECT_EQ(client->router.GetPendingCount(), 0u);
}

TEST_F(RouterFixture, ForeignOriginsFailWithoutReachingHandlers) {
  // Matching is exact: another host, http instead of https, a host with an extra suffix, a file
  // page and about:blank all fail. Each fails with -1 before any handler is asked.
  for (const char* url : {"https://evil.example.com/", "http://launcher.example.com/",
                          "https://launcher.example.com.evil.net/", "file:///tmp/x.html",
                          "about:blank"}) {
    auto other = FakeBrowser::Make(2, true, client, url);
    auto result = other->PageQuery("Ready");
    ASSERT_EQ(result->answers.size(), 1u) << url;
    EXPECT_FALSE(result->answers[0].success);
    EXPECT_EQ(result->answers[0].error_code, -1);
  }
  EXPECT_TRUE(handler.seen.empty());

  engine::QueryRouter closed;  // no allowed origin at all: nothing is answered
  EXPECT_FALSE(closed.IsOriginAllowed("https://launcher.example.com/"));
}

TEST_F(RouterFixture, PendingQueriesAreCancelledOnNavigationCloseAndRendererEnd) {
  auto first = browser->PageQuery("hold");
  ASSERT_FALSE(first->answered());
  // Given a browser, GetPendingCount counts only that browser's open queries.
  EXPECT_EQ(client->router.GetPendingCount(browser), 1u);

  // The navigation cancels the held query and the handler is told its id. The Success sent
  // afterwards on the kept callback is dropped.
  browser->Navigate("https://launcher.example.com/other.html");
  EXPECT_EQ(handler.canceled, (std::vector<std::int64_t>{first->query_id}));
  handler.held[first->query_id]->Success("too late");  // the page is gone: no answer
  EXPECT_FALSE(first->answered());

  auto second = browser->PageQuery("hold");
  browser->TerminateRenderer(engine::TerminationStatus::kCrashed);
  auto third = browser->PageQuery("hold");
  browser->CloseBrowser(true);
  // Renderer termination and closing cancel as well, and the handler hears of all three
  // cancellations in the order they happened.
  EXPECT_EQ(handler.canceled, (std::vector<std::int64_t>{first->query_id, second->query_id, third->query_id}));
  EXPECT_EQ(client->router.GetPendingCount(), 0u);
}

TEST_F(RouterFixture, PageCancelAndPersistentQueries) {
  // The second argument marks the query persistent. It accepts any number of answers and stays
  // pending until it is cancelled.
  auto held = browser->PageQuery("hold", true);
  handler.held[held->query_id]->Success("a");
  handler.held[held->query_id]->Success("b");
  EXPECT_EQ(held->answers.size(), 2u);
  EXPECT_EQ(client->router.GetPendingCount(), 1u);
  // A cancel from the page notifies the handler; the answer "c" sent after it is dropped.
  browser->PageQueryCancel(held->query_id);
  EXPECT_EQ(handler.canceled, (std::vector<std::int64_t>{held->query_id}));
  handler.held[held->query_id]->Success("c");
  EXPECT_EQ(held->answers.size(), 2u);
}

TEST_F(RouterFixture, HandlerOrderAndRemoval) {
  TableHandler front;
  front.answers = {{"Ready", "front"}};
  // True puts the handler first, so its "front" answer wins. Adding the same handler again returns
  // false and leaves one registration.
  EXPECT_TRUE(client->router.AddHandler(&front, true));
  EXPECT_FALSE(client->router.AddHandler(&front, false));
  EXPECT_EQ(browser->PageQuery("Ready")->answers[0].text, "front");
  EXPECT_TRUE(client->router.RemoveHandler(&front));
  EXPECT_EQ(browser->PageQuery("Ready")->answers[0].text, "ok");
  // A removed handler's open queries end quietly.
  auto held = browser->PageQuery("hold");
  // Removing the handler that holds "hold" brings the pending count to 0. With no handler left,
  // "Ready" is unclaimed and fails with -1.
  EXPECT_TRUE(client->router.RemoveHandler(&handler));
  EXPECT_EQ(client->router.GetPendingCount(), 0u);
  EXPECT_EQ(browser->PageQuery("Ready")->answers[0].error_code, -1);
}

}  // namespace
