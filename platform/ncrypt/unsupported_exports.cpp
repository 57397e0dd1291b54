// Entry points of the platform library that the stand-in does not provide.
// They exist so that any program linked against the platform library still
// loads, and they answer as the provider does for an unsupported operation.
#include <windows.h>
#include <wincrypt.h>
#include <ncrypt.h>

extern "C" {

// Every function here ignores all its arguments, so no output pointer is written and even a null
// or invalid handle gets NTE_NOT_SUPPORTED rather than NTE_INVALID_HANDLE.
SECURITY_STATUS WINAPI NCryptEnumAlgorithms(NCRYPT_PROV_HANDLE, DWORD, DWORD*, NCryptAlgorithmName**, DWORD) {
  return NTE_NOT_SUPPORTED;
}

// The key list and enumeration state are left as the caller set them, so nothing from this call
// needs NCryptFreeBuffer.
SECURITY_STATUS WINAPI NCryptEnumKeys(NCRYPT_PROV_HANDLE, LPCWSTR, NCryptKeyName**, PVOID*, DWORD) {
  return NTE_NOT_SUPPORTED;
}

SECURITY_STATUS WINAPI NCryptEnumStorageProviders(DWORD*, NCryptProviderName**, DWORD) { return NTE_NOT_SUPPORTED; }

// Import is refused whatever the blob type or flags.
SECURITY_STATUS WINAPI NCryptImportKey(NCRYPT_PROV_HANDLE, NCRYPT_KEY_HANDLE, LPCWSTR, NCryptBufferDesc*,
                                       NCRYPT_KEY_HANDLE*, PBYTE, DWORD, DWORD) {
  return NTE_NOT_SUPPORTED;
}

// Signing and signature checking are both refused for every padding scheme.
SECURITY_STATUS WINAPI NCryptSignHash(NCRYPT_KEY_HANDLE, VOID*, PBYTE, DWORD, PBYTE, DWORD, DWORD*, DWORD) {
  return NTE_NOT_SUPPORTED;
}

SECURITY_STATUS WINAPI NCryptVerifySignature(NCRYPT_KEY_HANDLE, VOID*, PBYTE, DWORD, PBYTE, DWORD, DWORD) {
  return NTE_NOT_SUPPORTED;
}

// No CryptoAPI provider or key handle is translated; the two out-pointers stay untouched.
SECURITY_STATUS WINAPI NCryptTranslateHandle(NCRYPT_PROV_HANDLE*, NCRYPT_KEY_HANDLE*, HCRYPTPROV, HCRYPTKEY, DWORD,
                                             DWORD) {
  return NTE_NOT_SUPPORTED;
}

SECURITY_STATUS WINAPI NCryptNotifyChangeKey(NCRYPT_PROV_HANDLE, HANDLE*, DWORD) { return NTE_NOT_SUPPORTED; }

// No secret handle is produced by this entry point, and NCryptDeriveKey below refuses any that is
// passed in.
SECURITY_STATUS WINAPI NCryptSecretAgreement(NCRYPT_KEY_HANDLE, NCRYPT_KEY_HANDLE, NCRYPT_SECRET_HANDLE*, DWORD) {
  return NTE_NOT_SUPPORTED;
}

SECURITY_STATUS WINAPI NCryptDeriveKey(NCRYPT_SECRET_HANDLE, LPCWSTR, NCryptBufferDesc*, PBYTE, DWORD, DWORD*, ULONG) {
  return NTE_NOT_SUPPORTED;
}

SECURITY_STATUS WINAPI NCryptKeyDerivation(NCRYPT_KEY_HANDLE, NCryptBufferDesc*, PUCHAR, DWORD, DWORD*, ULONG) {
  return NTE_NOT_SUPPORTED;
}

// Claim creation and verification are refused alike, whatever the claim type.
SECURITY_STATUS WINAPI NCryptCreateClaim(NCRYPT_KEY_HANDLE, NCRYPT_KEY_HANDLE, DWORD, NCryptBufferDesc*, PBYTE, DWORD,
                                         DWORD*, DWORD) {
  return NTE_NOT_SUPPORTED;
}

SECURITY_STATUS WINAPI NCryptVerifyClaim(NCRYPT_KEY_HANDLE, NCRYPT_KEY_HANDLE, DWORD, NCryptBufferDesc*, PBYTE, DWORD,
                                         NCryptBufferDesc*, DWORD) {
  return NTE_NOT_SUPPORTED;
}

}  // extern "C"
