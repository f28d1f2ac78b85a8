/*
 * Loads the store client library from a given path or from beside the executable, looks up each
 * flat entry point into a table of function pointers, and forwards the launcher's calls through
 * that table. If the library is not loaded or lacks any entry point, the table stays null and
 * every forwarding method checks for it first. The interfaces come from a context record that the
 * library refills through FillContext after each start-up, so each accessor goes through
 * CurrentContext instead of caching pointers. Get reaches a process-wide instance, and a test
 * instance set with SetInstanceForTest takes its place.
 */
#include "QZLauncherCEF/cefclient/browser/steam_api.h"

#include <algorithm>
#include <atomic>
#include <cstddef>

#include "Platform/DynamicLibrary.h"

namespace client {

namespace {

// Read on every Get call, so installing or clearing it switches the instance later callers see;
// the atomic exchange lets a test put back whatever it replaced.
std::atomic<SteamApi*> g_test_instance{nullptr};

template <class Fn>
bool Resolve(const platform::DynamicLibrary& library, const char* name, Fn& out, std::string& missing) {
  out = reinterpret_cast<Fn>(library.symbol(name));
  if (!out && missing.empty()) missing = name;
  return out != nullptr;
}

}  // namespace

// One function pointer per flat call, typed from the declarations, so a mismatched signature fails
// to compile instead of failing at run time.
struct SteamApi::Entries {
  decltype(&SteamAPI_RestartAppIfNecessary) restart_app_if_necessary = nullptr;
  decltype(&SteamAPI_IsSteamRunning) is_steam_running = nullptr;
  decltype(&SteamAPI_Init) init = nullptr;
  decltype(&SteamAPI_GetHSteamUser) get_user = nullptr;
  decltype(&SteamAPI_GetHSteamPipe) get_pipe = nullptr;
  decltype(&SteamInternal_ContextInit) context_init = nullptr;
  decltype(&SteamInternal_CreateInterface) create_interface = nullptr;
  decltype(&SteamAPI_RegisterCallback) register_callback = nullptr;
  decltype(&SteamAPI_UnregisterCallback) unregister_callback = nullptr;
  decltype(&SteamAPI_ISteamClient_GetISteamUser) get_user_interface = nullptr;
  decltype(&SteamAPI_ISteamClient_GetISteamFriends) get_friends_interface = nullptr;
  decltype(&SteamAPI_ISteamClient_GetISteamUtils) get_utils_interface = nullptr;
  decltype(&SteamAPI_ISteamClient_SetWarningMessageHook) set_warning_hook = nullptr;
  decltype(&SteamAPI_ISteamUser_GetAuthSessionTicket) get_ticket = nullptr;
  decltype(&SteamAPI_ISteamUser_BIsTwoFactorEnabled) is_two_factor_enabled = nullptr;
  decltype(&SteamAPI_ISteamUtils_GetSteamUILanguage) get_ui_language = nullptr;

