/*
 * Checks and decodes store identifiers: 64 lower-case hex characters become 32 bytes, and each
 * pair forms one byte with its first character as the high nibble.
 */
#include "record_types.h"

namespace zolmen::matrix_rust_platform {
namespace {

// Lower case only: the identifier has exactly one spelling.
[[nodiscard]] int hex_value(unsigned char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool is_store_id_text(const std::uint8_t* text, std::uint64_t length) noexcept {
  if (text == nullptr || length != kStoreIdLength) return false;
  for (std::size_t i = 0; i < kStoreIdLength; ++i) {
    if (hex_value(text[i]) < 0) return false;
  }
  return true;
}

bool decode_store_id(const std::string& store_id, StoreIdBytes& out) noexcept {
  const auto* text = reinterpret_cast<const std::uint8_t*>(store_id.data());
  if (!is_store_id_text(text, store_id.size())) return false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    // For example, "a3" gives (10 << 4) | 3 = 0xa3. The text was validated above, so hex_value
    // never returns -1 here.
    out[i] = static_cast<std::uint8_t>((hex_value(text[2 * i]) << 4) | hex_value(text[2 * i + 1]));
  }
  return true;
}

}  // namespace zolmen::matrix_rust_platform
