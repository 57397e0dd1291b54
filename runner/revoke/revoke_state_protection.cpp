#include "revoke_state_protection.h"

#include <windows.h>
#include <dpapi.h>
#include <zolmen/secure_wipe.h>
#include <zolmen/unique_handle.h>

#include <climits>
#include <cwchar>
#include <new>

namespace zolmen::revoke {
namespace {

constexpr wchar_t kDescription[] = L"ZOLMEN CLOSED running revoke state v1";
constexpr char kEntropyLabel[] = "zolmen-closed-revoke-state-entropy1";
constexpr std::size_t kEntropySize = sizeof kEntropyLabel - 1;  // no terminator
static_assert(kEntropySize == 35);

DATA_BLOB View(const std::uint8_t* data, std::size_t size) noexcept {
  return DATA_BLOB{static_cast<DWORD>(size), const_cast<BYTE*>(data)};
}

DATA_BLOB Entropy() noexcept { return View(reinterpret_cast<const std::uint8_t*>(kEntropyLabel), kEntropySize); }

// Copies the system's output block out, then zeroes it; the owning wrapper
// hands it back to the system afterwards.
bool TakeOutput(const DATA_BLOB& block, SecureBytes& out) noexcept {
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

bool ProtectState(const std::uint8_t* plain, std::size_t size, SecureBytes& out) noexcept {
  Wipe(out);
  if (plain == nullptr || size == 0 || size > ULONG_MAX) return false;
  DATA_BLOB in = View(plain, size);
  DATA_BLOB entropy = Entropy();
  DATA_BLOB result{0, nullptr};
  if (!::CryptProtectData(&in, kDescription, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &result)) {
    return false;
  }
  return TakeOutput(result, out);
}

bool UnprotectState(const std::uint8_t* blob, std::size_t size, SecureBytes& out) noexcept {
  Wipe(out);
  if (blob == nullptr || size == 0 || size > ULONG_MAX) return false;
  DATA_BLOB in = View(blob, size);
  DATA_BLOB entropy = Entropy();
  DATA_BLOB result{0, nullptr};
  LPWSTR description = nullptr;
  const BOOL opened =
      ::CryptUnprotectData(&in, &description, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &result);
  // The description came out of the protected blob: zeroed like the rest.
  if (description != nullptr) {
    unique_local description_owner(description);
    SecureWipe(description, std::wcslen(description) * sizeof(wchar_t));
  }
  if (!opened) return false;
  return TakeOutput(result, out);
}

}  // namespace zolmen::revoke
