#pragma once
// Provider and key objects behind the opaque NCRYPT_HANDLE values. Handles are
// numbers from a registry, never pointers, so a stale or forged handle is
// recognised and answered with NTE_INVALID_HANDLE instead of being followed.
#include <windows.h>
#include <ncrypt.h>

#include <memory>
#include <mutex>
#include <string>

#include "secure_bytes.h"

namespace zolmen::ncrypt_standin {

// RSA sizes the software provider accepts, in bits.
constexpr DWORD kMinKeyBits = 512;
constexpr DWORD kMaxKeyBits = 16384;
constexpr DWORD kKeyBitsIncrement = 64;
constexpr DWORD kDefaultKeyBits = 2048;

struct KeyState {
  std::mutex lock;    // one operation at a time per key, as callers may share handles
  std::wstring name;  // empty for a key that is never persisted
  bool finalized = false;
  bool overwrite = false;  // creation asked to replace an existing key
  DWORD bits = kDefaultKeyBits;
  DWORD export_policy = 0;
  DWORD key_usage = NCRYPT_ALLOW_ALL_USAGES;
  SecureBytes private_blob;  // BCRYPT_RSAFULLPRIVATE_BLOB once finalized
};

// Each returns 0 when the registry cannot take another entry.
[[nodiscard]] NCRYPT_HANDLE register_provider() noexcept;
[[nodiscard]] NCRYPT_HANDLE register_key(std::shared_ptr<KeyState> key) noexcept;

[[nodiscard]] bool is_provider(NCRYPT_HANDLE handle) noexcept;
// Null when `handle` is not a live key handle.
[[nodiscard]] std::shared_ptr<KeyState> find_key(NCRYPT_HANDLE handle) noexcept;

// False when `handle` is not live. A key's state lives on until the last
// operation that still holds it has finished.
[[nodiscard]] bool release_handle(NCRYPT_HANDLE handle) noexcept;

}  // namespace zolmen::ncrypt_standin
