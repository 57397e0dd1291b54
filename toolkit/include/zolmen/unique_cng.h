#pragma once
// Owning wrappers for CNG objects: bcrypt providers, hashes and keys, and
// ncrypt providers and keys.
#include <windows.h>
#include <bcrypt.h>
#include <ncrypt.h>

#include "zolmen/unique_handle.h"

namespace zolmen {

struct bcrypt_algorithm_traits {
  using type = BCRYPT_ALG_HANDLE;
  static type invalid() noexcept { return nullptr; }
  static void close(type h) noexcept { ::BCryptCloseAlgorithmProvider(h, 0); }
};
struct bcrypt_hash_traits {
  using type = BCRYPT_HASH_HANDLE;
  static type invalid() noexcept { return nullptr; }
  static void close(type h) noexcept { ::BCryptDestroyHash(h); }
};
struct bcrypt_key_traits {
  using type = BCRYPT_KEY_HANDLE;
  static type invalid() noexcept { return nullptr; }
  static void close(type h) noexcept { ::BCryptDestroyKey(h); }
};
struct ncrypt_object_traits {  // provider and key handles
  using type = NCRYPT_HANDLE;
  static type invalid() noexcept { return 0; }
  static void close(type h) noexcept { ::NCryptFreeObject(h); }
};

using unique_bcrypt_alg = unique_any<bcrypt_algorithm_traits>;
using unique_bcrypt_hash = unique_any<bcrypt_hash_traits>;
using unique_bcrypt_key = unique_any<bcrypt_key_traits>;
using unique_ncrypt = unique_any<ncrypt_object_traits>;

}  // namespace zolmen
