// Installs a test's own object as the process's singleton of its class (T::getInstance) for the
// guard's lifetime and puts the previous one back at its end. T is a class with
// `static T* setInstanceForTest(T*)` that returns the instance it replaces (LauncherConfig,
// GameOption). The object must outlive the guard: declare the guard after it.
#pragma once

namespace qztest {

template <typename T>
class ScopedInstance {
 public:
  explicit ScopedInstance(T* instance) : _previous(T::setInstanceForTest(instance)) {}
  ~ScopedInstance() { T::setInstanceForTest(_previous); }
  ScopedInstance(const ScopedInstance&) = delete;
  ScopedInstance& operator=(const ScopedInstance&) = delete;

 private:
  T* _previous;
};

}  // namespace qztest
