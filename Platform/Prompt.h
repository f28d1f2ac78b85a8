// Message boxes. Every user prompt of the program goes through one `Prompt`: a dialog in the
// launcher, a default answer printed to standard error in headless runs, scripted answers in tests.
// Callers decide about silent mode themselves (silent mode shows nothing and asks nothing).
// Thread-safe: the installed prompt is read under a lock; a prompt may be shown from any thread.
#pragma once

#include <memory>
#include <string>

namespace platform {

enum class PromptButtons { Ok, OkCancel, YesNo };
enum class PromptAnswer { Ok, Cancel, Yes, No };
enum class PromptIcon { None, Information, Warning, Error, Question };

struct PromptRequest {
  PromptButtons buttons = PromptButtons::Ok;
  PromptIcon icon = PromptIcon::None;
  std::wstring caption;
  std::wstring text;
  // What a headless run answers (also what a dialog that cannot be shown returns).
  PromptAnswer defaultAnswer = PromptAnswer::Ok;
};

class Prompt {
 public:
  virtual ~Prompt() = default;
  virtual PromptAnswer show(const PromptRequest& request) = 0;
};

// Prints the caption and text to standard error and returns the request's default answer.
class ConsolePrompt : public Prompt {
 public:
  PromptAnswer show(const PromptRequest& request) override;
};

// The installed prompt (a ConsolePrompt until something else is installed).
std::shared_ptr<Prompt> getPrompt();
// Installs a prompt; nullptr restores the console prompt. Returns the previous one.
std::shared_ptr<Prompt> setPrompt(std::shared_ptr<Prompt> prompt);

// Shorthand: shows through the installed prompt.
PromptAnswer showPrompt(const PromptRequest& request);

}  // namespace platform
