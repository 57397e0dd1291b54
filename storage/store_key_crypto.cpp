// Creating a store key, and wrapping the record secret with it.
#include "key_provider.h"
#include "storage_error.h"
#include "store_key.h"

namespace zolmen::matrix_rust_platform {
namespace {

constexpr DWORD kKeyBits = 3072;
constexpr DWORD kNoExport = 0;
constexpr std::size_t kMaxWrappedSize = 1024;
constexpr std::size_t kRecordSecretSize = 32;

[[nodiscard]] bool ok(SECURITY_STATUS status) noexcept { return status == ERROR_SUCCESS; }

// OAEP with SHA-256 and no label. The structure is only read by the provider.
[[nodiscard]] BCRYPT_OAEP_PADDING_INFO oaep_sha256() noexcept {
  return BCRYPT_OAEP_PADDING_INFO{BCRYPT_SHA256_ALGORITHM, nullptr, 0};
}

constexpr DWORD kOaepFlags = NCRYPT_PAD_OAEP_FLAG | NCRYPT_SILENT_FLAG;

[[nodiscard]] bool set_dword(const unique_ncrypt& key, LPCWSTR property, DWORD value, DWORD flags) noexcept {
  return ok(::NCryptSetProperty(key.get(), property, reinterpret_cast<PBYTE>(&value), sizeof value, flags));
}

// Removes a half-made key; the request fails anyway, so a failure to delete
// changes nothing for the caller (the next create finds the key and refuses).
void discard_key(unique_ncrypt key) noexcept {
  try {
    delete_store_key(std::move(key));
  } catch (...) {
  }
}

}  // namespace

unique_ncrypt create_store_key(const StorePaths& paths) {
  unique_ncrypt provider = open_key_storage_provider();

  unique_ncrypt existing;
  if (ok(open_named_key(provider, paths.key_name, existing))) fail(ErrorKind::integrity);

  unique_ncrypt key;
  if (!ok(::NCryptCreatePersistedKey(provider.get(), key.put(), BCRYPT_RSA_ALGORITHM, paths.key_name.c_str(), 0,
                                     NCRYPT_SILENT_FLAG))) {
    (void)key.release();  // nothing was created; the slot is not a handle
    fail(ErrorKind::io_failure);
  }
  if (!set_dword(key, NCRYPT_LENGTH_PROPERTY, kKeyBits, 0) ||
      !set_dword(key, NCRYPT_EXPORT_POLICY_PROPERTY, kNoExport, NCRYPT_PERSIST_FLAG) ||
      !ok(::NCryptFinalizeKey(key.get(), NCRYPT_SILENT_FLAG))) {
    discard_key(std::move(key));
    fail(ErrorKind::io_failure);
  }
  return key;
}

SecureBytes wrap_record_secret(const unique_ncrypt& key, const SecureBytes& secret) {
  if (!key || secret.size() != kRecordSecretSize) fail(ErrorKind::io_failure);
  BCRYPT_OAEP_PADDING_INFO padding = oaep_sha256();
  auto* input = const_cast<PBYTE>(secret.data());
  const auto input_size = static_cast<DWORD>(secret.size());

  DWORD needed = 0;
  if (!ok(::NCryptEncrypt(key.get(), input, input_size, &padding, nullptr, 0, &needed, kOaepFlags)) || needed < 1 ||
      needed > kMaxWrappedSize) {
    fail(ErrorKind::io_failure);
  }
  SecureBytes wrapped(needed);
  DWORD produced = 0;
  if (!ok(::NCryptEncrypt(key.get(), input, input_size, &padding, wrapped.data(), needed, &produced, kOaepFlags)) ||
      produced != needed) {
    fail(ErrorKind::io_failure);
  }
  return wrapped;
}

SecureBytes unwrap_record_secret(const unique_ncrypt& key, const std::uint8_t* wrapped, std::size_t size) {
  if (!key || wrapped == nullptr || size < 1 || size > kMaxWrappedSize) fail(ErrorKind::integrity);
  BCRYPT_OAEP_PADDING_INFO padding = oaep_sha256();
  // The plaintext is never longer than the ciphertext, so one call suffices.
  SecureBytes secret(size);
  DWORD produced = 0;
  if (!ok(::NCryptDecrypt(key.get(), const_cast<PBYTE>(wrapped), static_cast<DWORD>(size), &padding, secret.data(),
                          static_cast<DWORD>(secret.size()), &produced, kOaepFlags)) ||
      produced != kRecordSecretSize) {
    fail(ErrorKind::integrity);
  }
  secret.resize(kRecordSecretSize);
  return secret;
}

}  // namespace zolmen::matrix_rust_platform
