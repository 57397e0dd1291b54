#pragma once
// Persisted keys: one file per key name under the user's local application
// data, so a key made by one process can be opened by any later process of
// the same user. Files are written whole to a temporary name and renamed into
// place, so a reader never sees half a key and two creators cannot both win.
#include <windows.h>
#include <ncrypt.h>

#include <string>

#include "secure_bytes.h"

namespace zolmen::ncrypt_standin {

struct StoredKey {
  std::wstring name;  // as given at creation
  DWORD export_policy = 0;
  DWORD key_usage = 0;
  SecureBytes private_blob;  // BCRYPT_RSAFULLPRIVATE_BLOB
};

// Longest key name accepted, in UTF-16 units (the SDK's limit).
constexpr std::size_t kMaxKeyNameLength = 512;

// NTE_BAD_KEYSET when no key of that name exists.
[[nodiscard]] SECURITY_STATUS load_key(const std::wstring& name, StoredKey& key) noexcept;

// ERROR_SUCCESS when a key of that name exists, NTE_BAD_KEYSET when not.
[[nodiscard]] SECURITY_STATUS key_exists(const std::wstring& name) noexcept;

// Persists `key` under key.name. Without `overwrite` an existing key is kept
// and the result is NTE_EXISTS.
[[nodiscard]] SECURITY_STATUS store_key(const StoredKey& key, bool overwrite) noexcept;

// NTE_BAD_KEYSET when there is nothing to delete.
[[nodiscard]] SECURITY_STATUS delete_key(const std::wstring& name) noexcept;

}  // namespace zolmen::ncrypt_standin
