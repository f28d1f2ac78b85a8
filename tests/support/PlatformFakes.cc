/*
 * ScriptedPrompt records each request and answers in script order, falling back to the request's
 * default once the script runs out.
 */
#include "tests/support/PlatformFakes.h"

namespace qztest {

platform::PromptAnswer ScriptedPrompt::show(const platform::PromptRequest& request) {
  std::lock_guard<std::mutex> lock(_mutex);
  _requests.push_back(request);
  if (_answers.empty()) return request.defaultAnswer;
  const auto answer = _answers.front();
  _answers.pop_front();
  return answer;
}

void ScriptedPrompt::script(platform::PromptAnswer answer) {
  std::lock_guard<std::mutex> lock(_mutex);
  _answers.push_back(answer);
}

std::vector<platform::PromptRequest> ScriptedPrompt::requests() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _requests;
}

// _prompt is declared before _previous, so it exists when setPrompt installs it.
ScopedScriptedPrompt::ScopedScriptedPrompt()
    : _prompt(std::make_shared<ScriptedPrompt>()), _previous(platform::setPrompt(_prompt)) {}

ScopedScriptedPrompt::~ScopedScriptedPrompt() { platform::setPrompt(_previous); }

}  // namespace qztest
