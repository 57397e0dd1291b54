#pragma once
// The one-time ticket of the public profile: "public_msix_" followed by 32
// lower-case hexadecimal characters (16 random bytes), 44 characters in all.
#include <cstddef>
#include <string_view>

namespace zolmen::windows_updater {

inline constexpr std::wstring_view kPublicTicketPrefix = L"public_msix_";
inline constexpr std::size_t kPublicTicketRandomBytes = 16;
inline constexpr std::size_t kPublicTicketLength = 44;
static_assert(kPublicTicketPrefix.size() + 2 * kPublicTicketRandomBytes == kPublicTicketLength);

}  // namespace zolmen::windows_updater
