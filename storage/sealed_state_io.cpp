/*
 * Reads and writes a store's sealed state, which is kept in two layers. A read loads the whole
 * file within its size bounds and parses the outer record against the store's identifier bytes. It
 * then opens the store key strictly, unwraps the record secret with it, and uses that secret to
 * DPAPI-unprotect and parse the inner record. A write runs the same steps in reverse under a fresh
 * secret and ends in an atomic replace through the pending file. The key opened by a read can be
 * handed back to the caller, so a write that follows reuses it.
 */
#include "sealed_state_io.h"

#include "data_protection.h"
#include "inner_record.h"
#include "outer_record.h"
#include "random_bytes.h"
#include "record_types.h"
#include "storage_error.h"
#include "store_key.h"

namespace zolmen::matrix_rust_platform {
namespace {

// Must be 32: wrap_record_secret refuses any other size with io_failure, and unwrap accepts only a
// 32-byte plaintext.
constexpr std::size_t kRecordSecretSize = 32;

[[nodiscard]] StoreIdBytes store_id_bytes(const StorePaths& paths) {
  StoreIdBytes id{};
  // Both records are checked against these bytes, so a file that carries another store's
  // identifier fails its parse.
  if (!decode_store_id(paths.store_id, id)) fail(ErrorKind::invalid_argument);
  return id;
}

// The whole file, opened as itself (a link is never followed).
[[nodiscard]] SecureBytes read_state_file(const std::filesystem::path& file) {
  if (!path_exists(file)) fail(ErrorKind::not_found);
  // Existence is checked first, so an absent file reports not_found, while a directory or reparse
  // point at the path is integrity.
  if (!is_plain_file(file)) fail(ErrorKind::integrity);

  unique_file handle(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT,
                                   nullptr));
  if (!handle) fail(ErrorKind::io_failure);
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handle.get(), &size)) fail(ErrorKind::io_failure);
  // An empty file, or one larger than kMaxStateFileSize, is integrity rather than io_failure, and
  // the bound also caps the allocation below.
  if (size.QuadPart < 1 || size.QuadPart > static_cast<LONGLONG>(kMaxStateFileSize)) fail(ErrorKind::integrity);

  SecureBytes bytes(static_cast<std::size_t>(size.QuadPart));
  DWORD read = 0;
  // One read must return every byte; a short read counts as io_failure.
  if (!::ReadFile(handle.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
      read != bytes.size()) {
    fail(ErrorKind::io_failure);
  }
  return bytes;
}

[[nodiscard]] SealedState unseal(const StorePaths& paths, const std::filesystem::path& file_path, unique_ncrypt& key) {
  const StoreIdBytes id = store_id_bytes(paths);
  const SecureBytes file = read_state_file(file_path);

  OuterRecordParts outer;
  if (parse_outer_record(file.data(), file.size(), id, outer) != OuterCheck::ok) fail(ErrorKind::integrity);

  SecureBytes inner;
  {
    // A missing or exportable key is integrity here, and assigning into the caller's handle keeps
    // the key open after the return.
    key = open_store_key(paths, KeyOpen::strict);
    SecureBytes record_secret = unwrap_record_secret(key, outer.wrapped_secret, outer.wrapped_size);
    const bool unprotected = dpapi_unprotect(outer.protected_record, outer.protected_size, record_secret, inner);
    // Wiped before the result is tested, so the secret is cleared on the failing path as well as
    // the succeeding one.
    Wipe(record_secret);
    if (!unprotected) fail(ErrorKind::integrity);
  }

  SealedState state;
  if (parse_inner_record(inner.data(), inner.size(), id, state) != InnerCheck::ok) fail(ErrorKind::integrity);
  return state;
}

// Every buffer above zeroes itself on the way out, whichever way that is.
[[nodiscard]] SealedState read_checked(const StorePaths& paths, const std::filesystem::path& file, unique_ncrypt& key) {
  try {
    return unseal(paths, file, key);
  } catch (const StorageError&) {
    throw;
  } catch (...) {
    fail(ErrorKind::integrity);
  }
}

}  // namespace

SealedState read_sealed_state(const StorePaths& paths) {
  // The key opened by the read is closed when this local handle goes out of scope.
  unique_ncrypt key;
  return read_checked(paths, paths.state_file, key);
}

SealedState read_sealed_state(const StorePaths& paths, unique_ncrypt& key) {
  return read_checked(paths, paths.state_file, key);
}

SealedState read_sealed_file(const StorePaths& paths, const std::filesystem::path& file) {
  unique_ncrypt key;
  return read_checked(paths, file, key);
}

void write_sealed_state(const StorePaths& paths, const SealedState& state, const unique_ncrypt& key, WriteMode mode) {
  // A state that breaks its rules is refused before any randomness, key or DPAPI work is done.
  if (!is_sealable(state)) fail(ErrorKind::integrity);
  const StoreIdBytes id = store_id_bytes(paths);

  SecureBytes inner;
  // The state passed its checks, so only the hash provider can refuse here.
  if (!serialise_inner_record(state, id, inner)) fail(ErrorKind::io_failure);

  SecureBytes record_secret(kRecordSecretSize);
  // A new secret for every write, so no two writes seal under the same record secret.
  if (!fill_random(record_secret.data(), record_secret.size())) fail(ErrorKind::io_failure);

  const SecureBytes wrapped = wrap_record_secret(key, record_secret);
  SecureBytes protected_record;
  const bool protected_ok = dpapi_protect(inner, record_secret, protected_record);
  // The plaintext and its key are not needed past this point.
  Wipe(record_secret);
  Wipe(inner);
  if (!protected_ok) fail(ErrorKind::io_failure);

  SecureBytes outer;
  if (!serialise_outer_record(id, wrapped.data(), wrapped.size(), protected_record.data(), protected_record.size(),
                              outer)) {
    fail(ErrorKind::io_failure);
  }
  // mode selects create or replace; the bytes go to the pending path first and then take the place
  // of the state file.
  atomic_write_file(paths.state_file, paths.state_pending, outer.data(), outer.size(), mode);
}

}  // namespace zolmen::matrix_rust_platform
