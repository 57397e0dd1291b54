/*
 * Fills a buffer from BCryptGenRandom's system-preferred generator; a null buffer, a size beyond
 * ULONG or a failing status returns false.
 */
#include "random_bytes.h"

#include <windows.h>
#include <bcrypt.h>

#include <climits>

namespace zolmen::matrix_rust_platform {

bool fill_random(std::uint8_t* data, std::size_t size) noexcept {
  if (size > ULONG_MAX || data == nullptr) return false;
  return ::BCryptGenRandom(nullptr, data, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG) >= 0;
}

}  // namespace zolmen::matrix_rust_platform
