#include "record_types.h"

namespace zolmen::matrix_rust_platform {
namespace {

// Lower case only: the identifier has exactly one spelling.
[[nodiscard]] int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool decode_store_id(const std::string& store_id, StoreIdBytes& out) noexcept {
  if (store_id.size() != out.size() * 2) return false;
  StoreIdBytes bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int high = hex_value(store_id[2 * i]);
    const int low = hex_value(store_id[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    bytes[i] = static_cast<std::uint8_t>((high << 4) | low);
  }
  out = bytes;
  return true;
}

}  // namespace zolmen::matrix_rust_platform
