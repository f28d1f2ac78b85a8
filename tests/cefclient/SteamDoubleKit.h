// The store client library's test double installed as the launcher's Steam library for the kit's
// lifetime, with the double's own control calls. Make the kit before any root window and let it
// go after the last one (windows register their callback with the library they were built with).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Platform/DynamicLibrary.h"
#include "QZLauncherCEF/cefclient/browser/steam_api.h"
#include "tests/cefclient/steam_double/SteamDouble.h"

namespace shelltest {

class SteamDoubleKit {
 public:
  SteamDoubleKit() : api_(QZ_STEAM_DOUBLE_PATH) {
    std::string error;
    control_ = platform::DynamicLibrary::openPath(QZ_STEAM_DOUBLE_PATH, &error);
    EXPECT_TRUE(control_ && api_.IsLoaded()) << error << api_.load_error();
    if (control_) {
      set_answers_ = reinterpret_cast<decltype(set_answers_)>(control_->symbol("SteamDouble_SetAnswers"));
      get_record_ = reinterpret_cast<decltype(get_record_)>(control_->symbol("SteamDouble_GetRecord"));
      dispatch_ = reinterpret_cast<decltype(dispatch_)>(control_->symbol("SteamDouble_Dispatch"));
    }
    previous_ = client::SteamApi::SetInstanceForTest(&api_);
    Set(SteamDoubleAnswers{});
  }
  ~SteamDoubleKit() { client::SteamApi::SetInstanceForTest(previous_); }
  SteamDoubleKit(const SteamDoubleKit&) = delete;
  SteamDoubleKit& operator=(const SteamDoubleKit&) = delete;

  void Set(const SteamDoubleAnswers& answers) {
    if (set_answers_) set_answers_(&answers);
  }
  SteamDoubleRecord Record() {
    SteamDoubleRecord record;
    if (get_record_) get_record_(&record);
    return record;
  }
  int Dispatch(int callback_id, void* parameter) { return dispatch_ ? dispatch_(callback_id, parameter) : -1; }

 private:
  client::SteamApi api_;
  std::unique_ptr<platform::DynamicLibrary> control_;
  decltype(&SteamDouble_SetAnswers) set_answers_ = nullptr;
  decltype(&SteamDouble_GetRecord) get_record_ = nullptr;
  decltype(&SteamDouble_Dispatch) dispatch_ = nullptr;
  client::SteamApi* previous_ = nullptr;
};

}  // namespace shelltest
