/*
 * Gives CNG algorithm-provider and hash handles the same move-only ownership as the other system
 * handles: each traits type names the handle, null as its empty value, and the CNG call that frees
 * it.
 */
#pragma once
// Owning wrappers for CNG primitive handles (algorithm providers and hashes).
#include <windows.h>
#include <bcrypt.h>

#include "unique_handle.h"

namespace zolmen::matrix_rust_platform {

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

using unique_bcrypt_algorithm = unique_any<bcrypt_algorithm_traits>;
using unique_bcrypt_hash = unique_any<bcrypt_hash_traits>;

}  // namespace zolmen::matrix_rust_platform
