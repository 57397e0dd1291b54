// Encryption and decryption with a key's RSA pair (OAEP only).
#include <windows.h>
#include <ncrypt.h>

extern "C" {

SECURITY_STATUS WINAPI NCryptEncrypt(NCRYPT_KEY_HANDLE, PBYTE, DWORD, VOID*, PBYTE, DWORD, DWORD*, DWORD) {
  return NTE_NOT_SUPPORTED;
}

SECURITY_STATUS WINAPI NCryptDecrypt(NCRYPT_KEY_HANDLE, PBYTE, DWORD, VOID*, PBYTE, DWORD, DWORD*, DWORD) {
  return NTE_NOT_SUPPORTED;
}

SECURITY_STATUS WINAPI NCryptExportKey(NCRYPT_KEY_HANDLE, NCRYPT_KEY_HANDLE, LPCWSTR, NCryptBufferDesc*, PBYTE,
                                       DWORD, DWORD*, DWORD) {
  return NTE_NOT_SUPPORTED;
}

}  // extern "C"
