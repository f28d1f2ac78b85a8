// Control of the store client library's test double, a shared library the tests build under the
// real library's file name ("libsteam_api.so") with its exported names: what it answers and what
// it was asked. These three names are exported by the double only; tests look them up at run time.
#pragma once

#include <cstdint>

#include "QZLauncherCEF/cefclient/browser/steam_api_flat.h"

struct SteamDoubleAnswers {
  bool running = true;        // SteamAPI_IsSteamRunning
  bool init_succeeds = true;  // SteamAPI_Init (the connection to the client exists after it)
  bool has_user = true;       // the client hands out the user interface
  bool has_utils = true;      // ... and the utilities interface
  SteamTicketHandle ticket_handle = 0x2a;
  std::uint32_t ticket_length = 4;  // the length the double reports (may exceed what it wrote)
  std::uint8_t ticket[16] = {0x01, 0xab, 0x7f, 0xe0};
  char ui_language[32] = "english";
  bool two_factor = false;
};

struct SteamDoubleRecord {
  int restart_calls = 0;
  std::uint32_t restart_app_id = 0xffffffff;
  int init_calls = 0;
  int warning_hooks = 0;   // SetWarningMessageHook calls with a hook
  int ticket_requests = 0;
  int ticket_capacity = 0;  // the capacity of the last ticket request
  int registered = 0;      // callbacks registered now
};

extern "C" {
// Replaces the answers and clears the record; the client is not started until SteamAPI_Init runs
// again (registered callbacks stay).
void SteamDouble_SetAnswers(const SteamDoubleAnswers* answers);
void SteamDouble_GetRecord(SteamDoubleRecord* record);
// Runs the callbacks registered for `callback_id` with `parameter`; returns how many ran.
int SteamDouble_Dispatch(int callback_id, void* parameter);
}
