#pragma once
// The store's persisted RSA key in the software key storage provider.
#include "store_layout.h"
#include "zolmen/unique_cng.h"

namespace zolmen::matrix_rust_platform {

enum class KeyOpen { strict, non_strict };

// Opens the store key. Non-strict: an absent key gives an empty handle.
// Strict: an absent key is integrity. An opened key must report
// "Export Policy" 0, else integrity.
[[nodiscard]] unique_ncrypt open_store_key(const StorePaths& paths, KeyOpen mode);

// Creates the 3,072-bit key; integrity when one already exists.
[[nodiscard]] unique_ncrypt create_store_key(const StorePaths& paths);

// Deletes an opened key (silent). The handle is consumed either way.
void delete_store_key(unique_ncrypt key);

// RSA-OAEP with SHA-256 and no label.
[[nodiscard]] SecureBytes wrap_record_secret(const unique_ncrypt& key, const SecureBytes& secret);
[[nodiscard]] SecureBytes unwrap_record_secret(const unique_ncrypt& key, const std::uint8_t* wrapped, std::size_t size);

}  // namespace zolmen::matrix_rust_platform
