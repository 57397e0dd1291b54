#pragma once
// Helpers shared by the key-storage tests.
#include <windows.h>
#include <ncrypt.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ncrypt_test {

// Owns a provider or key handle.
class Handle {
 public:
  Handle() = default;
  explicit Handle(NCRYPT_HANDLE h) noexcept : handle_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  void reset() noexcept {
    if (handle_ != 0) NCryptFreeObject(handle_);
    handle_ = 0;
  }
  // Gives the handle up without freeing it (after NCryptDeleteKey freed it).
  NCRYPT_HANDLE release() noexcept {
    const NCRYPT_HANDLE h = handle_;
    handle_ = 0;
    return h;
  }
  [[nodiscard]] NCRYPT_HANDLE get() const noexcept { return handle_; }
  [[nodiscard]] NCRYPT_HANDLE* out() noexcept {
    reset();
    return &handle_;
  }

 private:
  NCRYPT_HANDLE handle_ = 0;
};

// A key name no other run of the tests uses.
std::wstring unique_key_name(const wchar_t* purpose);

// Creates, sizes and finalizes a named RSA key with the given export policy.
SECURITY_STATUS create_rsa_key(NCRYPT_PROV_HANDLE provider, const std::wstring& name, DWORD bits, DWORD export_policy,
                               Handle& key, DWORD create_flags = NCRYPT_SILENT_FLAG);

// Reads a DWORD property, or returns the failure status.
SECURITY_STATUS get_dword(NCRYPT_HANDLE object, const wchar_t* property, DWORD& value);

// OAEP-SHA-256 helpers in the two-call form: size query, then the real call.
SECURITY_STATUS oaep_encrypt(NCRYPT_KEY_HANDLE key, const std::vector<std::uint8_t>& plain,
                             std::vector<std::uint8_t>& cipher);
SECURITY_STATUS oaep_decrypt(NCRYPT_KEY_HANDLE key, const std::vector<std::uint8_t>& cipher,
                             std::vector<std::uint8_t>& plain);

std::wstring to_hex(const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> from_hex(const std::wstring& text);

// Runs this test executable again with `arguments` and returns its exit code
// (or a value above 0xFFFF when it could not be run).
DWORD run_self(const std::wstring& arguments);

}  // namespace ncrypt_test
