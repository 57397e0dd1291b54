// Key life cycle: create, set properties, finalize (generate and persist),
// open by name, read properties, delete.
#include <windows.h>
#include <wincrypt.h>
#include <ncrypt.h>

#include <memory>
#include <mutex>
#include <string>

#include "cng.h"
#include "key_store.h"
#include "objects.h"
#include "rsa_blob.h"
#include "status.h"

using namespace zolmen::ncrypt_standin;

namespace {

// The four export and archiving bits a caller may combine in the export policy property;
// set_key_property refuses a value carrying any other bit.
constexpr DWORD kKnownExportPolicies = NCRYPT_ALLOW_EXPORT_FLAG | NCRYPT_ALLOW_PLAINTEXT_EXPORT_FLAG |
                                       NCRYPT_ALLOW_ARCHIVING_FLAG | NCRYPT_ALLOW_PLAINTEXT_ARCHIVING_FLAG;

// The legacy key spec is only checked, never stored: zero, AT_KEYEXCHANGE and AT_SIGNATURE all
// pass, and the key behaves the same for each.
[[nodiscard]] bool valid_legacy_key_spec(DWORD legacy_key_kind) noexcept {
  return legacy_key_kind == 0 || legacy_key_kind == AT_KEYEXCHANGE || legacy_key_kind == AT_SIGNATURE;
}

[[nodiscard]] bool valid_key_bits(DWORD bits) noexcept {
  // The bit count must lie in the inclusive range and be a whole multiple of the increment, the
  // same bounds reported through NCRYPT_LENGTHS_PROPERTY.
  return bits >= kMinKeyBits && bits <= kMaxKeyBits && bits % kKeyBitsIncrement == 0;
}

[[nodiscard]] SECURITY_STATUS valid_key_name(LPCWSTR name) noexcept {
  if (name == nullptr) return NTE_INVALID_PARAMETER;
  // wcsnlen stops one unit past the limit, so an overlong name is measured no further than that
  // before it is refused; an empty name also fails.
  const std::size_t length = wcsnlen(name, kMaxKeyNameLength + 1);
  if (length == 0 || length > kMaxKeyNameLength) return NTE_INVALID_PARAMETER;
  return ERROR_SUCCESS;
}

[[nodiscard]] SECURITY_STATUS read_dword(PBYTE input, DWORD size, DWORD& value) noexcept {
  // Every settable property is a DWORD, so the input must be exactly four bytes; memcpy avoids
  // assuming the caller's buffer is aligned.
  if (input == nullptr || size != sizeof(DWORD)) return NTE_INVALID_PARAMETER;
  std::memcpy(&value, input, sizeof(DWORD));
  return ERROR_SUCCESS;
}

// Handles three DWORD properties, matched ignoring case. An unknown name is refused before the
// input is read, so it gets NTE_NOT_SUPPORTED rather than a size error. The caller holds key.lock.
SECURITY_STATUS set_key_property(KeyState& key, LPCWSTR property, PBYTE input, DWORD size) {
  const bool length = same_text_ignoring_case(property, NCRYPT_LENGTH_PROPERTY);
  const bool policy = same_text_ignoring_case(property, NCRYPT_EXPORT_POLICY_PROPERTY);
  const bool usage = same_text_ignoring_case(property, NCRYPT_KEY_USAGE_PROPERTY);
  if (!length && !policy && !usage) return NTE_NOT_SUPPORTED;
  DWORD value = 0;
  if (const SECURITY_STATUS s = read_dword(input, size, value); s != ERROR_SUCCESS) return s;
  // These describe how the key is made and guarded; once it exists (and may
  // already be persisted) they are fixed.
  if (key.finalized) return NTE_PERM;
  if (length) {
    if (!valid_key_bits(value)) return NTE_INVALID_PARAMETER;
    key.bits = value;
  } else if (policy) {
    if (has_foreign_flags(value, kKnownExportPolicies)) return NTE_INVALID_PARAMETER;
    key.export_policy = value;
  } else {
    // A usage of zero would leave the key usable for nothing, so it is refused along with any bit
    // outside NCRYPT_ALLOW_ALL_USAGES.
    if (value == 0 || has_foreign_flags(value, NCRYPT_ALLOW_ALL_USAGES)) return NTE_INVALID_PARAMETER;
    key.key_usage = value;
  }
  return ERROR_SUCCESS;
}

// Length, policy and usage report what was set or loaded; algorithm, implementation type and
// supported lengths are fixed answers. Buffer sizing is left to the answer_ helpers.
SECURITY_STATUS get_key_property(KeyState& key, LPCWSTR property, PBYTE out, DWORD capacity, DWORD* result) {
  if (same_text_ignoring_case(property, NCRYPT_EXPORT_POLICY_PROPERTY)) {
    return answer_dword(key.export_policy, out, capacity, result);
  }
  if (same_text_ignoring_case(property, NCRYPT_LENGTH_PROPERTY)) return answer_dword(key.bits, out, capacity, result);
  if (same_text_ignoring_case(property, NCRYPT_KEY_USAGE_PROPERTY)) {
    return answer_dword(key.key_usage, out, capacity, result);
  }
  if (same_text_ignoring_case(property, NCRYPT_ALGORITHM_GROUP_PROPERTY) ||
      same_text_ignoring_case(property, NCRYPT_ALGORITHM_PROPERTY)) {
    return answer_string(NCRYPT_RSA_ALGORITHM, out, capacity, result);
  }
  if (same_text_ignoring_case(property, NCRYPT_NAME_PROPERTY)) {
    // An ephemeral key has no name, so asking for one is reported as unsupported rather than as an
    // empty string.
    if (key.name.empty()) return NTE_NOT_SUPPORTED;
    return answer_string(key.name.c_str(), out, capacity, result);
  }
  if (same_text_ignoring_case(property, NCRYPT_IMPL_TYPE_PROPERTY)) {
    return answer_dword(NCRYPT_IMPL_SOFTWARE_FLAG, out, capacity, result);
  }
  if (same_text_ignoring_case(property, NCRYPT_LENGTHS_PROPERTY)) {
    const NCRYPT_SUPPORTED_LENGTHS lengths{kMinKeyBits, kMaxKeyBits, kKeyBitsIncrement, kDefaultKeyBits};
    return answer_bytes(&lengths, sizeof(lengths), out, capacity, result);
  }
  return NTE_NOT_SUPPORTED;
}

// A provider handle has no per-object state, so these answers are constants; the maximum name
// length is the one valid_key_name enforces.
SECURITY_STATUS get_provider_property(LPCWSTR property, PBYTE out, DWORD capacity, DWORD* result) {
  if (same_text_ignoring_case(property, NCRYPT_NAME_PROPERTY)) {
    return answer_string(MS_KEY_STORAGE_PROVIDER, out, capacity, result);
  }
  if (same_text_ignoring_case(property, NCRYPT_IMPL_TYPE_PROPERTY)) {
    return answer_dword(NCRYPT_IMPL_SOFTWARE_FLAG, out, capacity, result);
  }
  if (same_text_ignoring_case(property, NCRYPT_MAX_NAME_LENGTH_PROPERTY)) {
    return answer_dword(static_cast<DWORD>(kMaxKeyNameLength), out, capacity, result);
  }
  return NTE_NOT_SUPPORTED;
}

// Generates the RSA blob at key.bits and re-parses it to confirm the size. For a named key it then
// writes the blob to the store before marking the key finalized. If storing fails, the key stays
// unfinalized and a later call may try again.
SECURITY_STATUS finalize(KeyState& key) {
  if (key.finalized) return NTE_BAD_KEY_STATE;
  SecureBytes blob;
  if (const SECURITY_STATUS s = generate_rsa_private_blob(key.bits, blob); s != ERROR_SUCCESS) return s;
  RsaBlobView view;
  // A blob that does not parse, or reports a size other than the one requested, is treated as a
  // generation failure and never reaches the store.
  if (!parse_rsa_full_private_blob(blob.data(), blob.size(), view) || view.bits != key.bits) return NTE_FAIL;
  if (!key.name.empty()) {
    StoredKey stored;
    stored.name = key.name;
    stored.export_policy = key.export_policy;
    stored.key_usage = key.key_usage;
    stored.private_blob = std::move(blob);
    if (const SECURITY_STATUS s = store_key(stored, key.overwrite); s != ERROR_SUCCESS) return s;
    // store_key takes its input by const reference, so the blob is moved back out of stored and
    // kept in memory for the handle.
    blob = std::move(stored.private_blob);
  }
  key.private_blob = std::move(blob);
  key.finalized = true;
  return ERROR_SUCCESS;
}

}  // namespace

