// The store client library ("libsteam_api.so" in the executable's folder), loaded at run time on
// first use. A library that is missing, does not load or lacks one of the calls this launcher makes
// counts as Steam not running: every call then answers false, null, 0 or an empty text and does
// nothing else.
//
// The context (client, user, friends and utilities interfaces) is filled through the library's
// context record on first use after each start-up: no connection to the client means no context,
// and the interfaces are asked for in that order, giving up at the first that is missing.
//
// UI thread; SteamApi::Get and the callback registration may also run where a root window is
// built. Tests install their own instance (the double) with SetInstanceForTest before any window
// exists and remove it after the last one went.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "QZLauncherCEF/cefclient/browser/steam_api_flat.h"

namespace platform {
class DynamicLibrary;
}

namespace client {

class SteamApi {
 public:
  static constexpr char kLibraryName[] = "libsteam_api.so";

  // The process-wide library: the installed test instance, else the library beside the executable
  // (loaded on the first call, kept until the process ends).
  static SteamApi& Get();
  // Installs `api` as the process-wide library (null: back to the default). Returns the previous.
  static SteamApi* SetInstanceForTest(SteamApi* api);

  // Loads the library at `path`; an empty path: kLibraryName beside the executable.
  explicit SteamApi(const std::filesystem::path& path = {});
  ~SteamApi();
  SteamApi(const SteamApi&) = delete;
  SteamApi& operator=(const SteamApi&) = delete;

  bool IsLoaded() const { return entries_ != nullptr; }
  // Why the library is not usable (empty when it is).
  const std::string& load_error() const { return load_error_; }

  bool RestartAppIfNecessary(std::uint32_t app_id);
  bool IsSteamRunning();
  bool Init();

  // The context's interfaces; null when missing.
  SteamClientInterface* Client();
  SteamUserInterface* User();
  SteamFriendsInterface* Friends();
  SteamUtilsInterface* Utils();

  // Installs the warning hook on the client interface (nothing without one).
  void SetWarningMessageHook(SteamWarningHook hook);
  // A new auth session ticket into buffer[capacity]; `length` gets its length, never more than
  // capacity. 0 without a user interface.
  SteamTicketHandle GetAuthSessionTicket(std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t* length);
  // False without a user interface.
  bool IsTwoFactorEnabled();
  // The client's UI language name ("english", "koreana" ...); empty without a utilities interface.
  std::string GetSteamUILanguage();

  void RegisterCallback(SteamCallbackBase* callback, int callback_id);
  void UnregisterCallback(SteamCallbackBase* callback);

 private:
  struct Entries;
  struct Context {
    SteamApi* owner = nullptr;
    SteamClientInterface* client = nullptr;
    SteamUserInterface* user = nullptr;
    SteamFriendsInterface* friends = nullptr;
    SteamUtilsInterface* utils = nullptr;
  };
  // The record SteamInternal_ContextInit works on: its head, then our context.
  struct ContextRecord {
    SteamContextInitHeader header;
    Context context;
  };

  // The context, refilled by the library when it started anew; null without the library.
  const Context* CurrentContext();
  static void FillContext(void* context);

  std::unique_ptr<platform::DynamicLibrary> library_;
  std::unique_ptr<Entries> entries_;
  std::string load_error_;
  ContextRecord record_{};
};

// A member function of `owner` registered with the process-wide library for Param's callback id
// while this object lives. Build it where the owner is built; the library it registered with must
// outlive it.
template <class Owner, class Param>
class SteamCallback final : public SteamCallbackBase {
 public:
  using Method = void (Owner::*)(const Param&);
  SteamCallback(Owner* owner, Method method) : owner_(owner), method_(method), api_(&SteamApi::Get()) {
    api_->RegisterCallback(this, Param::kCallbackId);
  }
  ~SteamCallback() { api_->UnregisterCallback(this); }

  void Run(void* parameter) override {
    if (parameter) (owner_->*method_)(*static_cast<const Param*>(parameter));
  }
  void Run(void* parameter, bool io_failure, std::uint64_t call) override { Run(parameter); }
  int GetCallbackSizeBytes() override { return static_cast<int>(sizeof(Param)); }

 private:
  Owner* owner_;
  Method method_;
  SteamApi* api_;
};

}  // namespace client
