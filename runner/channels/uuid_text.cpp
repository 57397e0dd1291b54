/*
 * Checks UUID text position by position: fixed hyphens, the version digit, the variant character,
 * and a lower-case hex digit everywhere else.
 */
#include "uuid_text.h"

#include "zolmen/lower_hex.h"

namespace zolmen::channels {

bool IsLowerCaseUuidV4(std::string_view text) noexcept {
  // Length is checked first, so the loop's indexing stays in range.
  if (text.size() != kUuidTextLength) return false;
  for (std::size_t i = 0; i < kUuidTextLength; ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (i == 14) {
      if (c != '4') return false;
    } else if (i == 19) {
      if (c != '8' && c != '9' && c != 'a' && c != 'b') return false;
    } else if (!IsLowerHexDigit(c)) {
      return false;
    }
  }
  return true;
}

}  // namespace zolmen::channels
