/*
 * Seals and opens the revoke state plaintext through the shared per-user protection helpers,
 * giving both directions the same description and entropy label, so a blob only opens with the
 * labels it was sealed with.
 */
#include "revoke_state_protection.h"

#include "files/user_data_protection.h"

namespace zolmen::revoke {
namespace {

constexpr wchar_t kDescription[] = L"ZOLMEN CLOSED running revoke state v1";
constexpr char kEntropyLabel[] = "zolmen-closed-revoke-state-entropy1";
// The entropy is the label's bytes without the terminating zero; the assertion stops the build if
// the label's length ever changes.
constexpr std::size_t kEntropySize = sizeof kEntropyLabel - 1;  // no terminator
static_assert(kEntropySize == 35);

files::ProtectionLabels Labels() noexcept {
  return files::ProtectionLabels{kDescription, reinterpret_cast<const std::uint8_t*>(kEntropyLabel), kEntropySize};
}

}  // namespace

bool ProtectState(const std::uint8_t* plain, std::size_t size, SecureBytes& out) noexcept {
  return files::ProtectForUser(plain, size, Labels(), out);
}

bool UnprotectState(const std::uint8_t* blob, std::size_t size, SecureBytes& out) noexcept {
  return files::UnprotectForUser(blob, size, Labels(), out);
}

}  // namespace zolmen::revoke
