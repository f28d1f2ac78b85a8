// A process-wide hook: one value (a function or a service object) that the program or a test
// replaces at run time, such as the log sink, the assertion handler or the process table. swap
// installs a new value and hands back the previous one, so that a test can put it back; get
// returns a copy, which the caller then uses outside the hook's lock (a hook may itself log or
// swap). Thread-safe: every access takes the hook's own lock.
//
// A hook is meant to be made once and never destroyed (see processHook), so that a log or a report
// that comes during static destruction still finds it.
#pragma once

#include <mutex>
#include <utility>

namespace platform {

template <typename T>
class ProcessHook {
 public:
  // Installs `next`; returns the value it replaces.
  T swap(T next) {
    std::lock_guard<std::mutex> lock(_mutex);
    T previous = std::move(_value);
    _value = std::move(next);
    return previous;
  }

  // A copy of the installed value (empty when none is).
  T get() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _value;
  }

  // A copy of the installed value; when none is installed, first installs make().
  template <typename Make>
  T getOrInstall(Make make) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_value) _value = make();
    return _value;
  }

 private:
  mutable std::mutex _mutex;
  T _value{};
};

// The process's hook of type T for the caller's tag type, made on first use and never destroyed.
// Each hook names its own tag (usually a struct declared at the call), so two hooks of the same
// value type stay apart.
template <typename T, typename Tag>
ProcessHook<T>& processHook() {
  static auto* hook = new ProcessHook<T>;
  return *hook;
}

}  // namespace platform
