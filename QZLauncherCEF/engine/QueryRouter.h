// The browser side of the page's query channel. The page calls cefQuery({request, persistent,
// onSuccess, onFailure}) and gets back a query id it may pass to cefQueryCancel(id). The engine
// hands each query to QueryRouter::OnQuery; the router offers it to its handlers in order until
// one claims it (returns true). A claimed query is answered through its QueryCallback exactly once
// (success or failure); a persistent one may succeed many times until it fails or is cancelled.
// Unclaimed queries, and every query from a page whose origin is not allowed, fail with -1.
// Pending queries are cancelled (handlers get OnQueryCanceled) on navigation of their browser,
// when it closes and when its renderer ends. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QZLauncherCEF/engine/Browser.h"

namespace engine {

// Error code and text of a query that nobody answers or that the origin check refuses.
inline constexpr int kQueryFailedCode = -1;

class QueryCallback {
 public:
  // Delivers one answer to the page: success with a text, or failure with a code and a text.
  using Sender = std::function<void(bool success, int error_code, const std::string& text)>;

  QueryCallback(Sender sender, bool persistent, std::function<void()> on_done);

  // Ignored once the query has ended (answered, failed or cancelled).
  void Success(const std::string& response);
  void Failure(int error_code, const std::string& error_message);
  bool IsDone() const { return done_; }

 private:
  friend class QueryRouter;
  void Cancel() { done_ = true; }

  Sender sender_;
  bool persistent_;
  bool done_ = false;
  std::function<void()> on_done_;
};

using QueryCallbackPtr = std::shared_ptr<QueryCallback>;

class QueryHandler {
 public:
  virtual ~QueryHandler() = default;
  // Returns true to claim the query; the handler then answers through `callback`.
  virtual bool OnQuery(BrowserPtr browser, FramePtr frame, std::int64_t query_id,
                       const std::string& request, bool persistent, QueryCallbackPtr callback) = 0;
  virtual void OnQueryCanceled(BrowserPtr browser, FramePtr frame, std::int64_t query_id) {}
};

struct QueryRouterConfig {
  std::string js_query_function = "cefQuery";
  std::string js_cancel_function = "cefQueryCancel";
};

class QueryRouter {
 public:
  explicit QueryRouter(QueryRouterConfig config = {});
  ~QueryRouter();

  const QueryRouterConfig& GetConfig() const { return config_; }

  // Origins (see OriginOf) whose pages get answers. With none set every query fails.
  void SetAllowedOrigins(std::vector<std::string> origins);
  bool IsOriginAllowed(const std::string& url) const;
  const std::vector<std::string>& GetAllowedOrigins() const { return allowed_origins_; }

  // Handlers are not owned. `first` puts the handler before the others.
  bool AddHandler(QueryHandler* handler, bool first);
  bool RemoveHandler(QueryHandler* handler);
  size_t GetHandlerCount() const { return handlers_.size(); }

  // From the engine: a query from `frame` of `browser`. `sender` delivers the answer.
  void OnQuery(const BrowserPtr& browser, const FramePtr& frame, std::int64_t query_id,
               const std::string& request, bool persistent, QueryCallback::Sender sender);
  // From the engine: the page cancelled one of its queries.
  void OnQueryCancel(const BrowserPtr& browser, std::int64_t query_id);

  // Cancel the browser's pending queries.
  void OnBeforeBrowse(const BrowserPtr& browser);
  void OnBeforeClose(const BrowserPtr& browser);
  void OnRenderProcessTerminated(const BrowserPtr& browser);

  // Pending queries of one browser, or of all when `browser` is null.
  size_t GetPendingCount(const BrowserPtr& browser = nullptr) const;

 private:
  struct Pending {
    BrowserPtr browser;
    FramePtr frame;
    QueryHandler* handler = nullptr;
    QueryCallbackPtr callback;
  };
  using Key = std::pair<int, std::int64_t>;  // browser id, query id

  void CancelPending(const BrowserPtr& browser);

  QueryRouterConfig config_;
  std::vector<std::string> allowed_origins_;
  std::vector<QueryHandler*> handlers_;
  std::map<Key, Pending> pending_;
};

}  // namespace engine