extern "C" {

// Creates only an unfinalized key object. Nothing is generated or written until NCryptFinalizeKey,
// so properties set in between shape the key. Only RSA is accepted.
SECURITY_STATUS WINAPI NCryptCreatePersistedKey(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE* phKey,
                                                LPCWSTR pszAlgId, LPCWSTR pszKeyName, DWORD dwLegacyKeySpec,
                                                DWORD dwFlags) {
  return guarded([&]() -> SECURITY_STATUS {
    if (!is_provider(hProvider)) return NTE_INVALID_HANDLE;
    if (phKey == nullptr || pszAlgId == nullptr) return NTE_INVALID_PARAMETER;
    *phKey = 0;
    if (has_foreign_flags(dwFlags, NCRYPT_SILENT_FLAG | NCRYPT_OVERWRITE_KEY_FLAG | NCRYPT_MACHINE_KEY_FLAG)) {
      return NTE_BAD_FLAGS;
    }
    if (!valid_legacy_key_spec(dwLegacyKeySpec)) return NTE_INVALID_PARAMETER;
    // Machine keys live in a store of their own that this stand-in lacks.
    if ((dwFlags & NCRYPT_MACHINE_KEY_FLAG) != 0) return NTE_NOT_SUPPORTED;
    if (!same_text_ignoring_case(pszAlgId, NCRYPT_RSA_ALGORITHM)) return NTE_NOT_SUPPORTED;

    auto key = std::make_shared<KeyState>();
    key->overwrite = (dwFlags & NCRYPT_OVERWRITE_KEY_FLAG) != 0;
    // Without a name the key is ephemeral: made on finalize, never stored.
    if (pszKeyName != nullptr) {
      if (const SECURITY_STATUS s = valid_key_name(pszKeyName); s != ERROR_SUCCESS) return s;
      key->name = pszKeyName;
      // Without the overwrite flag, a name already on disk fails at once. NTE_BAD_KEYSET from
      // key_exists means absent and is the only answer that lets creation go on. store_key checks
      // again when the file is finally written.
      if (!key->overwrite) {
        const SECURITY_STATUS exists = key_exists(key->name);
        if (exists == ERROR_SUCCESS) return NTE_EXISTS;
        if (exists != NTE_BAD_KEYSET) return exists;
      }
    }
    const NCRYPT_HANDLE handle = register_key(std::move(key));
    if (handle == 0) return NTE_NO_MEMORY;
    *phKey = handle;
    return ERROR_SUCCESS;
  });
}

// Loads a persisted key, checks that its blob parses, and returns a handle that is already
// finalized, so its properties can be read but no longer set. The bit length comes from the blob
// itself.
SECURITY_STATUS WINAPI NCryptOpenKey(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE* phKey, LPCWSTR pszKeyName,
                                     DWORD dwLegacyKeySpec, DWORD dwFlags) {
  return guarded([&]() -> SECURITY_STATUS {
    if (!is_provider(hProvider)) return NTE_INVALID_HANDLE;
    if (phKey == nullptr) return NTE_INVALID_PARAMETER;
    *phKey = 0;
    if (has_foreign_flags(dwFlags, NCRYPT_SILENT_FLAG | NCRYPT_MACHINE_KEY_FLAG)) return NTE_BAD_FLAGS;
    if (!valid_legacy_key_spec(dwLegacyKeySpec)) return NTE_INVALID_PARAMETER;
    if (const SECURITY_STATUS s = valid_key_name(pszKeyName); s != ERROR_SUCCESS) return s;
    if ((dwFlags & NCRYPT_MACHINE_KEY_FLAG) != 0) return NTE_NOT_SUPPORTED;

    StoredKey stored;
    if (const SECURITY_STATUS s = load_key(pszKeyName, stored); s != ERROR_SUCCESS) return s;
    RsaBlobView view;
    if (!parse_rsa_full_private_blob(stored.private_blob.data(), stored.private_blob.size(), view)) {
      return NTE_BAD_DATA;
    }
    auto key = std::make_shared<KeyState>();
    key->name = std::move(stored.name);
    key->finalized = true;
    key->bits = view.bits;
    key->export_policy = stored.export_policy;
    key->key_usage = stored.key_usage;
    key->private_blob = std::move(stored.private_blob);
    const NCRYPT_HANDLE handle = register_key(std::move(key));
    if (handle == 0) return NTE_NO_MEMORY;
    *phKey = handle;
    return ERROR_SUCCESS;
  });
}

SECURITY_STATUS WINAPI NCryptSetProperty(NCRYPT_HANDLE hObject, LPCWSTR pszProperty, PBYTE pbInput, DWORD cbInput,
                                         DWORD dwFlags) {
  return guarded([&]() -> SECURITY_STATUS {
    const std::shared_ptr<KeyState> key = find_key(hObject);
    // A provider handle passes the handle check but has no settable properties, so it gets
    // NTE_NOT_SUPPORTED only after flag validation.
    if (key == nullptr && !is_provider(hObject)) return NTE_INVALID_HANDLE;
    if (pszProperty == nullptr) return NTE_INVALID_PARAMETER;
    // The persist flags are accepted but have no separate effect here: every property stays in
    // memory until finalize writes the key.
    if (has_foreign_flags(dwFlags, NCRYPT_PERSIST_FLAG | NCRYPT_PERSIST_ONLY_FLAG | NCRYPT_SILENT_FLAG)) {
      return NTE_BAD_FLAGS;
    }
    if (key == nullptr) return NTE_NOT_SUPPORTED;
    std::lock_guard<std::mutex> guard(key->lock);
    return set_key_property(*key, pszProperty, pbInput, cbInput);
  });
}

SECURITY_STATUS WINAPI NCryptGetProperty(NCRYPT_HANDLE hObject, LPCWSTR pszProperty, PBYTE pbOutput, DWORD cbOutput,
                                         DWORD* pcbResult, DWORD dwFlags) {
  return guarded([&]() -> SECURITY_STATUS {
    const std::shared_ptr<KeyState> key = find_key(hObject);
    if (key == nullptr && !is_provider(hObject)) return NTE_INVALID_HANDLE;
    if (pszProperty == nullptr || pcbResult == nullptr) return NTE_INVALID_PARAMETER;
    if (has_foreign_flags(dwFlags, NCRYPT_SILENT_FLAG)) return NTE_BAD_FLAGS;
    // A handle that is not a key was confirmed above to be a provider, so it gets the provider's
    // property set.
    if (key == nullptr) return get_provider_property(pszProperty, pbOutput, cbOutput, pcbResult);
    std::lock_guard<std::mutex> guard(key->lock);
    return get_key_property(*key, pszProperty, pbOutput, cbOutput, pcbResult);
  });
}

SECURITY_STATUS WINAPI NCryptFinalizeKey(NCRYPT_KEY_HANDLE hKey, DWORD dwFlags) {
  return guarded([&]() -> SECURITY_STATUS {
    const std::shared_ptr<KeyState> key = find_key(hKey);
    if (key == nullptr) return NTE_INVALID_HANDLE;
    // NCRYPT_NO_KEY_VALIDATION is accepted; the blob check inside finalize runs regardless.
    if (has_foreign_flags(dwFlags, NCRYPT_SILENT_FLAG | NCRYPT_NO_KEY_VALIDATION)) return NTE_BAD_FLAGS;
    std::lock_guard<std::mutex> guard(key->lock);
    return finalize(*key);
  });
}

SECURITY_STATUS WINAPI NCryptDeleteKey(NCRYPT_KEY_HANDLE hKey, DWORD dwFlags) {
  return guarded([&]() -> SECURITY_STATUS {
    const std::shared_ptr<KeyState> key = find_key(hKey);
    if (key == nullptr) return NTE_INVALID_HANDLE;
    if (has_foreign_flags(dwFlags, NCRYPT_SILENT_FLAG)) return NTE_BAD_FLAGS;
    {
      // The lock is held only around the store deletion and is released before the handle is
      // freed.
      std::lock_guard<std::mutex> guard(key->lock);
      // Only a finalized named key was ever written; on failure the caller
      // still owns the handle and frees it with NCryptFreeObject.
      if (key->finalized && !key->name.empty()) {
        if (const SECURITY_STATUS s = delete_key(key->name); s != ERROR_SUCCESS) return s;
      }
    }
    // Deleting the key frees its handle, as with the platform's provider.
    (void)release_handle(hKey);
    return ERROR_SUCCESS;
  });
}

}  // extern "C"
