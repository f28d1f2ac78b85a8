/*
 * Deletes copy construction and assignment for classes that derive from it.
 */
#pragma once

namespace qz {

class Noncopyable {
 protected:
  Noncopyable() = default;
  ~Noncopyable() = default;

 public:
  Noncopyable(const Noncopyable&) = delete;
  Noncopyable& operator=(const Noncopyable&) = delete;
};

}  // namespace qz
