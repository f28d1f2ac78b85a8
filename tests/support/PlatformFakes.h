// Test doubles for the platform services: a manual tick source, free disk space as the test sets
// it, and a scripted prompt. Each installs itself for its lifetime.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/DiskSpace.h"
#include "Platform/Prompt.h"
#include "Platform/TickClock.h"

namespace qztest {

class FakeTickSource : public platform::TickSource {
 public:
  explicit FakeTickSource(std::uint32_t start = 1000) : _now(start) { platform::setTickSource(this); }
  ~FakeTickSource() override { platform::setTickSource(nullptr); }
  std::uint32_t now() override { return _now.load(); }
  void advance(std::uint32_t ms) { _now += ms; }
  void set(std::uint32_t value) { _now = value; }

 private:
  std::atomic<std::uint32_t> _now;
};

// Free disk space as the test sets it (or a failing query); installs itself for its lifetime.
class FakeDiskSpace : public platform::DiskSpaceSource {
 public:
  FakeDiskSpace() { platform::setDiskSpaceSource(this); }
  ~FakeDiskSpace() override { platform::setDiskSpaceSource(nullptr); }
  bool freeBytes(const std::filesystem::path&, std::uint64_t& out) override {
    if (_fail.load()) return false;
    out = _free.load();
    return true;
  }
  void setFreeBytes(std::uint64_t bytes) { _free = bytes; }
  void setFailing(bool fail) { _fail = fail; }

 private:
  std::atomic<std::uint64_t> _free{0};
  std::atomic<bool> _fail{false};
};

// Answers prompts from a script (then the request's default) and records every request.
class ScriptedPrompt : public platform::Prompt {
 public:
  platform::PromptAnswer show(const platform::PromptRequest& request) override;
  void script(platform::PromptAnswer answer);
  std::vector<platform::PromptRequest> requests() const;

 private:
  mutable std::mutex _mutex;
  std::deque<platform::PromptAnswer> _answers;
  std::vector<platform::PromptRequest> _requests;
};

// Installs a ScriptedPrompt for its lifetime.
class ScopedScriptedPrompt {
 public:
  ScopedScriptedPrompt();
  ~ScopedScriptedPrompt();
  ScriptedPrompt& operator*() { return *_prompt; }
  ScriptedPrompt* operator->() { return _prompt.get(); }

 private:
  std::shared_ptr<ScriptedPrompt> _prompt;
  std::shared_ptr<platform::Prompt> _previous;
};

}  // namespace qztest
