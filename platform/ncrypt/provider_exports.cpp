// Provider-level entry points: the one provider this stand-in offers is the
// Microsoft Software Key Storage Provider, for RSA keys of the current user.
#include <windows.h>
#include <ncrypt.h>

#include "objects.h"
#include "status.h"

using namespace zolmen::ncrypt_standin;

extern "C" {

SECURITY_STATUS WINAPI NCryptOpenStorageProvider(NCRYPT_PROV_HANDLE* phProvider, LPCWSTR pszProviderName,
                                                 DWORD dwFlags) {
  return guarded([&]() -> SECURITY_STATUS {
    if (phProvider == nullptr) return NTE_INVALID_PARAMETER;
    *phProvider = 0;
    if (dwFlags != 0) return NTE_BAD_FLAGS;
    // A null name selects the default provider, which is this one.
    if (pszProviderName != nullptr && !same_text_ignoring_case(pszProviderName, MS_KEY_STORAGE_PROVIDER)) {
      return NTE_NOT_SUPPORTED;
    }
    const NCRYPT_HANDLE handle = register_provider();
    if (handle == 0) return NTE_NO_MEMORY;
    *phProvider = handle;
    return ERROR_SUCCESS;
  });
}

SECURITY_STATUS WINAPI NCryptFreeObject(NCRYPT_HANDLE hObject) {
  return guarded([&]() -> SECURITY_STATUS { return release_handle(hObject) ? ERROR_SUCCESS : NTE_INVALID_HANDLE; });
}

BOOL WINAPI NCryptIsKeyHandle(NCRYPT_KEY_HANDLE hKey) { return find_key(hKey) != nullptr ? TRUE : FALSE; }

SECURITY_STATUS WINAPI NCryptIsAlgSupported(NCRYPT_PROV_HANDLE hProvider, LPCWSTR pszAlgId, DWORD dwFlags) {
  return guarded([&]() -> SECURITY_STATUS {
    if (!is_provider(hProvider)) return NTE_INVALID_HANDLE;
    if (pszAlgId == nullptr) return NTE_INVALID_PARAMETER;
    if (has_foreign_flags(dwFlags, NCRYPT_SILENT_FLAG)) return NTE_BAD_FLAGS;
    return same_text_ignoring_case(pszAlgId, NCRYPT_RSA_ALGORITHM) ? ERROR_SUCCESS : NTE_NOT_SUPPORTED;
  });
}

// This provider never hands out buffers, so nothing passed here is ours.
SECURITY_STATUS WINAPI NCryptFreeBuffer(PVOID pvInput) {
  (void)pvInput;
  return NTE_INVALID_PARAMETER;
}

}  // extern "C"
