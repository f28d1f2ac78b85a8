/*
 * Tests the tick clock, whose source a FakeTickSource replaces while in scope. It also tests the
 * scripted prompt, which answers from its script and then with the request's default, and
 * ConsolePrompt, which answers the default and names it on stderr.
 */
#include <gtest/gtest.h>

#include "Platform/Prompt.h"
#include "Platform/TickClock.h"
#include "tests/support/PlatformFakes.h"

namespace {

TEST(TickClock, MonotonicByDefaultAndInjectable) {
  const auto a = platform::getTickCount();
  const auto b = platform::getTickCount();
  EXPECT_LE(static_cast<std::uint32_t>(b - a), 1000u);
  {
    qztest::FakeTickSource fake(0xFFFFFFF0u);
    const auto start = platform::getTickCount();
    fake.advance(0x20);  // across the 32-bit wrap
    // 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits, yet the unsigned difference is still 0x20.
    EXPECT_EQ(platform::ticksSince(start), 0x20u);
  }
  EXPECT_NE(platform::getTickCount(), 0xFFFFFFF0u + 0x20u);
}

TEST(Prompt, ScriptedAnswersThenDefaults) {
  qztest::ScopedScriptedPrompt prompt;
  prompt->script(platform::PromptAnswer::Yes);
  platform::PromptRequest request;
  request.buttons = platform::PromptButtons::YesNo;
  request.text = L"Repair?";
  request.defaultAnswer = platform::PromptAnswer::No;
  EXPECT_EQ(platform::showPrompt(request), platform::PromptAnswer::Yes);
  // The script held one answer, so the second call gets the default No.
  EXPECT_EQ(platform::showPrompt(request), platform::PromptAnswer::No);
  ASSERT_EQ(prompt->requests().size(), 2u);
  EXPECT_EQ(prompt->requests()[0].text, L"Repair?");
}

TEST(Prompt, ConsoleAnswersTheDefault) {
  platform::ConsolePrompt console;
  platform::PromptRequest request;
  request.buttons = platform::PromptButtons::OkCancel;
  request.defaultAnswer = platform::PromptAnswer::Cancel;
  testing::internal::CaptureStderr();
  EXPECT_EQ(console.show(request), platform::PromptAnswer::Cancel);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Cancel"), std::string::npos);
}

}  // namespace
