#pragma once
// The vendor's release origin: the one host behind the update manifest and
// the package blobs, so the two locations can never name different sites.
// The host comes from the build's release configuration (its default, with
// no configuration, is the vendor's site).
#include <array>
#include <cstddef>
#include <string_view>

#include "release_configuration.inc"

namespace zolmen::windows_updater {

namespace origin_text {
// The three pieces of a location joined at compile time, with one
// terminating zero.
template <std::size_t A, std::size_t B, std::size_t C>
constexpr std::array<char, A + B + C - 2> Join(const char (&a)[A], const char (&b)[B], const char (&c)[C]) {
  std::array<char, A + B + C - 2> joined{};
  std::size_t at = 0;
  for (std::size_t i = 0; i + 1 < A; ++i) joined[at++] = a[i];
  for (std::size_t i = 0; i + 1 < B; ++i) joined[at++] = b[i];
  for (std::size_t i = 0; i + 1 < C; ++i) joined[at++] = c[i];
  joined[at] = '\0';
  return joined;
}

inline constexpr auto kManifest =
    Join("https://", release_configuration::kOriginHost, "/private/releases/stable/update-v2.json");
inline constexpr auto kBlobPrefix =
    Join("https://", release_configuration::kOriginHost, "/zolmen-closed/windows/blobs/sha256/");
}  // namespace origin_text

inline constexpr std::string_view kReleaseOriginHost = release_configuration::kOriginHost;

// The default manifest location; "fetchManifest" accepts exactly this text.
inline constexpr std::string_view kManifestLocation{origin_text::kManifest.data(), origin_text::kManifest.size() - 1};

// A public release's blob location is this prefix, the package's SHA-256 in
// lower-case hex, and the suffix.
inline constexpr std::string_view kBlobLocationPrefix{origin_text::kBlobPrefix.data(),
                                                      origin_text::kBlobPrefix.size() - 1};
inline constexpr std::string_view kBlobLocationSuffix = ".msix";

inline constexpr std::string_view kHttpsScheme = "https://";

static_assert(kManifestLocation.substr(0, kHttpsScheme.size()) == kHttpsScheme);
static_assert(kManifestLocation.substr(kHttpsScheme.size(), kReleaseOriginHost.size()) == kReleaseOriginHost);
static_assert(kManifestLocation.substr(kHttpsScheme.size() + kReleaseOriginHost.size()) ==
              "/private/releases/stable/update-v2.json");
static_assert(kBlobLocationPrefix.substr(0, kHttpsScheme.size()) == kHttpsScheme);
static_assert(kBlobLocationPrefix.substr(kHttpsScheme.size(), kReleaseOriginHost.size()) == kReleaseOriginHost);
static_assert(kBlobLocationPrefix.substr(kHttpsScheme.size() + kReleaseOriginHost.size()) ==
              "/zolmen-closed/windows/blobs/sha256/");

}  // namespace zolmen::windows_updater
