#pragma once
// The canonical text of "receipt.json": 25 members in ascending key order,
// no whitespace, no escapes, integers in plain decimal. The installed file
// must be exactly this text; it is never parsed as JSON.
#include <cstdint>
#include <vector>

#include "install_identity.h"
#include "readiness_pins.h"

namespace zolmen::readiness {

inline constexpr std::size_t kMaxReceiptSize = 16384;

// The text for these pins and this identity; empty when a pin rule (other
// than the one on receipt_sha256) is broken or the identity fields do not
// match the pins. Checks no path: the release tool writes receipts for an
// installation that does not run here.
[[nodiscard]] std::vector<std::uint8_t> WriteCanonicalReceipt(const ReadinessPinSet& pins,
                                                              const InstallIdentity& identity);

// The text the running installation's "receipt.json" must hold: empty
// unless the identity matches the pins, its executable path included
// (defined with the verification, which resolves that path).
[[nodiscard]] std::vector<std::uint8_t> BuildCanonicalReceipt(const ReadinessPinSet& pins,
                                                              const InstallIdentity& identity);

// Byte-for-byte equality of the installed file with a non-empty expected text.
[[nodiscard]] bool ReceiptMatches(const std::vector<std::uint8_t>& expected,
                                  const std::vector<std::uint8_t>& file) noexcept;

}  // namespace zolmen::readiness
