/*
 * Checks how ClientAppRenderer hands render-process events to its list of delegates, and how the
 * launcher's own ClientRenderer reacts to them. The test delegates write each call into a vector
 * they share, so the expected order of calls can be compared as one list. The tests cover the
 * order in which delegates are asked and the stop at the first one that claims a navigation or
 * message. They also cover the choice of load handler, the default delegate set with its script
 * extensions, ClientRenderer's focus messages, and its message router. A FakeEngine and
 * FakeBrowser supply the browser and frame that the events name.
 */
#include <gtest/gtest.h>

#include "QZLauncherCEF/cefclient/renderer/client_app_renderer.h"
#include "QZLauncherCEF/cefclient/renderer/client_renderer.h"
#include "QZLauncherCEF/cefclient/renderer/perf_test_delegate.h"
#include "QZLauncherCEF/engine/fake/FakeEngine.h"

namespace {

using client::ClientAppRenderer;

// Records the events it gets; answers true for the events named in `claims`.
class RecordingDelegate : public ClientAppRenderer::Delegate {
 public:
  // The log is held by reference, so it must outlive the delegate; claims names the one event kind
  // answered with true, and the default empty string claims nothing.
  RecordingDelegate(std::string name, std::vector<std::string>& log, std::string claims = "")
      : name_(std::move(name)), log_(log), claims_(std::move(claims)) {}
  void OnWebKitInitialized(ClientAppRenderer&) override { log_.push_back(name_ + ":webkit"); }
  void OnContextCreated(ClientAppRenderer&, engine::BrowserPtr, engine::FramePtr) override {
    log_.push_back(name_ + ":context");
  }
  bool OnBeforeNavigation(ClientAppRenderer&, engine::BrowserPtr, engine::FramePtr,
                          const std::string&, bool) override {
    log_.push_back(name_ + ":navigation");
    return claims_ == "navigation";
  }
  bool OnProcessMessageReceived(ClientAppRenderer&, engine::BrowserPtr, engine::ProcessId,
                                const engine::ProcessMessage&) override {
    log_.push_back(name_ + ":message");
    return claims_ == "message";
  }

 private:
  std::string name_;
  std::vector<std::string>& log_;
  std::string claims_;
};

// WebKit and context events reach every delegate. The navigation is claimed by b, so c never logs
// it and the result is true. No delegate claims the unknown message, so all three see it and the
// result is false.
TEST(ClientAppRenderer, PassesEventsToDelegatesInOrderAndStopsAtTheFirstClaim) {
  engine::FakeEngine fake;
  auto browser = engine::FakeBrowser::Make(1, false, nullptr, "file:///p.html");
  std::vector<std::string> log;
  ClientAppRenderer app({std::make_shared<RecordingDelegate>("a", log),
                         std::make_shared<RecordingDelegate>("b", log, "navigation"),
                         std::make_shared<RecordingDelegate>("c", log)});
  app.OnWebKitInitialized();
  app.OnContextCreated(browser, browser->GetMainFrame());
  EXPECT_TRUE(app.OnBeforeNavigation(browser, browser->GetMainFrame(), "x", false));
  EXPECT_FALSE(app.OnProcessMessageReceived(browser, engine::ProcessId::kBrowser, {"unknown", {}}));
  EXPECT_EQ(log, (std::vector<std::string>{"a:webkit", "b:webkit", "c:webkit", "a:context", "b:context",
                                           "c:context", "a:navigation", "b:navigation", "a:message",
                                           "b:message", "c:message"}));
  // The app answers as its own render process handler.
  EXPECT_EQ(app.GetRenderProcessHandler(), &app);
}

// Offers `handler` (none when null) when asked for a load handler, and notes that it was asked.
class LoadHandlerDelegate : public ClientAppRenderer::Delegate {
 public:
  LoadHandlerDelegate(std::string name, std::vector<std::string>& log, std::shared_ptr<engine::LoadHandler> handler)
      : name_(std::move(name)), log_(log), handler_(std::move(handler)) {}
  // Logs before answering, so the log shows how far the search went.
  std::shared_ptr<engine::LoadHandler> GetLoadHandler(ClientAppRenderer&) override {
    log_.push_back(name_);
    return handler_;
  }

 private:
  std::string name_;
  std::vector<std::string>& log_;
  std::shared_ptr<engine::LoadHandler> handler_;
};

TEST(ClientAppRenderer, TheFirstDelegateThatGivesALoadHandlerWins) {
  std::vector<std::string> log;
  auto second = std::make_shared<engine::LoadHandler>();
  ClientAppRenderer app({std::make_shared<LoadHandlerDelegate>("none", log, nullptr),
                         std::make_shared<LoadHandlerDelegate>("second", log, second),
                         std::make_shared<LoadHandlerDelegate>("third", log, std::make_shared<engine::LoadHandler>())});
  engine::RenderProcessHandler& handler = app;  // what the engine asks
  // The search stops at the first non-null handler, so "third" is never asked.
  EXPECT_EQ(handler.GetLoadHandler(), second);
  EXPECT_EQ(log, (std::vector<std::string>{"none", "second"}));

  // The same log keeps growing here; only the returned handler is checked.
  ClientAppRenderer without({std::make_shared<LoadHandlerDelegate>("none", log, nullptr)});
  EXPECT_EQ(without.GetLoadHandler(), nullptr);
  // The launcher's own delegates give none.
  EXPECT_EQ(ClientAppRenderer().GetLoadHandler(), nullptr);
}

TEST(ClientAppRenderer, TheLauncherSetIsClientRendererThenThePerfTestDelegate) {
  ClientAppRenderer app;
  // The default set holds exactly two delegates, in this order.
  ASSERT_EQ(app.delegates().size(), 2u);
  EXPECT_TRUE(std::dynamic_pointer_cast<client::renderer::ClientRenderer>(app.delegates()[0]));
  EXPECT_TRUE(std::dynamic_pointer_cast<client::renderer::PerfTestDelegate>(app.delegates()[1]));
  // Only the performance tests extend the pages' script contexts.
  const auto extensions = app.GetScriptExtensions();
  ASSERT_EQ(extensions.size(), 1u);
  EXPECT_EQ(extensions[0].name, "perf-tests");
  // The perf-test delegate's script is recognised by a piece of text it contains.
  EXPECT_NE(extensions[0].source.find("'V8ContextEval'"), std::string::npos);
}

// Adds one extension named after itself.
class ExtendingDelegate : public ClientAppRenderer::Delegate {
 public:
  explicit ExtendingDelegate(std::string name) : name_(std::move(name)) {}
  void GetScriptExtensions(ClientAppRenderer&, std::vector<engine::ScriptExtension>& out) override {
    // "void 0;" evaluates to nothing, so only the extension's name matters to the tests.
    out.push_back({name_, "void 0;"});
  }

