// The store client library's flat C interface ("libsteam_api.so"), declared from the calls this
// launcher makes: start-up and running state, the restart check, callback registration, the
// context with the client, user, friends and utilities interfaces, the auth session ticket, the
// two-factor state and the UI language. The launcher never links the library: SteamApi looks these
// names up at run time. The tests' double defines them.
#pragma once

#include <cstdint>

using SteamUserHandle = std::int32_t;
using SteamPipeHandle = std::int32_t;
using SteamTicketHandle = std::uint32_t;  // 0: no ticket

// Interface objects the library hands out; only ever used through the calls below.
struct SteamClientInterface;
struct SteamUserInterface;
struct SteamFriendsInterface;
struct SteamUtilsInterface;

// Interface versions the launcher asks for.
inline constexpr char kSteamClientVersion[] = "SteamClient017";
inline constexpr char kSteamUserVersion[] = "SteamUser019";
inline constexpr char kSteamFriendsVersion[] = "SteamFriends015";
inline constexpr char kSteamUtilsVersion[] = "SteamUtils008";

// Receives the library's warnings (severity, text).
using SteamWarningHook = void (*)(int severity, const char* text);

// An object the library calls back for one registered callback id, in the shape the library
// expects: three virtual slots (a callback with its parameter; a call result with its parameter,
// failure flag and call handle; the parameter's size), then a flags byte and the callback id, both
// written by the library when the object is registered.
class SteamCallbackBase {
 public:
  virtual void Run(void* parameter) = 0;
  virtual void Run(void* parameter, bool io_failure, std::uint64_t call) = 0;
  virtual int GetCallbackSizeBytes() = 0;

 protected:
  SteamCallbackBase() = default;
  ~SteamCallbackBase() = default;
  SteamCallbackBase(const SteamCallbackBase&) = delete;
  SteamCallbackBase& operator=(const SteamCallbackBase&) = delete;

  std::uint8_t callback_flags_ = 0;
  int callback_id_ = 0;
};

// Parameter of callback 163: a requested auth session ticket was answered.
struct SteamAuthSessionTicketResponse {
  static constexpr int kCallbackId = 163;
  SteamTicketHandle ticket;
  int result;
};

// The head of a context record for SteamInternal_ContextInit. The caller's context follows it
// directly; the library never looks into the context. Whenever `counter` differs from the
// library's own counter (which changes with every successful SteamAPI_Init), the library calls
// `fill` with the context and stores its counter here; it returns the context's address.
struct SteamContextInitHeader {
  void (*fill)(void* context);
  std::uintptr_t counter;
};

extern "C" {
bool SteamAPI_RestartAppIfNecessary(std::uint32_t app_id);
bool SteamAPI_IsSteamRunning();
bool SteamAPI_Init();
SteamUserHandle SteamAPI_GetHSteamUser();
SteamPipeHandle SteamAPI_GetHSteamPipe();  // 0: no connection to the client
void* SteamInternal_ContextInit(void* context_record);
void* SteamInternal_CreateInterface(const char* version);
void SteamAPI_RegisterCallback(SteamCallbackBase* callback, int callback_id);
void SteamAPI_UnregisterCallback(SteamCallbackBase* callback);

SteamUserInterface* SteamAPI_ISteamClient_GetISteamUser(SteamClientInterface* client, SteamUserHandle user,
                                                        SteamPipeHandle pipe, const char* version);
SteamFriendsInterface* SteamAPI_ISteamClient_GetISteamFriends(SteamClientInterface* client, SteamUserHandle user,
                                                              SteamPipeHandle pipe, const char* version);
SteamUtilsInterface* SteamAPI_ISteamClient_GetISteamUtils(SteamClientInterface* client, SteamPipeHandle pipe,
                                                          const char* version);
void SteamAPI_ISteamClient_SetWarningMessageHook(SteamClientInterface* client, SteamWarningHook hook);

// Fills at most `capacity` bytes of `ticket` and reports the ticket's length.
SteamTicketHandle SteamAPI_ISteamUser_GetAuthSessionTicket(SteamUserInterface* user, void* ticket, int capacity,
                                                          std::uint32_t* length);
bool SteamAPI_ISteamUser_BIsTwoFactorEnabled(SteamUserInterface* user);
const char* SteamAPI_ISteamUtils_GetSteamUILanguage(SteamUtilsInterface* utils);
}
