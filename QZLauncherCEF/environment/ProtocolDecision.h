// Whether the patch URL's scheme must change from https to http: on Windows 7 (build 7601) and
// Windows 8 (9200), and whenever the build cannot be read, the old TLS stacks cannot reach the
// patch server; builds above 9599 need no change. Systems without Windows build numbers (Linux)
// never need a change: there plain HTTP comes only from "--FORCE_HTTP".
//
// Each of the three build tests keeps the first known build it saw for the rest of the object's
// life. The process-wide object behind needsProtocolChange() asks the system; tests build their own
// with injected build numbers. Thread-safe (one mutex).
#pragma once

#include <functional>
#include <mutex>
#include <optional>

class ProtocolDecision {
 public:
  // queryBuild returns the system's build number, 0 when it cannot tell. usesWindowsBuilds is
  // false on systems that have no Windows build numbers.
  ProtocolDecision(std::function<int()> queryBuild, bool usesWindowsBuilds);

  // Makes the build number known: true at once when known, else asks queryBuild and logs.
  bool getOsBuildNumber();
  // Stores build as the known build number (0 = unknown) and logs it.
  void setSystemInformationBuild(int build);
  int getKnownBuild() const;

  // The decision; logs "[TREL] The protocol needs to be changed." or "... No need to change
  // protocols.".
  bool needsProtocolChange();

 private:
  bool latchedEquals(std::optional<int>& latch, int build);
  bool latchedGreater(std::optional<int>& latch, int build);

  std::function<int()> _queryBuild;
  const bool _usesWindowsBuilds;
  mutable std::recursive_mutex _mutex;
  int _knownBuild = 0;
  std::optional<int> _build7601;
  std::optional<int> _build9200;
  std::optional<int> _buildAbove9599;
};
