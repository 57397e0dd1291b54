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

}  // namespace zolmen::matrix_rust_platform