 private:
  std::string name_;
};

TEST(ClientAppRenderer, GathersTheScriptExtensionsOfEveryDelegateInOrder) {
  std::vector<std::string> log;
  ClientAppRenderer app({std::make_shared<ExtendingDelegate>("first"),
                         std::make_shared<RecordingDelegate>("silent", log),
                         std::make_shared<ExtendingDelegate>("second")});
  std::vector<std::string> names;
  // "silent" adds nothing, so only the two extending delegates show, in delegate order.
  for (const auto& extension : app.GetScriptExtensions()) names.push_back(extension.name);
  EXPECT_EQ(names, (std::vector<std::string>{"first", "second"}));
  engine::RenderProcessHandler& handler = app;  // what the engine asks
  // The engine-facing interface returns the same gathered list.
  EXPECT_EQ(handler.GetScriptExtensions().size(), 2u);
}

TEST(ClientRenderer, SendsFocusChangesOnlyWhenEditabilityChanges) {
  engine::FakeEngine fake;
  auto browser = engine::FakeBrowser::Make(1, false, nullptr, "file:///p.html");
  // Built with the default delegates, so ClientRenderer is the one that reacts to focus changes.
  ClientAppRenderer app;
  app.OnWebKitInitialized();
  const engine::DomNode field{true};
  const engine::DomNode body{false};
  // messages_after is a running total of messages sent so far, so a step that sends nothing
  // repeats the previous count.
  struct Step {
    const engine::DomNode* node;
    int messages_after;
  } steps[] = {
      {&body, 0},     // not editable, as at start: nothing
      {&field, 1},    // into a field: true
      {&field, 1},    // field to field: nothing
      {&body, 2},     // to the body: false
      {&field, 3},    // back into a field: true
      {nullptr, 4},   // focus gone: false
  };
  for (const auto& step : steps) {
    app.OnFocusedNodeChanged(browser, browser->GetMainFrame(), step.node);
    EXPECT_EQ(static_cast<int>(browser->sent_messages().size()), step.messages_after);
  }
  const auto& sent = browser->sent_messages();
  // One value per transition in the table: into a field, to the body, back into a field, focus
  // gone.
  const bool expected[] = {true, false, true, false};
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].first, engine::ProcessId::kBrowser);
    EXPECT_EQ(sent[i].second.name, "ClientRenderer.FocusedNodeChanged");
    ASSERT_EQ(sent[i].second.arguments.size(), 1u);
    EXPECT_EQ(std::get<bool>(sent[i].second.arguments[0]), expected[i]);
  }
}

TEST(ClientRenderer, RouterComesWithTheScriptEngineAndClaimsOnlyItsMessages) {
  engine::FakeEngine fake;
  auto browser = engine::FakeBrowser::Make(1, false, nullptr, "file:///p.html");
  auto renderer = std::make_shared<client::renderer::ClientRenderer>();
  ClientAppRenderer app({renderer});
  // Before WebKit is initialized there is no router, so even the router's own message goes
  // unclaimed.
  EXPECT_FALSE(app.OnProcessMessageReceived(browser, engine::ProcessId::kBrowser, {"cefQueryMsg", {}}));
  app.OnWebKitInitialized();
  ASSERT_NE(renderer->message_router(), nullptr);
  EXPECT_EQ(renderer->message_router()->GetConfig().js_query_function, "cefQuery");
  EXPECT_EQ(renderer->message_router()->GetConfig().js_cancel_function, "cefQueryCancel");
  app.OnContextCreated(browser, browser->GetMainFrame());
  // The count follows context creation and release for this browser: 1 after creation, 0 after
  // release.
  EXPECT_EQ(renderer->message_router()->GetContextCount(browser), 1);
  app.OnContextReleased(browser, browser->GetMainFrame());
  EXPECT_EQ(renderer->message_router()->GetContextCount(browser), 0);
  // Even with no context left, the router claims its own message name, while any other name is
  // left unclaimed.
  EXPECT_TRUE(app.OnProcessMessageReceived(browser, engine::ProcessId::kBrowser, {"cefQueryMsg", {}}));
  EXPECT_FALSE(app.OnProcessMessageReceived(browser, engine::ProcessId::kBrowser, {"Other", {}}));
}

}  // namespace
