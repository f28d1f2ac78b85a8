/*
 * Keeps each page query in pending_, keyed by browser id and query id, from the moment OnQuery
 * accepts it until it is answered, failed or cancelled. The QueryCallback given to handlers
 * removes its own entry through on_done when a non-persistent success or any failure ends it;
 * Cancel only marks it done, so nothing more reaches the page. The cancel paths take entries out
 * of pending_ before notifying handlers.
 */
#include "QZLauncherCEF/engine/QueryRouter.h"

#include <algorithm>

namespace engine {

QueryCallback::QueryCallback(Sender sender, bool persistent, std::function<void()> on_done)
    : sender_(std::move(sender)), persistent_(persistent), on_done_(std::move(on_done)) {}

// A non-persistent query is marked done before the sender runs, so a nested answer is ignored; a
// persistent one stays open and remains pending.
void QueryCallback::Success(const std::string& response) {
  if (done_) return;
  if (!persistent_) done_ = true;
  if (sender_) sender_(true, 0, response);
  if (done_ && on_done_) on_done_();
}

// Any failure ends the query, persistent or not, and then drops its pending entry through on_done.
void QueryCallback::Failure(int error_code, const std::string& error_message) {
  if (done_) return;
  done_ = true;
  if (sender_) sender_(false, error_code, error_message);
  if (on_done_) on_done_();
}

QueryRouter::QueryRouter(QueryRouterConfig config) : config_(std::move(config)) {}

QueryRouter::~QueryRouter() {
  // Handlers learn of every query still open so they can drop their state.
  auto pending = std::move(pending_);
  // The map is moved out first, so a handler that calls back into the router meets an empty map.
  // Cancel also stops callbacks still held by handlers from running on_done, which captures this
  // router.
  for (auto& [key, entry] : pending) {
    entry.callback->Cancel();
    if (entry.handler) entry.handler->OnQueryCanceled(entry.browser, entry.frame, key.second);
  }
}

void QueryRouter::SetAllowedOrigins(std::vector<std::string> origins) {
  allowed_origins_.clear();
  for (const auto& origin : origins) {
    // Normalise through OriginOf so that "https://Host/" and "https://host" match alike.
    std::string normal = OriginOf(origin);
    if (!normal.empty()) allowed_origins_.push_back(normal);
  }
}

bool QueryRouter::IsOriginAllowed(const std::string& url) const {
  const std::string origin = OriginOf(url);
  if (origin.empty()) return false;
  return std::find(allowed_origins_.begin(), allowed_origins_.end(), origin) != allowed_origins_.end();
}

bool QueryRouter::AddHandler(QueryHandler* handler, bool first) {
  if (!handler || std::find(handlers_.begin(), handlers_.end(), handler) != handlers_.end()) {
    return false;
  }
  if (first) {
    handlers_.insert(handlers_.begin(), handler);
  } else {
    handlers_.push_back(handler);
  }
  return true;
}

bool QueryRouter::RemoveHandler(QueryHandler* handler) {
  auto it = std::find(handlers_.begin(), handlers_.end(), handler);
  if (it == handlers_.end()) return false;
  handlers_.erase(it);
  // Queries the handler claimed can no longer be answered by it: cancel them quietly.
  for (auto p = pending_.begin(); p != pending_.end();) {
    if (p->second.handler == handler) {
      // Cancel sends nothing and skips on_done; unlike the other cancel paths, no OnQueryCanceled
      // follows.
      p->second.callback->Cancel();
      p = pending_.erase(p);
    } else {
      ++p;
    }
  }
  return true;
}

void QueryRouter::OnQuery(const BrowserPtr& browser, const FramePtr& frame, std::int64_t query_id,
                          const std::string& request, bool persistent,
                          QueryCallback::Sender sender) {
  if (!browser || !frame) return;
  const std::string failure_text = "FAIL " + request;
  // The calling frame's own URL is what gets checked.
  if (!IsOriginAllowed(frame->GetURL())) {
    if (sender) sender(false, kQueryFailedCode, failure_text);
    return;
  }
  const Key key{browser->GetIdentifier(), query_id};
  if (pending_.count(key)) {
    if (sender) sender(false, kQueryFailedCode, failure_text);  // a reused id is refused
    return;
  }
  auto callback = std::make_shared<QueryCallback>(std::move(sender), persistent,
                                                  [this, key] { pending_.erase(key); });
  // Registered before the handlers run so that an answer given inside OnQuery ends it at once.
  pending_[key] = Pending{browser, frame, nullptr, callback};
  const auto handlers = handlers_;  // a handler may add or remove handlers while it runs
  for (QueryHandler* handler : handlers) {
    // Handlers removed by an earlier handler during this call are skipped.
    if (std::find(handlers_.begin(), handlers_.end(), handler) == handlers_.end()) continue;
    auto it = pending_.find(key);
    // Recorded before the call, so a cancel that arrives during OnQuery reaches the handler now
    // holding the query.
    if (it != pending_.end()) it->second.handler = handler;
    if (handler->OnQuery(browser, frame, query_id, request, persistent, callback)) return;
    // A persistent success does not set done, so the loop goes on to the next handler.
    if (callback->IsDone()) break;  // answered without claiming: nothing more to say
  }
  // Nobody claimed it: fail it (a no-op when a handler already answered).
  callback->Failure(kQueryFailedCode, failure_text);
  // Ensures no entry outlives an unclaimed query, however its callback ended.
  pending_.erase(key);
}

void QueryRouter::OnQueryCancel(const BrowserPtr& browser, std::int64_t query_id) {
  if (!browser) return;
  auto it = pending_.find(Key{browser->GetIdentifier(), query_id});
  if (it == pending_.end()) return;
  // Moved out and erased before notifying, so a handler that calls back into the router during
  // OnQueryCanceled no longer finds this entry.
  Pending entry = std::move(it->second);
  pending_.erase(it);
  entry.callback->Cancel();
  if (entry.handler) entry.handler->OnQueryCanceled(entry.browser, entry.frame, query_id);
}

void QueryRouter::CancelPending(const BrowserPtr& browser) {
  if (!browser) return;
  const int id = browser->GetIdentifier();
  // Matching entries are collected first and handlers told afterwards, so a handler that changes
  // pending_ does not break the iteration.
  std::vector<std::pair<std::int64_t, Pending>> cancelled;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->first.first == id) {
      cancelled.emplace_back(it->first.second, std::move(it->second));
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& [query_id, entry] : cancelled) {
    entry.callback->Cancel();
    if (entry.handler) entry.handler->OnQueryCanceled(entry.browser, entry.frame, query_id);
  }
}

void QueryRouter::OnBeforeBrowse(const BrowserPtr& browser) { CancelPending(browser); }
void QueryRouter::OnBeforeClose(const BrowserPtr& browser) { CancelPending(browser); }
void QueryRouter::OnRenderProcessTerminated(const BrowserPtr& browser) { CancelPending(browser); }

size_t QueryRouter::GetPendingCount(const BrowserPtr& browser) const {
  if (!browser) return pending_.size();
  const int id = browser->GetIdentifier();
  return static_cast<size_t>(std::count_if(pending_.begin(), pending_.end(),
                                           [id](const auto& entry) { return entry.first.first == id; }));
}

}  // namespace engine
