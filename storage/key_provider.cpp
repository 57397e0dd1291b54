#include "key_provider.h"

#include "storage_error.h"

namespace zolmen::matrix_rust_platform {

unique_ncrypt open_key_storage_provider() {
  NCRYPT_PROV_HANDLE provider = 0;
  if (::NCryptOpenStorageProvider(&provider, MS_KEY_STORAGE_PROVIDER, 0) != ERROR_SUCCESS) {
    fail(ErrorKind::io_failure);
  }
  return unique_ncrypt(provider);
}

SECURITY_STATUS open_named_key(const unique_ncrypt& provider, const std::wstring& name, unique_ncrypt& key) noexcept {
  const SECURITY_STATUS status = ::NCryptOpenKey(provider.get(), key.put(), name.c_str(), 0, NCRYPT_SILENT_FLAG);
  // On failure the slot may hold anything; it is forgotten, never freed.
  if (status != ERROR_SUCCESS) (void)key.release();
  return status;
}

}  // namespace zolmen::matrix_rust_platform
