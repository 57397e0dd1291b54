/*
 * Keeps a process-wide map from handle numbers to entries tagged provider or key, behind one mutex
 * that each function here holds for its whole lookup or change, and turns any exception into 0,
 * false or null. A key entry holds a shared pointer, so a caller of find_key keeps the state alive
 * even after release_handle has erased the handle.
 */
#include "objects.h"

#include <limits>
#include <new>
#include <unordered_map>

namespace zolmen::ncrypt_standin {
namespace {

enum class Kind { provider, key };

struct Entry {
  Kind kind;
  std::shared_ptr<KeyState> key;
};

struct Registry {
  std::mutex lock;
  std::unordered_map<NCRYPT_HANDLE, Entry> entries;
  // Starts away from small integers so a zero or a count is never mistaken
  // for a handle; handles are never reused within a process.
  NCRYPT_HANDLE next = 0x5A0000;
};

Registry& registry() noexcept {
  // A function-local static is built on first use, and C++ makes that initialisation thread-safe.
  static Registry instance;
  return instance;
}

NCRYPT_HANDLE add(Entry entry) noexcept {
  try {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    // Refuses before next can wrap; since next then stops moving, every later add also returns 0.
    if (r.next >= std::numeric_limits<NCRYPT_HANDLE>::max() - 4) return 0;
    const NCRYPT_HANDLE handle = r.next;
    r.next += 4;
    r.entries.emplace(handle, std::move(entry));
    return handle;
  } catch (...) {
    return 0;
  }
}

}  // namespace

NCRYPT_HANDLE register_provider() noexcept { return add(Entry{Kind::provider, nullptr}); }

NCRYPT_HANDLE register_key(std::shared_ptr<KeyState> key) noexcept {
  // A null key is refused with the same 0 as a full registry.
  if (!key) return 0;
  return add(Entry{Kind::key, std::move(key)});
}

bool is_provider(NCRYPT_HANDLE handle) noexcept {
  try {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    const auto it = r.entries.find(handle);
    return it != r.entries.end() && it->second.kind == Kind::provider;
  } catch (...) {
    return false;
  }
}

std::shared_ptr<KeyState> find_key(NCRYPT_HANDLE handle) noexcept {
  try {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    const auto it = r.entries.find(handle);
    if (it == r.entries.end() || it->second.kind != Kind::key) return nullptr;
    return it->second.key;
  } catch (...) {
    return nullptr;
  }
}

bool release_handle(NCRYPT_HANDLE handle) noexcept {
  std::shared_ptr<KeyState> doomed;  // dropped after the registry lock is released
  try {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    const auto it = r.entries.find(handle);
    // Unknown covers zero, a handle already released and a handle never issued.
    if (it == r.entries.end()) return false;
    doomed = std::move(it->second.key);
    r.entries.erase(it);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace zolmen::ncrypt_standin
