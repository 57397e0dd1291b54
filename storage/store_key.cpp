// Opening and deleting the store's persisted key. A key that allows any
// export is never used.
#include "key_provider.h"
#include "storage_error.h"
#include "store_key.h"

namespace zolmen::matrix_rust_platform {
namespace {

bool is_missing_key_status(SECURITY_STATUS status) noexcept {
  return status == NTE_BAD_KEYSET || status == NTE_NOT_FOUND;
}

}  // namespace

unique_ncrypt open_store_key(const StorePaths& paths, KeyOpen mode) {
  const unique_ncrypt provider = open_key_storage_provider();

  unique_ncrypt key;
  const SECURITY_STATUS status = open_named_key(provider, paths.key_name, key);
  if (status != ERROR_SUCCESS) {
    if (mode == KeyOpen::strict) fail(ErrorKind::integrity);
    if (is_missing_key_status(status)) return unique_ncrypt();
    fail(ErrorKind::io_failure);
  }

  // Preset to "exportable" so that a query that writes nothing is refused.
  DWORD export_policy = 1;
  DWORD size = 0;
  const SECURITY_STATUS query =
      ::NCryptGetProperty(key.get(), NCRYPT_EXPORT_POLICY_PROPERTY, reinterpret_cast<PBYTE>(&export_policy),
                          sizeof(export_policy), &size, 0);
  if (query != ERROR_SUCCESS || export_policy != 0) fail(ErrorKind::integrity);
  return key;
}

void delete_store_key(unique_ncrypt key) {
  // On success the call frees the handle itself; on failure it stays ours.
  if (::NCryptDeleteKey(key.get(), NCRYPT_SILENT_FLAG) != ERROR_SUCCESS) fail(ErrorKind::io_failure);
  (void)key.release();
}

}  // namespace zolmen::matrix_rust_platform
