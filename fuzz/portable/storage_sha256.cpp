// The storage library's hash for the native fuzz build: the same digest
// through OpenSSL in place of the system's CNG provider.
#include <openssl/sha.h>

#include "sha256.h"

namespace zolmen::matrix_rust_platform {

bool sha256(const std::uint8_t* data, std::size_t size, Digest& out) noexcept {
  if (data == nullptr && size != 0) return false;
  static const std::uint8_t kNothing = 0;
  ::SHA256(size == 0 ? &kNothing : data, size, out.data());
  return true;
}

}  // namespace zolmen::matrix_rust_platform
