/*
 * Wraps DPAPI protection for the current user with prompts forbidden. Each system-allocated result
 * is copied into SecureBytes, then zeroed before unique_local hands it back; both entry points
 * clear `out` first, so any failure leaves it empty.
 */
#include "files/user_data_protection.h"

#include <windows.h>
#include <dpapi.h>
#include <zolmen/secure_wipe.h>
#include <zolmen/unique_handle.h>

#include <climits>
#include <cwchar>
#include <new>

namespace zolmen::files {
namespace {

DATA_BLOB View(const std::uint8_t* data, std::size_t size) noexcept {
  // Callers first reject sizes above ULONG_MAX, so the DWORD cast keeps the full count; the input
  // is only read despite the const_cast.
  return DATA_BLOB{static_cast<DWORD>(size), const_cast<BYTE*>(data)};
}

// Copies the system's output block out, then zeroes it; the owning wrapper
// hands it back to the system afterwards.
bool TakeOutput(const DATA_BLOB& block, SecureBytes& out) noexcept {
  // Declared first, so the block is freed at scope exit, after the wipe below.
  unique_local owner(block.pbData);
  bool copied = false;
  try {
    out.assign(block.pbData, block.pbData + block.cbData);
    copied = true;
  } catch (const std::bad_alloc&) {
    Wipe(out);
  }
  SecureWipe(block.pbData, block.cbData);
  return copied;
}

}  // namespace

bool ProtectForUser(const std::uint8_t* plain, std::size_t size, const ProtectionLabels& labels,
                    SecureBytes& out) noexcept {
  Wipe(out);
  // A size of zero is refused before DPAPI is asked.
  if (plain == nullptr || size == 0 || size > ULONG_MAX) return false;
  DATA_BLOB in = View(plain, size);
  DATA_BLOB entropy = View(labels.entropy, labels.entropy_size);
  DATA_BLOB result{0, nullptr};
  if (!::CryptProtectData(&in, labels.description, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &result)) {
    return false;
  }
  return TakeOutput(result, out);
}

bool UnprotectForUser(const std::uint8_t* blob, std::size_t size, const ProtectionLabels& labels,
                      SecureBytes& out) noexcept {
  Wipe(out);
  if (blob == nullptr || size == 0 || size > ULONG_MAX) return false;
  DATA_BLOB in = View(blob, size);
  DATA_BLOB entropy = View(labels.entropy, labels.entropy_size);
  DATA_BLOB result{0, nullptr};
  LPWSTR description = nullptr;
  const BOOL opened =
      ::CryptUnprotectData(&in, &description, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &result);
  // The description came out of the protected blob: zeroed like the rest.
  if (description != nullptr) {
    unique_local description_owner(description);
    SecureWipe(description, std::wcslen(description) * sizeof(wchar_t));
  }
  // Checked only after the description is wiped and freed, so a failed open still releases it.
  if (!opened) return false;
  return TakeOutput(result, out);
}

}  // namespace zolmen::files
