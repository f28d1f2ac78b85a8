#include "tests/support/Fakes.h"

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

ScopedScriptedPrompt::ScopedScriptedPrompt()
    : _prompt(std::make_shared<ScriptedPrompt>()), _previous(platform::setPrompt(_prompt)) {}

ScopedScriptedPrompt::~ScopedScriptedPrompt() { platform::setPrompt(_previous); }

AssertionRecorder::AssertionRecorder() {
  _previous = qz::setAssertionHandler([this](const qz::AssertionReport& report) {
    std::lock_guard<std::mutex> lock(_mutex);
    _reports.push_back(report);
    return false;
  });
}

AssertionRecorder::~AssertionRecorder() { qz::setAssertionHandler(_previous); }

std::vector<qz::AssertionReport> AssertionRecorder::reports() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _reports;
}

size_t AssertionRecorder::count() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _reports.size();
}

void AssertionRecorder::clear() {
  std::lock_guard<std::mutex> lock(_mutex);
  _reports.clear();
}

LogRecorder::LogRecorder() {
  _previous = qz::setLogSink([this](const qz::LogRecord& record) {
    std::lock_guard<std::mutex> lock(_mutex);
    _records.push_back(record);
  });
}

LogRecorder::~LogRecorder() { qz::setLogSink(_previous); }

std::vector<qz::LogRecord> LogRecorder::records() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _records;
}

}  // namespace qztest
