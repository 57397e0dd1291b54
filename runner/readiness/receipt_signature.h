#pragma once
// Verification of "receipt.sig" over the exact bytes of "receipt.json" with
// the keyring's P-256 key, through CNG.
#include <cstdint>
#include <vector>

#include "keyring.h"

namespace zolmen::readiness {

// True only for a low-form signature (see signature_form.h) that CNG
// verifies over the SHA-256 of message with the record's key. The form is
// checked before CNG is called.
[[nodiscard]] bool VerifyReceiptSignature(const KeyringRecord& record, const std::vector<std::uint8_t>& message,
                                          const std::vector<std::uint8_t>& signature) noexcept;

}  // namespace zolmen::readiness
