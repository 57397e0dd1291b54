#pragma once
// The public profile's rules for a release statement and for package
// versions: plain functions over the request and the configuration.
#include <cstdint>
#include <optional>
#include <string_view>

#include "update_records.h"

namespace zolmen::windows_updater {

// Fixed when the public profile is composed.
struct PublicProfileConfiguration {
  UpdateText seed_sha256;
  UpdateText certificate_sha256;
  UpdateText publisher;
  // At least 13 characters; the last 13 are the publisher id.
  UpdateText package_family_name;
};

inline constexpr std::wstring_view kPublicPackageName = L"Zolmen.DorivevAvazoduzi";
inline constexpr std::wstring_view kPublicApplicationId = L"ZolmenClosed";

// a.b.c.d with four parts of 1 to 20 digits, each at most 65535, packed as
// a << 48 | b << 32 | c << 16 | d; nothing for anything else.
[[nodiscard]] std::optional<std::uint64_t> ParseDottedVersion(std::wstring_view text) noexcept;

// True when the statement is fresh at now (seconds since 1970), bound to the
// configured seed, signer and publisher, and names this application's
// package at the release origin's blob location for its hash.
[[nodiscard]] bool CheckReleaseStatement(const PublicReleaseRequest& request,
                                         const PublicProfileConfiguration& configuration, std::int64_t now) noexcept;

}  // namespace zolmen::windows_updater
