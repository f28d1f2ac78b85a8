// libcurl's entry points, as the programs call them, with the library itself loaded only at the
// first call ("libcurl.so.4", dlopen with RTLD_LOCAL). Linked in place of libcurl, so that a start
// of the launcher does not load libcurl and its twenty-odd dependencies (TLS, Kerberos, LDAP, SSH,
// ...) before its window: in a process that also loads the browser engine, every library in the
// global scope makes each of the engine's many symbol look-ups longer, which cost about 8 ms of
// every start. The patch run, the downloads and telemetry load it when they first need it.
//
// The variadic setters take their one argument by the type the option's number says, as libcurl
// reads it (long, object pointer, function pointer or curl_off_t); the getters take a pointer.
// When the library cannot be loaded, the reason goes to standard error once and every call fails
// as libcurl fails without memory or support: null handles, CURLE_FAILED_INIT and the like.
//
// Thread-safe: the library is loaded once (std::call_once); the entry points are libcurl's own.
// Only the functions the programs use are here; a new one is added with its pointer and wrapper.
// The definitions below are the functions themselves: without the type-checking macros.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

constexpr char kLibraryName[] = "libcurl.so.4";
constexpr char kNotLoaded[] = "libcurl could not be loaded";

struct Curl {
  bool loaded = false;
  CURLcode (*global_init)(long);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_perform)(CURL*);
  void (*easy_cleanup)(CURL*);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  CURLHcode (*easy_header)(CURL*, const char*, size_t, unsigned int, int, curl_header**);
  const char* (*easy_strerror)(CURLcode);
  CURLM* (*multi_init)();
  CURLMcode (*multi_add_handle)(CURLM*, CURL*);
  CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
  CURLMcode (*multi_perform)(CURLM*, int*);
  CURLMcode (*multi_poll)(CURLM*, curl_waitfd[], unsigned int, int, int*);
  CURLMcode (*multi_timeout)(CURLM*, long*);
  CURLMsg* (*multi_info_read)(CURLM*, int*);
  CURLMcode (*multi_setopt)(CURLM*, CURLMoption, ...);
  CURLMcode (*multi_cleanup)(CURLM*);
  CURLSH* (*share_init)();
  CURLSHcode (*share_setopt)(CURLSH*, CURLSHoption, ...);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
  curl_version_info_data* (*version_info)(CURLversion);
};

template <typename Function>
bool bind(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  if (function) return true;
  std::fprintf(stderr, "%s: %s has no %s\n", kNotLoaded, kLibraryName, name);
  return false;
}

Curl load() {
  Curl c{};
  void* library = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = dlerror();
    std::fprintf(stderr, "%s: %s\n", kNotLoaded, why ? why : kLibraryName);
    return c;
  }
  c.loaded = bind(library, "curl_global_init", c.global_init) && bind(library, "curl_easy_init", c.easy_init) &&
             bind(library, "curl_easy_setopt", c.easy_setopt) && bind(library, "curl_easy_perform", c.easy_perform) &&
             bind(library, "curl_easy_cleanup", c.easy_cleanup) &&
             bind(library, "curl_easy_getinfo", c.easy_getinfo) &&
             bind(library, "curl_easy_header", c.easy_header) &&
             bind(library, "curl_easy_strerror", c.easy_strerror) && bind(library, "curl_multi_init", c.multi_init) &&
             bind(library, "curl_multi_add_handle", c.multi_add_handle) &&
             bind(library, "curl_multi_remove_handle", c.multi_remove_handle) &&
             bind(library, "curl_multi_perform", c.multi_perform) && bind(library, "curl_multi_poll", c.multi_poll) &&
             bind(library, "curl_multi_timeout", c.multi_timeout) &&
             bind(library, "curl_multi_info_read", c.multi_info_read) &&
             bind(library, "curl_multi_setopt", c.multi_setopt) &&
             bind(library, "curl_multi_cleanup", c.multi_cleanup) && bind(library, "curl_share_init", c.share_init) &&
             bind(library, "curl_share_setopt", c.share_setopt) &&
             bind(library, "curl_slist_append", c.slist_append) &&
             bind(library, "curl_slist_free_all", c.slist_free_all) &&
             bind(library, "curl_version_info", c.version_info);
  return c;  // the library stays loaded for the life of the process
}

const Curl& curl() {
  static std::once_flag once;
  static Curl loaded;
  std::call_once(once, [] { loaded = load(); });
  return loaded;
}

// The option number's type range, as libcurl's own headers define them.
enum class ArgumentKind { Long, Pointer, Function, OffT };

