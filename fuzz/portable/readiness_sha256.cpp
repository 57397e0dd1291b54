// The readiness hash for the native fuzz build: OpenSSL in place of CNG, with
// the same refusals of the arguments.
#include <openssl/sha.h>

#include "sha256.h"

namespace zolmen::readiness {

bool Sha256(const std::uint8_t* data, std::size_t size, std::uint8_t* digest) noexcept {
  if (size > 0xFFFFFFFFu || digest == nullptr || (data == nullptr && size != 0)) return false;
  static const std::uint8_t kNothing = 0;
  ::SHA256(size == 0 ? &kNothing : data, size, digest);
  return true;
}

}  // namespace zolmen::readiness
