#pragma once
// The vendor's release origin: the one host behind the update manifest and
// the package blobs, so the two locations can never name different sites.
#include <string_view>

namespace zolmen::windows_updater {

inline constexpr std::string_view kReleaseOriginHost = "releases.zolmen.app";

// The default manifest location; "fetchManifest" accepts exactly this text.
// Spelled out because string_view constants cannot be concatenated at compile
// time; the checks below keep it in step with the host.
inline constexpr std::string_view kManifestLocation =
    "https://releases.zolmen.app/private/releases/stable/update-v2.json";

// A public release's blob location is this prefix, the package's SHA-256 in
// lower-case hex, and the suffix.
inline constexpr std::string_view kBlobLocationPrefix =
    "https://releases.zolmen.app/zolmen-closed/windows/blobs/sha256/";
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
