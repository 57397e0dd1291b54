#pragma once
// Owning wrappers for CNG objects: bcrypt providers, hashes and keys, and
// ncrypt providers and keys.
#include <windows.h>
#include <bcrypt.h>
#include <ncrypt.h>

#include "zolmen/unique_handle.h"

namespace zolmen {

// The provider's release call takes flags that must be zero.
inline NTSTATUS CloseAlgorithmProvider(BCRYPT_ALG_HANDLE provider) noexcept {
  return ::BCryptCloseAlgorithmProvider(provider, 0);
}

using unique_bcrypt_alg =
    unique_any<handle_traits<BCRYPT_ALG_HANDLE, decltype(&CloseAlgorithmProvider), CloseAlgorithmProvider>>;
using unique_bcrypt_hash =
    unique_any<handle_traits<BCRYPT_HASH_HANDLE, decltype(&::BCryptDestroyHash), ::BCryptDestroyHash>>;
using unique_bcrypt_key =
    unique_any<handle_traits<BCRYPT_KEY_HANDLE, decltype(&::BCryptDestroyKey), ::BCryptDestroyKey>>;
// Provider and key handles.
using unique_ncrypt = unique_any<handle_traits<NCRYPT_HANDLE, decltype(&::NCryptFreeObject), ::NCryptFreeObject>>;

}  // namespace zolmen
