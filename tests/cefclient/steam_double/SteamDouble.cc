// The store client library's test double: the flat calls the launcher makes, answered as the test
// set them through SteamDouble_SetAnswers. Single-threaded use, like the launcher's UI thread.
#include "tests/cefclient/steam_double/SteamDouble.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Pairs a callback object with the id it was registered under; the same callback may appear once
// per registration.
struct Registration {
  SteamCallbackBase* callback;
  int id;
};

// The answers are set only through SteamDouble_SetAnswers; the record collects call counts for
// SteamDouble_GetRecord.
SteamDoubleAnswers g_answers;
SteamDoubleRecord g_record;
std::vector<Registration> g_callbacks;
bool g_initialised = false;
// Starting at 1 means a context header whose counter is 0 is filled on its first call. It is
// bumped by SetAnswers and by every successful Init.
std::uintptr_t g_counter = 1;  // changes whenever the context must be filled anew

// Distinct objects stand for the interfaces.
char g_client, g_user, g_friends, g_utils;

// The pipe handle is 1 only after a successful Init and 0 otherwise, so every interface getter
// fails before Init.
SteamPipeHandle Pipe() { return g_initialised ? 1 : 0; }

}  // namespace

extern "C" {

// This clears the record but keeps the registered count, because the callback list itself is not
// cleared. It also drops the initialised state and bumps the counter so cached contexts are filled
// again.
void SteamDouble_SetAnswers(const SteamDoubleAnswers* answers) {
  g_answers = *answers;
  const int registered = g_record.registered;
  g_record = SteamDoubleRecord{};
  g_record.registered = registered;
  g_initialised = false;
  ++g_counter;
}

void SteamDouble_GetRecord(SteamDoubleRecord* record) { *record = g_record; }

int SteamDouble_Dispatch(int callback_id, void* parameter) {
  int ran = 0;
  // Iterates over a copy so that a callback that registers or unregisters during Run cannot
  // invalidate the loop. Returns how many callbacks ran.
  const std::vector<Registration> callbacks = g_callbacks;
  for (const Registration& r : callbacks) {
    if (r.id != callback_id) continue;
    r.callback->Run(parameter);
    ++ran;
  }
  return ran;
}

bool SteamAPI_RestartAppIfNecessary(std::uint32_t app_id) {
  ++g_record.restart_calls;
  g_record.restart_app_id = app_id;
  // Always answers false, so the caller never restarts.
  return false;
}

bool SteamAPI_IsSteamRunning() { return g_answers.running; }

bool SteamAPI_Init() {
  ++g_record.init_calls;
  // Counts every attempt; success needs both running and init_succeeds.
  if (!g_answers.running || !g_answers.init_succeeds) return false;
  g_initialised = true;
  ++g_counter;
  return true;
}

SteamUserHandle SteamAPI_GetHSteamUser() { return g_initialised ? 7 : 0; }
SteamPipeHandle SteamAPI_GetHSteamPipe() { return Pipe(); }

// The caller's record starts with a header and holds the context right after it. fill runs only
// when the header's counter differs from g_counter, then the counter is stored.
void* SteamInternal_ContextInit(void* context_record) {
  auto* header = static_cast<SteamContextInitHeader*>(context_record);
  void* context = static_cast<char*>(context_record) + sizeof(SteamContextInitHeader);
  if (header->counter != g_counter) {
    header->counter = g_counter;
    header->fill(context);
  }
  return context;
}

void* SteamInternal_CreateInterface(const char* version) {
  // The client interface needs a live pipe and the exact version string.
  return Pipe() != 0 && std::strcmp(version, kSteamClientVersion) == 0 ? &g_client : nullptr;
}

void SteamAPI_RegisterCallback(SteamCallbackBase* callback, int callback_id) {
  g_callbacks.push_back({callback, callback_id});
  g_record.registered = static_cast<int>(g_callbacks.size());
}

void SteamAPI_UnregisterCallback(SteamCallbackBase* callback) {
  g_callbacks.erase(std::remove_if(g_callbacks.begin(), g_callbacks.end(),
                                   [callback](const Registration& r) { return r.callback == callback; }),
                    g_callbacks.end());
  g_record.registered = static_cast<int>(g_callbacks.size());
}

SteamUserInterface* SteamAPI_ISteamClient_GetISteamUser(SteamClientInterface* client, SteamUserHandle user,
                                                        SteamPipeHandle pipe, const char* version) {
  // The user handle is never checked. The user interface also needs has_user, friends has no such
  // flag, and utils needs has_utils.
  const bool ok = g_answers.has_user && client && pipe == Pipe() && std::strcmp(version, kSteamUserVersion) == 0;
  return ok ? reinterpret_cast<SteamUserInterface*>(&g_user) : nullptr;
}

SteamFriendsInterface* SteamAPI_ISteamClient_GetISteamFriends(SteamClientInterface* client, SteamUserHandle user,
                                                              SteamPipeHandle pipe, const char* version) {
  const bool ok = client && pipe == Pipe() && std::strcmp(version, kSteamFriendsVersion) == 0;
  return ok ? reinterpret_cast<SteamFriendsInterface*>(&g_friends) : nullptr;
}

SteamUtilsInterface* SteamAPI_ISteamClient_GetISteamUtils(SteamClientInterface* client, SteamPipeHandle pipe,
                                                          const char* version) {
  const bool ok = g_answers.has_utils && client && pipe == Pipe() && std::strcmp(version, kSteamUtilsVersion) == 0;
  return ok ? reinterpret_cast<SteamUtilsInterface*>(&g_utils) : nullptr;
}

void SteamAPI_ISteamClient_SetWarningMessageHook(SteamClientInterface* client, SteamWarningHook hook) {
  if (client && hook) ++g_record.warning_hooks;
}

SteamTicketHandle SteamAPI_ISteamUser_GetAuthSessionTicket(SteamUserInterface* user, void* ticket, int capacity,
                                                          std::uint32_t* length) {
  ++g_record.ticket_requests;
  g_record.ticket_capacity = capacity;
  // Copies the smallest of the answer buffer, ticket_length and a non-negative capacity, yet
  // reports the full ticket_length. With capacity 16 and ticket_length 40, 16 bytes are copied and
  // 40 is reported, assuming the answer buffer holds at least 16.
  const std::size_t copy = std::min<std::size_t>({sizeof g_answers.ticket, g_answers.ticket_length,
                                                  static_cast<std::size_t>(capacity > 0 ? capacity : 0)});
  std::memcpy(ticket, g_answers.ticket, copy);
  *length = g_answers.ticket_length;
  return g_answers.ticket_handle;
}

bool SteamAPI_ISteamUser_BIsTwoFactorEnabled(SteamUserInterface* user) { return g_answers.two_factor; }

const char* SteamAPI_ISteamUtils_GetSteamUILanguage(SteamUtilsInterface* utils) { return g_answers.ui_language; }

}  // extern "C"