  // Every entry point; `missing` names the first one the library lacks.
  bool ResolveAll(const platform::DynamicLibrary& library, std::string& missing) {
    bool ok = Resolve(library, "SteamAPI_RestartAppIfNecessary", restart_app_if_necessary, missing);
    // `&=` on bools does not short-circuit, so every name is looked up even after a failure, and
    // `missing` still ends up with the first absent one in this order.
    ok &= Resolve(library, "SteamAPI_IsSteamRunning", is_steam_running, missing);
    ok &= Resolve(library, "SteamAPI_Init", init, missing);
    ok &= Resolve(library, "SteamAPI_GetHSteamUser", get_user, missing);
    ok &= Resolve(library, "SteamAPI_GetHSteamPipe", get_pipe, missing);
    ok &= Resolve(library, "SteamInternal_ContextInit", context_init, missing);
    ok &= Resolve(library, "SteamInternal_CreateInterface", create_interface, missing);
    ok &= Resolve(library, "SteamAPI_RegisterCallback", register_callback, missing);
    ok &= Resolve(library, "SteamAPI_UnregisterCallback", unregister_callback, missing);
    ok &= Resolve(library, "SteamAPI_ISteamClient_GetISteamUser", get_user_interface, missing);
    ok &= Resolve(library, "SteamAPI_ISteamClient_GetISteamFriends", get_friends_interface, missing);
    ok &= Resolve(library, "SteamAPI_ISteamClient_GetISteamUtils", get_utils_interface, missing);
    ok &= Resolve(library, "SteamAPI_ISteamClient_SetWarningMessageHook", set_warning_hook, missing);
    ok &= Resolve(library, "SteamAPI_ISteamUser_GetAuthSessionTicket", get_ticket, missing);
    ok &= Resolve(library, "SteamAPI_ISteamUser_BIsTwoFactorEnabled", is_two_factor_enabled, missing);
    ok &= Resolve(library, "SteamAPI_ISteamUtils_GetSteamUILanguage", get_ui_language, missing);
    return ok;
  }
};

SteamApi& SteamApi::Get() {
  // The test instance is checked on each call before the default is ever built, so a test that
  // installs one first never loads the real library.
  if (SteamApi* api = g_test_instance.load()) return *api;
  // Never destroyed: windows unregister their callbacks with it until the very end.
  static SteamApi* const instance = new SteamApi();
  return *instance;
}

SteamApi* SteamApi::SetInstanceForTest(SteamApi* api) { return g_test_instance.exchange(api); }

SteamApi::SteamApi(const std::filesystem::path& path) {
  // SteamInternal_ContextInit hands back the context's address from the record's, so any padding
  // between header and context would make FillContext and CurrentContext work on the wrong bytes.
  static_assert(offsetof(ContextRecord, context) == sizeof(SteamContextInitHeader),
                "the context must follow the record's head directly");
  record_.header.fill = &SteamApi::FillContext;
  // The library refills the record whenever its own counter differs from the one stored here, and
  // stores its counter after filling.
  record_.header.counter = 0;
  // FillContext is static and receives only the context's address; this back pointer is how it
  // finds the instance and its entries.
  record_.context.owner = this;

  library_ = path.empty() ? platform::DynamicLibrary::openBesideExecutable(kLibraryName, &load_error_)
                          : platform::DynamicLibrary::openPath(path, &load_error_);
  // On a load failure load_error_ already holds the loader's message and entries_ stays null, so
  // the object answers as if Steam were not running.
  if (!library_) return;
  auto entries = std::make_unique<Entries>();
  std::string missing;
  if (!entries->ResolveAll(*library_, missing)) {
    // For example, a library without SteamAPI_Init gives "libsteam_api.so lacks SteamAPI_Init";
    // the library is unloaded so no partial table is kept.
    load_error_ = std::string(kLibraryName) + " lacks " + missing;
    library_.reset();
    return;
  }
  // Assigned only after every lookup succeeded, so a non-null entries_ means all sixteen pointers
  // are set.
  entries_ = std::move(entries);
}

SteamApi::~SteamApi() = default;

bool SteamApi::RestartAppIfNecessary(std::uint32_t app_id) {
  return entries_ && entries_->restart_app_if_necessary(app_id);
}

bool SteamApi::IsSteamRunning() { return entries_ && entries_->is_steam_running(); }

bool SteamApi::Init() { return entries_ && entries_->init(); }

const SteamApi::Context* SteamApi::CurrentContext() {
  if (!entries_) return nullptr;
  // The library decides whether to call FillContext before returning; the result points into
  // record_, so it lives as long as this object.
  return static_cast<const Context*>(entries_->context_init(&record_));
}

void SteamApi::FillContext(void* context) {
  auto* ctx = static_cast<Context*>(context);
  SteamApi* self = ctx->owner;
  *ctx = Context{};
  ctx->owner = self;
  // entries_ is non-null here because CurrentContext, the only place record_ is handed to the
  // library, returns early without it.
  const Entries& e = *self->entries_;
  const SteamUserHandle user = e.get_user();
  const SteamPipeHandle pipe = e.get_pipe();
  // A zero pipe means no connection to the client, so the context stays empty and every accessor
  // yields null.
  if (pipe == 0) return;
  ctx->client = static_cast<SteamClientInterface*>(e.create_interface(kSteamClientVersion));
  if (!ctx->client) return;
  ctx->user = e.get_user_interface(ctx->client, user, pipe, kSteamUserVersion);
  if (!ctx->user) return;
  ctx->friends = e.get_friends_interface(ctx->client, user, pipe, kSteamFriendsVersion);
  if (!ctx->friends) return;
  ctx->utils = e.get_utils_interface(ctx->client, pipe, kSteamUtilsVersion);
}

SteamClientInterface* SteamApi::Client() {
  const Context* ctx = CurrentContext();
  return ctx ? ctx->client : nullptr;
}

SteamUserInterface* SteamApi::User() {
  const Context* ctx = CurrentContext();
  return ctx ? ctx->user : nullptr;
}

SteamFriendsInterface* SteamApi::Friends() {
  const Context* ctx = CurrentContext();
  return ctx ? ctx->friends : nullptr;
}

SteamUtilsInterface* SteamApi::Utils() {
  const Context* ctx = CurrentContext();
  return ctx ? ctx->utils : nullptr;
}

void SteamApi::SetWarningMessageHook(SteamWarningHook hook) {
  // Client() is null whenever entries_ is null, so entries_ is set whenever the hook call is
  // reached; the same holds for User() and Utils() below.
  if (SteamClientInterface* client = Client()) entries_->set_warning_hook(client, hook);
}

SteamTicketHandle SteamApi::GetAuthSessionTicket(std::uint8_t* buffer, std::uint32_t capacity,
                                                 std::uint32_t* length) {
  *length = 0;
  SteamUserInterface* user = User();
  if (!user) return 0;
  // The flat call takes an int capacity; a capacity of 0x80000000 becomes 0x7fffffff instead of
  // turning negative.
  const int limit = static_cast<int>(std::min<std::uint32_t>(capacity, 0x7fffffff));
  const SteamTicketHandle handle = entries_->get_ticket(user, buffer, limit, length);
  // The library's word on the length never lets a reader past the buffer.
  *length = std::min(*length, capacity);
  return handle;
}

bool SteamApi::IsTwoFactorEnabled() {
  SteamUserInterface* user = User();
  return user && entries_->is_two_factor_enabled(user);
}

std::string SteamApi::GetSteamUILanguage() {
  SteamUtilsInterface* utils = Utils();
  if (!utils) return {};
  const char* language = entries_->get_ui_language(utils);
  // A null text from the library becomes an empty string, the same answer as having no utilities
  // interface.
  return language ? std::string(language) : std::string();
}

void SteamApi::RegisterCallback(SteamCallbackBase* callback, int callback_id) {
  // Without the library, registering is a no-op, so SteamCallback objects still build and destroy
  // normally.
  if (entries_) entries_->register_callback(callback, callback_id);
}

void SteamApi::UnregisterCallback(SteamCallbackBase* callback) {
  if (entries_) entries_->unregister_callback(callback);
}

}  // namespace client
