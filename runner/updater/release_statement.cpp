/*
 * Checks a public release statement field by field against the profile configuration and a clock
 * value, and turns dotted package versions into one packed 64-bit number. CheckReleaseStatement
 * runs a fixed chain of checks and returns false at the first one that fails. Composite fields
 * such as the etag, the blob location and the full name are not built as strings. Instead, Consume
 * and ConsumeAscii strip expected pieces, taken from the package hash, version and family name,
 * off the front of a view until nothing is left. The floor updater also calls ParseDottedVersion
 * to compare a candidate with the installed version.
 */
#include "release_statement.h"

#include <zolmen/lower_hex.h>

#include <cstddef>

#include "release_origin.h"

namespace zolmen::windows_updater {
namespace {

constexpr std::int64_t kPublishedAtLeeway = 300;        // seconds a clock may run ahead
constexpr std::int64_t kLongestStatementLife = 604800;  // seven days
constexpr std::uint64_t kMaxSizeBytes = 4294967296;
constexpr std::size_t kSha256HexLength = 64;
constexpr std::size_t kMinReleaseIdLength = 12;
constexpr std::size_t kMaxReleaseIdLength = 64;
constexpr std::size_t kPublisherIdLength = 13;
constexpr std::size_t kVersionParts = 4;
constexpr std::size_t kMaxVersionPartDigits = 20;
constexpr std::uint64_t kMaxVersionPart = 65535;

constexpr std::wstring_view kReleaseIdPrefix = L"rel_";
constexpr std::wstring_view kFullNameArchitecture = L"_x64__";

// Non-ASCII units are rejected before narrowing, so a wide unit whose low byte is a hex digit
// (0x0161 narrows to 0x61) cannot pass.
bool IsLowerHexUnit(wchar_t unit) { return unit < 0x80 && IsLowerHexDigit(static_cast<char>(unit)); }

bool IsSha256Hex(std::wstring_view text) {
  if (text.size() != kSha256HexLength) return false;
  for (const wchar_t unit : text) {
    if (!IsLowerHexUnit(unit)) return false;
  }
  return true;
}

bool IsReleaseIdUnit(wchar_t unit) {
  return (unit >= L'a' && unit <= L'z') || (unit >= L'0' && unit <= L'9') || unit == L'.' || unit == L'-' ||
         unit == L'_';
}

// The 12 to 64 units include the 4-unit prefix, which itself uses only allowed units, so 8 to 60
// units follow it.
bool IsReleaseId(std::wstring_view text) {
  if (text.size() < kMinReleaseIdLength || text.size() > kMaxReleaseIdLength) return false;
  if (text.substr(0, kReleaseIdPrefix.size()) != kReleaseIdPrefix) return false;
  for (const wchar_t unit : text) {
    if (!IsReleaseIdUnit(unit)) return false;
  }
  return true;
}

// Takes piece off the front of rest when rest starts with it. Composite
// values are compared piece by piece, so the check allocates nothing.
bool Consume(std::wstring_view& rest, std::wstring_view piece) {
  if (rest.substr(0, piece.size()) != piece) return false;
  rest.remove_prefix(piece.size());
  return true;
}

// Each narrow character is widened through unsigned char so ASCII compares unit for unit; a
// shorter rest fails before any index is read.
bool ConsumeAscii(std::wstring_view& rest, std::string_view ascii) {
  if (rest.size() < ascii.size()) return false;
  for (std::size_t i = 0; i < ascii.size(); ++i) {
    if (rest[i] != static_cast<wchar_t>(static_cast<unsigned char>(ascii[i]))) return false;
  }
  rest.remove_prefix(ascii.size());
  return true;
}

// With now = 1000, published_at 1300 passes (within the leeway) and 1301 fails; expires_at must be
// after both now and published_at, and published 1000 allows expires up to 605800.
bool IsFresh(const PublicReleaseRequest& request, std::int64_t now) {
  if (request.published_at < 1 || request.published_at > now + kPublishedAtLeeway) return false;
  if (request.expires_at <= now || request.expires_at <= request.published_at) return false;
  return request.expires_at - request.published_at <= kLongestStatementLife;
}

// "sha256-" and the package hash, between double quotes that are part of
// the value.
bool IsPackageEtag(std::wstring_view etag, std::wstring_view package_sha256) {
  return ConsumeAscii(etag, "\"sha256-") && Consume(etag, package_sha256) && ConsumeAscii(etag, "\"") && etag.empty();
}

bool IsBlobLocation(std::wstring_view url, std::wstring_view package_sha256) {
  return ConsumeAscii(url, kBlobLocationPrefix) && Consume(url, package_sha256) &&
         ConsumeAscii(url, kBlobLocationSuffix) && url.empty();
}

// The statement's own version text is consumed, so package_full_name must spell exactly the same
// version as package_version, not just an equal number.
bool IsPackageFullName(std::wstring_view full_name, std::wstring_view version, std::wstring_view family_name) {
  if (family_name.size() < kPublisherIdLength) return false;
  const std::wstring_view publisher_id = family_name.substr(family_name.size() - kPublisherIdLength);
  return Consume(full_name, kPublicPackageName) && ConsumeAscii(full_name, "_") && Consume(full_name, version) &&
         Consume(full_name, kFullNameArchitecture) && Consume(full_name, publisher_id) && full_name.empty();
}

}  // namespace

std::optional<std::uint64_t> ParseDottedVersion(std::wstring_view text) noexcept {
  std::uint64_t packed = 0;
  std::size_t parts = 0;
  for (;;) {
    const std::size_t dot = text.find(L'.');
    const std::wstring_view part = text.substr(0, dot);
    // Counting before parsing makes a fifth part fail at once, whatever it holds.
    if (++parts > kVersionParts) return std::nullopt;
    // Empty parts, as in "1..2.3.4" or a trailing dot, fail here; leading zeros are allowed up to
    // 20 digits.
    if (part.empty() || part.size() > kMaxVersionPartDigits) return std::nullopt;
    std::uint64_t value = 0;
    for (const wchar_t unit : part) {
      if (unit < L'0' || unit > L'9') return std::nullopt;
      const std::uint64_t digit = static_cast<std::uint64_t>(unit - L'0');
      // Twenty digits can exceed 64 bits, and the 65535 cap is applied only after the loop, so
      // this guard is needed.
      if (value > (UINT64_MAX - digit) / 10) return std::nullopt;  // would overflow
      value = value * 10 + digit;
    }
    if (value > kMaxVersionPart) return std::nullopt;
    packed = (packed << 16) | value;
    // On the last part find returned npos, and substr(0, npos) took the whole remaining text.
    if (dot == std::wstring_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  // Fewer parts, such as "1.2.3", end here.
  if (parts != kVersionParts) return std::nullopt;
  return packed;
}

bool CheckReleaseStatement(const PublicReleaseRequest& request, const PublicProfileConfiguration& configuration,
                           std::int64_t now) noexcept {
  const ReleaseRecord& release = request.release;
  // The seed binding is checked first, so a statement for another seed is rejected before any
  // other field is read.
  if (request.seed_sha256 != configuration.seed_sha256) return false;
  if (!IsFresh(request, now)) return false;
  if (!IsReleaseId(release.release_id)) return false;
  if (release.sequence == 0) return false;
  if (!IsSha256Hex(release.manifest_sha256) || !IsSha256Hex(release.package_sha256)) return false;
  if (release.size_bytes < 1 || release.size_bytes > kMaxSizeBytes) return false;
  if (!IsPackageEtag(release.http_etag, release.package_sha256)) return false;
  if (!IsBlobLocation(release.url, release.package_sha256)) return false;
  if (release.package_identity != kPublicPackageName || release.application_id != kPublicApplicationId) return false;
  // The version is only checked for form here; the comparison with the installed floor happens in
  // the updater.
  if (!ParseDottedVersion(release.package_version)) return false;
  if (!IsPackageFullName(release.package_full_name, release.package_version, configuration.package_family_name)) {
    return false;
  }
  if (release.publisher != configuration.publisher) return false;
  if (release.certificate_sha256 != configuration.certificate_sha256) return false;
  // The timestamp certificate hash is checked only for form, against no configured value.
  return IsSha256Hex(release.timestamp_certificate_sha256);
}

}  // namespace zolmen::windows_updater
