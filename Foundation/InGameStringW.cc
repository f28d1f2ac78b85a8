/*
 * Interns wide texts into one never-freed Container: a vector of entries, a map from hash to the
 * first entry with that hash, and a linear allocator holding the copied characters. set() finds
 * the hash, walks that hash's chain linked by next while comparing the full text, and appends an
 * entry when none matches. Entry 0 is the empty text, so 0 can also end a chain.
 */
#include "Foundation/InGameStringW.h"

#include <atomic>
#include <cstring>
#include <cwchar>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Foundation/Can/QZScopeLocker.h"
#include "Foundation/Can/QZThreadLock.h"
#include "Foundation/Memory/QZLinearAllocatorBase.h"
#include "Foundation/QZAssert.h"
#include "Foundation/QZHash.h"

namespace qz {
namespace {

constexpr std::size_t kFirstBlockBytes = 0x1400000;  // 20 MiB for the texts of a whole run
constexpr std::size_t kReservedEntries = 135000;

struct Entry {
  const wchar_t* text;
  std::uint32_t hash;
  std::uint32_t next;  // the next entry with the same hash; 0 = none
};

struct Container {
  QZThreadLock lock;
  std::vector<Entry> entries;
  std::unordered_map<std::uint32_t, std::uint32_t> firstByHash;
  std::size_t collisions = 0;
  QZLinearAllocatorBase allocator;

  Container() {
    entries.reserve(kReservedEntries);
    entries.push_back({L"", 0, 0});
    allocator.createLinearAllocator(std::make_unique_for_overwrite<std::byte[]>(kFirstBlockBytes), kFirstBlockBytes);
  }

  std::uint32_t append(const wchar_t* data, std::size_t length, std::uint32_t hash) {
    // Includes the terminator: a 3-character text takes 4 wchar_t.
    const std::size_t bytes = (length + 1) * sizeof(wchar_t);
    auto* copy = static_cast<wchar_t*>(allocator.allocate(static_cast<unsigned>(bytes), alignof(wchar_t)));
    std::memcpy(copy, data, bytes);
    entries.push_back({copy, hash, 0});
    return static_cast<std::uint32_t>(entries.size() - 1);
  }
};

// Made once and never destroyed: interned texts are used until the very end of the process.
std::atomic<Container*> g_container{nullptr};

Container& container() {
  // Made once even when first calls race; g_container lets c_str() read it without creating it.
  static Container* made = [] {
    auto* c = new Container;
    g_container.store(c, std::memory_order_release);
    return c;
  }();
  return *made;
}

}  // namespace

void InGameStringW::set(const wchar_t* data) {
  if (data == nullptr) {
    reportAssertion(nullptr, "nullptr != data", nullptr, __FILE__, __PRETTY_FUNCTION__, __LINE__, true);
    _index = 0;
    return;
  }
  Container& c = container();
  QZScopeLocker guard(c.lock);
  // Tested after container() ran, so even an empty text creates the container.
  if (*data == L'\0') {
    _index = 0;
    return;
  }
  const std::size_t length = std::wcslen(data);
  const std::uint32_t hash = computeHashW(data);
  const auto found = c.firstByHash.find(hash);
  if (found == c.firstByHash.end()) {
    _index = c.append(data, length, hash);
    c.firstByHash.emplace(hash, _index);
    return;
  }
  std::uint32_t at = found->second;
  // A hash hit on the same text returns before any collision is counted.
  if (std::wcscmp(c.entries[at].text, data) == 0) {
    _index = at;
    return;
  }
  // Counted once per set() that meets another text under its hash, even if the text is then found
  // further down the chain.
  ++c.collisions;
  for (;;) {
    if (std::wcscmp(c.entries[at].text, data) == 0) {
      _index = at;
      return;
    }
    if (c.entries[at].next == 0) break;
    at = c.entries[at].next;
  }
  _index = c.append(data, length, hash);
  // Linked at the tail, so each chain keeps insertion order.
  c.entries[at].next = _index;
}

const wchar_t* InGameStringW::c_str() const {
  // Acquire pairs with the release store in container(), so a non-null pointer shows a fully built
  // container.
  Container* c = g_container.load(std::memory_order_acquire);
  if (c == nullptr) {
    // Nothing was interned yet: only the empty text (index 0) can exist.
    if (_index != 0) reportAssertion(nullptr, "_mutex", nullptr, __FILE__, __PRETTY_FUNCTION__, __LINE__, true);
    return L"";
  }
  QZScopeLocker guard(c->lock);
  if (_index >= c->entries.size()) {
    reportAssertion(nullptr, "_index < _stringContainer->size()", nullptr, __FILE__, __PRETTY_FUNCTION__, __LINE__,
                    true);
    return L"";
  }
  return c->entries[_index].text;
}

std::size_t InGameStringW::collisionCount() {
  Container* c = g_container.load(std::memory_order_acquire);
  if (c == nullptr) return 0;
  QZScopeLocker guard(c->lock);
  return c->collisions;
}

}  // namespace qz