ArgumentKind kindOf(long option) {
  if (option >= CURLOPTTYPE_BLOB) return ArgumentKind::Pointer;
  if (option >= CURLOPTTYPE_OFF_T) return ArgumentKind::OffT;
  if (option >= CURLOPTTYPE_FUNCTIONPOINT) return ArgumentKind::Function;
  if (option >= CURLOPTTYPE_OBJECTPOINT) return ArgumentKind::Pointer;
  return ArgumentKind::Long;
}

// Calls `set` with the one variadic argument read as the option's type.
template <typename Set>
auto forwardByKind(ArgumentKind kind, va_list arguments, Set set) {
  switch (kind) {
    case ArgumentKind::Long: return set(va_arg(arguments, long));
    case ArgumentKind::Pointer: return set(va_arg(arguments, void*));
    case ArgumentKind::Function: return set(va_arg(arguments, void (*)()));
    case ArgumentKind::OffT: break;
  }
  return set(va_arg(arguments, curl_off_t));
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  return curl().loaded ? curl().global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() { return curl().loaded ? curl().easy_init() : nullptr; }

CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  if (!curl().loaded) return CURLE_FAILED_INIT;
  va_list arguments;
  va_start(arguments, option);
  const CURLcode result = forwardByKind(kindOf(option), arguments,
                                        [&](auto value) { return curl().easy_setopt(handle, option, value); });
  va_end(arguments);
  return result;
}

CURLcode curl_easy_perform(CURL* handle) { return curl().loaded ? curl().easy_perform(handle) : CURLE_FAILED_INIT; }

void curl_easy_cleanup(CURL* handle) {
  if (curl().loaded) curl().easy_cleanup(handle);
}

CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  if (!curl().loaded) return CURLE_FAILED_INIT;
  va_list arguments;
  va_start(arguments, info);
  void* out = va_arg(arguments, void*);
  va_end(arguments);
  return curl().easy_getinfo(handle, info, out);
}

CURLHcode curl_easy_header(CURL* handle, const char* name, size_t index, unsigned int origin, int request,
                           curl_header** header) {
  return curl().loaded ? curl().easy_header(handle, name, index, origin, request, header) : CURLHE_NOT_BUILT_IN;
}

const char* curl_easy_strerror(CURLcode code) { return curl().loaded ? curl().easy_strerror(code) : kNotLoaded; }

CURLM* curl_multi_init() { return curl().loaded ? curl().multi_init() : nullptr; }

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) {
  return curl().loaded ? curl().multi_add_handle(multi, handle) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
  return curl().loaded ? curl().multi_remove_handle(multi, handle) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
  return curl().loaded ? curl().multi_perform(multi, running) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned int count, int timeout_ms, int* ready) {
  return curl().loaded ? curl().multi_poll(multi, extra, count, timeout_ms, ready) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_timeout(CURLM* multi, long* timeout_ms) {
  return curl().loaded ? curl().multi_timeout(multi, timeout_ms) : CURLM_INTERNAL_ERROR;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
  return curl().loaded ? curl().multi_info_read(multi, left) : nullptr;
}

CURLMcode curl_multi_setopt(CURLM* multi, CURLMoption option, ...) {
  if (!curl().loaded) return CURLM_INTERNAL_ERROR;
  va_list arguments;
  va_start(arguments, option);
  const CURLMcode result = forwardByKind(kindOf(option), arguments,
                                         [&](auto value) { return curl().multi_setopt(multi, option, value); });
  va_end(arguments);
  return result;
}

CURLMcode curl_multi_cleanup(CURLM* multi) { return curl().loaded ? curl().multi_cleanup(multi) : CURLM_INTERNAL_ERROR; }

CURLSH* curl_share_init() { return curl().loaded ? curl().share_init() : nullptr; }

CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
  if (!curl().loaded) return CURLSHE_NOT_BUILT_IN;
  va_list arguments;
  va_start(arguments, option);
  // The share options carry no type range: libcurl reads an int for the data to share, a function
  // for the lock callbacks and a pointer for their user data.
  CURLSHcode result = CURLSHE_BAD_OPTION;
  switch (option) {
    case CURLSHOPT_SHARE:
    case CURLSHOPT_UNSHARE: result = curl().share_setopt(share, option, va_arg(arguments, int)); break;
    case CURLSHOPT_LOCKFUNC:
    case CURLSHOPT_UNLOCKFUNC: result = curl().share_setopt(share, option, va_arg(arguments, void (*)())); break;
    case CURLSHOPT_USERDATA: result = curl().share_setopt(share, option, va_arg(arguments, void*)); break;
    default: break;
  }
  va_end(arguments);
  return result;
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  return curl().loaded ? curl().slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (curl().loaded) curl().slist_free_all(list);
}

curl_version_info_data* curl_version_info(CURLversion age) { return curl().loaded ? curl().version_info(age) : nullptr; }

}  // extern "C"
