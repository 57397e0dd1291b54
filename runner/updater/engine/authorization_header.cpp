/*
 * Builds the header line that carries an update authorization, refusing a binding handle that is
 * empty, longer than kMaxBindingHandleUnits or holds a disallowed unit, and a generation outside 1
 * to 2147483647. Both numbers are written in decimal; on any refusal or allocation failure
 * `header` stays wiped and empty.
 */
#include "updater/engine/authorization_header.h"

#include <new>
#include <string>

namespace zolmen::windows_updater::engine {
namespace {

// Accepts '!' through '~' except double quote and backslash, so space, CR, LF and other control
// units are refused.
bool IsHandleUnit(wchar_t unit) noexcept { return unit >= 0x21 && unit <= 0x7E && unit != L'"' && unit != L'\\'; }

// Collects digits lowest first, then appends them reversed: 305 collects 5, 0, 3 and appends
// "305". Twenty places fit the largest 64-bit value, and the do-loop writes "0" for zero.
void AppendNumber(std::wstring& text, std::uint64_t value) {
  wchar_t digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<wchar_t>(L'0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) text.push_back(digits[--count]);
}

}  // namespace

bool BuildAuthorizationHeader(const UpdateAuthorization& authorization, SecretWideText& header) noexcept {
  header.Wipe();
  const UpdateText& handle = authorization.binding_handle;
  if (handle.empty() || handle.size() > kMaxBindingHandleUnits) return false;
  for (const wchar_t unit : handle) {
    if (!IsHandleUnit(unit)) return false;
  }
  if (authorization.generation < 1 || authorization.generation > 2147483647u) return false;
  std::wstring text;
  try {
    // Reserved up front, so the text never moves and leaves no copy behind.
    text.reserve(handle.size() + 128);
    text.append(L"Authorization: ZolmenUpdate binding_handle=\"");
    text.append(handle);
    text.append(L"\", generation=\"");
    AppendNumber(text, authorization.generation);
    text.append(L"\", expires_at=\"");
    AppendNumber(text, authorization.expires_at);
    text.append(L"\"\r\n");
  } catch (const std::bad_alloc&) {
    SecureWipe(text);
    return false;
  }
  header = SecretWideText(std::move(text));
  return true;
}

}  // namespace zolmen::windows_updater::engine
