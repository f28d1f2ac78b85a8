// Message boxes on Qt: a modal QMessageBox on the UI thread (other threads wait for the answer).
// Without an application, or when the UI thread does not take the box up, the request's default
// answer is printed and returned as by the console prompt. Any thread.
#pragma once

#include "Platform/Prompt.h"

namespace client {

class QtPrompt : public platform::Prompt {
 public:
  platform::PromptAnswer show(const platform::PromptRequest& request) override;
};

}  // namespace client
