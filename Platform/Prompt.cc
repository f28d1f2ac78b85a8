/*
 * Keeps one installed Prompt behind a mutex, defaulting to a ConsolePrompt that prints the request
 * to standard error and answers with the request's default.
 */
#include "Platform/Prompt.h"

#include <cstdio>
#include <mutex>

#include "Platform/TextCodec.h"

namespace platform {
namespace {

std::mutex g_mutex;
std::shared_ptr<Prompt>& slot() {
  // Made on the first call; every caller reaches it under g_mutex.
  static std::shared_ptr<Prompt> prompt = std::make_shared<ConsolePrompt>();
  return prompt;
}

const char* answerName(PromptAnswer answer) {
  switch (answer) {
    case PromptAnswer::Ok: return "OK";
    case PromptAnswer::Cancel: return "Cancel";
    case PromptAnswer::Yes: return "Yes";
    case PromptAnswer::No: return "No";
  }
  return "?";
}

}  // namespace

PromptAnswer ConsolePrompt::show(const PromptRequest& request) {
  std::fprintf(stderr, "[%s] %s\n(answered %s)\n", wideToUtf8(request.caption).c_str(),
               wideToUtf8(request.text).c_str(), answerName(request.defaultAnswer));
  std::fflush(stderr);
  // Never waits for input: the default answer is the result.
  return request.defaultAnswer;
}

std::shared_ptr<Prompt> getPrompt() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return slot();
}

std::shared_ptr<Prompt> setPrompt(std::shared_ptr<Prompt> prompt) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto previous = slot();
  slot() = prompt ? std::move(prompt) : std::make_shared<ConsolePrompt>();
  return previous;
}

// getPrompt hands back a copy, so show runs outside the lock; a prompt that blocks, or that calls
// setPrompt, holds up no other thread's getPrompt.
PromptAnswer showPrompt(const PromptRequest& request) { return getPrompt()->show(request); }

}  // namespace platform
