/*
 * Wraps CryptProtectData and CryptUnprotectData. Inputs go in as DATA_BLOB views without copying.
 * The system-allocated output is held by SystemBlob, copied into the caller's SecureBytes, then
 * zeroed and freed when SystemBlob leaves scope. Both functions clear out first, so it is empty on
 * every failure path.
 */
#include "data_protection.h"

#include <windows.h>
#include <dpapi.h>

#include <climits>
#include <new>

namespace zolmen::matrix_rust_platform {
namespace {

// The system's output block: zeroed, then handed back with LocalFree.
class SystemBlob {
 public:
  SystemBlob() noexcept = default;
  SystemBlob(const SystemBlob&) = delete;
  SystemBlob& operator=(const SystemBlob&) = delete;
  ~SystemBlob() {
    if (blob_.pbData == nullptr) return;
    SecureWipe(blob_.pbData, blob_.cbData);
    ::LocalFree(blob_.pbData);
  }

  DATA_BLOB* put() noexcept { return &blob_; }
  const DATA_BLOB& get() const noexcept { return blob_; }

 private:
  DATA_BLOB blob_{0, nullptr};
};

[[nodiscard]] DATA_BLOB view_of(const std::uint8_t* data, std::size_t size) noexcept {
  // Callers check sizes against ULONG_MAX first, so the DWORD cast keeps the full length; the
  // const_cast is needed because DATA_BLOB holds a non-const pointer, and these blobs are only
  // passed as input.
  return DATA_BLOB{static_cast<DWORD>(size), const_cast<BYTE*>(data)};
}

[[nodiscard]] bool copy_out(const SystemBlob& blob, SecureBytes& out) noexcept {
  try {
    const DATA_BLOB& b = blob.get();
    out.assign(b.pbData, b.pbData + b.cbData);
    return true;
  } catch (const std::bad_alloc&) {
    // If assign throws, out is wiped so the caller sees it empty, as on every other failure.
    Wipe(out);
    return false;
  }
}

}  // namespace

bool dpapi_protect(const SecureBytes& plain, const SecureBytes& entropy, SecureBytes& out) noexcept {
  Wipe(out);
  if (plain.size() > ULONG_MAX || entropy.size() > ULONG_MAX) return false;
  DATA_BLOB in = view_of(plain.data(), plain.size());
  DATA_BLOB extra = view_of(entropy.data(), entropy.size());
  SystemBlob result;
  if (!::CryptProtectData(&in, nullptr, &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, result.put())) {
    return false;
  }
  return copy_out(result, out);
}

bool dpapi_unprotect(const std::uint8_t* data, std::size_t size, const SecureBytes& entropy,
                     SecureBytes& out) noexcept {
  Wipe(out);
  // A null or empty blob is refused before the system call, while dpapi_protect accepts an empty
  // plain input.
  if (data == nullptr || size == 0 || size > ULONG_MAX || entropy.size() > ULONG_MAX) return false;
  DATA_BLOB in = view_of(data, size);
  DATA_BLOB extra = view_of(entropy.data(), entropy.size());
  SystemBlob result;
  if (!::CryptUnprotectData(&in, nullptr, &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, result.put())) {
    return false;
  }
  return copy_out(result, out);
}

}  // namespace zolmen::matrix_rust_platform
