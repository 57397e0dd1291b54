// The digest text every pin comparison uses; kept apart from the CNG call so
// the native fuzz build can supply a portable hash beneath it.
#include <zolmen/lower_hex.h>
#include <zolmen/secure_wipe.h>

#include "sha256.h"

namespace zolmen::readiness {

std::string Sha256Hex(const std::vector<std::uint8_t>& data) {
  std::uint8_t digest[kSha256Size] = {};
  std::string hex;
  if (Sha256(data.data(), data.size(), digest)) hex = LowerHex(digest, sizeof(digest));
  SecureWipe(digest, sizeof(digest));
  return hex;
}

}  // namespace zolmen::readiness
