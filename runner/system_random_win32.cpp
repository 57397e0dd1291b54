/*
 * Fills a buffer from the system-preferred generator through BCryptGenRandom, refusing sizes that
 * do not fit its ULONG length.
 */
#include "system_random.h"

#include <windows.h>

#include <bcrypt.h>
#include <climits>

namespace zolmen {

bool DrawSystemRandom(std::uint8_t* data, std::size_t size) noexcept {
  if (size > ULONG_MAX) return false;
  return BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, data, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

}  // namespace zolmen
