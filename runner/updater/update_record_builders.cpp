/*
 * Turns method-channel values into update records and refuses any value that breaks a rule. Each
 * builder first requires an exact map, then reads the fields in a fixed order through the shared
 * text, sequence and ranged-integer readers. It stops at the first failure, so a partly filled
 * record is never returned. Expiry strings pass a shape check, then digit parsing, then a round
 * trip through the system's calendar conversion. MakeVerifiedMsix works the other way, copying a
 * release's fields beside a verification id.
 */
#include "update_record_builders.h"

#include <cstddef>
#include <string>
#include <utility>

#include "channels/method_channel_args.h"
#include "public_ticket.h"
#include "utc_calendar.h"
#include "utf8.h"

namespace zolmen::windows_updater {
namespace {

using channels::FindKey;
using channels::ReadInteger;
using channels::ReadMap;
using channels::ReadString;
using flutter::EncodableMap;
using flutter::EncodableValue;

// Sequences and generations share this ceiling, the largest int32, so the later cast to uint32 in
// ReadSequenceInto never wraps.
constexpr std::int64_t kMaxSequence = 2147483647;
// The value is held as int64 on the way in, so 4294967296, one past the uint32 range, still fits;
// the minimum of 1 refuses an empty package.
constexpr std::int64_t kMaxSizeBytes = 4294967296;        // 4 GiB exactly is allowed
constexpr std::int64_t kMaxStatementTime = 253402300799;  // 9999-12-31T23:59:59Z

// A file time counts 100-nanosecond units from 1601-01-01, so dividing by the first constant and
// subtracting the second gives seconds since 1970.
constexpr std::uint64_t kFileTimeUnitsPerSecond = 10000000;
constexpr std::uint64_t kSecondsFrom1601To1970 = 11644473600;

constexpr std::size_t kShortTimestampLength = 24;  // YYYY-MM-DDTHH:MM:SS.fffZ
constexpr std::size_t kLongTimestampLength = 27;   // YYYY-MM-DDTHH:MM:SS.ffffffZ

const EncodableValue* Entry(const EncodableMap& map, const char* key) { return FindKey(map, key); }

// Text fields are read one after the other; the first failure ends the build.
bool ReadTextInto(const EncodableMap& map, const char* key, UpdateText& out) {
  // out is written only on success, so a failed read leaves the record's field untouched.
  std::optional<UpdateText> text = ReadUpdateText(Entry(map, key));
  if (!text) return false;
  out = std::move(*text);
  return true;
}

bool ReadSequenceInto(const EncodableMap& map, const char* key, std::uint32_t& out) {
  // Zero and negative values fail the range check, so a stored sequence or generation is always at
  // least 1.
  const std::optional<std::int64_t> value = ReadIntegerInRange(Entry(map, key), 1, kMaxSequence);
  if (!value) return false;
  out = static_cast<std::uint32_t>(*value);
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Callers run this only after HasTimestampShape has confirmed every position read is a digit; four
// digits reach at most 9999, inside uint16.
std::uint16_t Digits(std::string_view text, std::size_t offset, std::size_t count) {
  std::uint16_t value = 0;
  for (std::size_t i = 0; i < count; ++i) value = static_cast<std::uint16_t>(value * 10 + (text[offset + i] - '0'));
  return value;
}

// Checks the fixed shape: separators where they belong, digits elsewhere.
bool HasTimestampShape(std::string_view text) {
  // In the short form the fraction takes positions 20 to 22 and 'Z' is at 23; in the long form the
  // fraction takes 20 to 25 and 'Z' is at 26.
  if (text.size() != kShortTimestampLength && text.size() != kLongTimestampLength) return false;
  const std::size_t last = text.size() - 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char expected = 0;
    switch (i) {
      case 4:
      case 7:
        expected = '-';
        break;
      case 10:
        expected = 'T';
        break;
      case 13:
      case 16:
        expected = ':';
        break;
      case 19:
        expected = '.';
        break;
      default:
        // A position with no separator that is not the last must be a digit; the last must be 'Z',
        // so a trailing numeric offset fails either the length check or this one.
        if (i == last) expected = 'Z';
        break;
    }
    // An expected value of zero marks a digit position.
    if (expected != 0 ? text[i] != expected : !IsDigit(text[i])) return false;
  }
  return true;
}

}  // namespace

const EncodableMap* ReadExactMap(const EncodableValue* value, std::initializer_list<std::string_view> keys) {
  const EncodableMap* map = ReadMap(value);
  // A map with an extra or a missing key fails here; because the sizes match and every listed key
  // is found, the map can hold no other entry.
  if (map == nullptr || map->size() != keys.size()) return nullptr;
  for (const std::string_view key : keys) {
    // The lookup builds a string EncodableValue, so a key stored as any other value type is not
    // found.
    if (map->find(EncodableValue(std::string(key))) == map->end()) return nullptr;
  }
  return map;
}

std::optional<UpdateText> ReadUpdateText(const EncodableValue* value) {
  const std::string* utf8 = ReadString(value);
  // A null or non-string value gives nullptr from ReadString; an empty string is refused before
  // any conversion.
  if (utf8 == nullptr || utf8->empty()) return std::nullopt;
  UpdateText text;
  if (!Utf8ToUtf16(*utf8, text)) return std::nullopt;
  return text;
}

std::optional<std::int64_t> ReadIntegerInRange(const EncodableValue* value, std::int64_t minimum,
                                               std::int64_t maximum) {
  const std::optional<std::int64_t> number = ReadInteger(value);
  // Both bounds are inclusive: with the range 1 to 2147483647, the values 0 and 2147483648 both
  // give nullopt.
  if (!number || *number < minimum || *number > maximum) return std::nullopt;
  return number;
}

std::optional<ReleaseRecord> BuildReleaseRecord(const EncodableValue* value) {
  // All sixteen keys, architecture included, must be present with no others before any field is
  // read.
  const EncodableMap* map = ReadExactMap(
      value, {"release_id", "sequence", "manifest_sha256", "url", "http_etag", "size_bytes", "package_sha256",
              "package_identity", "package_full_name", "application_id", "publisher", "package_version",
              "display_version", "architecture", "certificate_sha256", "timestamp_certificate_sha256"});
  if (map == nullptr) return std::nullopt;
  ReleaseRecord release;
  if (!ReadTextInto(*map, "release_id", release.release_id)) return std::nullopt;
  if (!ReadSequenceInto(*map, "sequence", release.sequence)) return std::nullopt;
  if (!ReadTextInto(*map, "manifest_sha256", release.manifest_sha256)) return std::nullopt;
  if (!ReadTextInto(*map, "url", release.url)) return std::nullopt;
  if (!ReadTextInto(*map, "http_etag", release.http_etag)) return std::nullopt;
  const std::optional<std::int64_t> size = ReadIntegerInRange(Entry(*map, "size_bytes"), 1, kMaxSizeBytes);
  if (!size) return std::nullopt;
  // The range check makes the value positive, so the conversion keeps it unchanged.
  release.size_bytes = static_cast<std::uint64_t>(*size);
  if (!ReadTextInto(*map, "package_sha256", release.package_sha256)) return std::nullopt;
  if (!ReadTextInto(*map, "package_identity", release.package_identity)) return std::nullopt;
  if (!ReadTextInto(*map, "package_full_name", release.package_full_name)) return std::nullopt;
  if (!ReadTextInto(*map, "application_id", release.application_id)) return std::nullopt;
  if (!ReadTextInto(*map, "publisher", release.publisher)) return std::nullopt;
  if (!ReadTextInto(*map, "package_version", release.package_version)) return std::nullopt;
  if (!ReadTextInto(*map, "display_version", release.display_version)) return std::nullopt;
  // Compared as bytes: "X64", "x64 " and "amd64" are not the architecture.
  const std::string* architecture = ReadString(Entry(*map, "architecture"));
  if (architecture == nullptr || *architecture != "x64") return std::nullopt;
  if (!ReadTextInto(*map, "certificate_sha256", release.certificate_sha256)) return std::nullopt;
  if (!ReadTextInto(*map, "timestamp_certificate_sha256", release.timestamp_certificate_sha256)) return std::nullopt;
  return release;
}

std::optional<UpdateAuthorization> BuildUpdateAuthorization(const EncodableValue* value) {
  const EncodableMap* map = ReadExactMap(value, {"binding_handle", "generation", "expires_at"});
  if (map == nullptr) return std::nullopt;
  UpdateAuthorization authorization;
  if (!ReadTextInto(*map, "binding_handle", authorization.binding_handle)) return std::nullopt;
  if (!ReadSequenceInto(*map, "generation", authorization.generation)) return std::nullopt;
  // A plain string, so an empty one passes here and is then refused by the length check in
  // ParseExpiresAt.
  const std::string* expires_at = ReadString(Entry(*map, "expires_at"));
  if (expires_at == nullptr) return std::nullopt;
  const std::optional<std::uint64_t> seconds = ParseExpiresAt(*expires_at);
  if (!seconds) return std::nullopt;
  authorization.expires_at = *seconds;
  return authorization;
}

std::optional<HighWater> BuildHighWater(const EncodableValue* value) {
  const EncodableMap* map = ReadExactMap(value, {"release_id", "sequence", "manifest_sha256"});
  if (map == nullptr) return std::nullopt;
  HighWater high_water;
  if (!ReadTextInto(*map, "release_id", high_water.release_id)) return std::nullopt;
  if (!ReadSequenceInto(*map, "sequence", high_water.sequence)) return std::nullopt;
  if (!ReadTextInto(*map, "manifest_sha256", high_water.manifest_sha256)) return std::nullopt;
  return high_water;
}

std::optional<PublicReleaseRequest> BuildPublicReleaseRequest(const EncodableValue* arguments) {
  const EncodableMap* map = ReadExactMap(arguments, {"release", "seed_sha256", "published_at", "expires_at"});
  if (map == nullptr) return std::nullopt;
  PublicReleaseRequest request;
  // The nested "release" must pass every rule of BuildReleaseRecord; any failure there empties the
  // whole request.
  std::optional<ReleaseRecord> release = BuildReleaseRecord(Entry(*map, "release"));
  if (!release) return std::nullopt;
  request.release = std::move(*release);
  if (!ReadTextInto(*map, "seed_sha256", request.seed_sha256)) return std::nullopt;
  // How the two times relate is the public profile's judgement.
  const std::optional<std::int64_t> published_at =
      ReadIntegerInRange(Entry(*map, "published_at"), 1, kMaxStatementTime);
  if (!published_at) return std::nullopt;
  const std::optional<std::int64_t> expires_at = ReadIntegerInRange(Entry(*map, "expires_at"), 1, kMaxStatementTime);
  if (!expires_at) return std::nullopt;
  request.published_at = *published_at;
  request.expires_at = *expires_at;
  return request;
}

std::optional<UpdateText> ReadPublicTicket(const EncodableValue* value) {
  std::optional<UpdateText> ticket = ReadUpdateText(value);
  // The size check runs first; the prefix comparison then takes at most the prefix's length from
  // the start.
  if (!ticket || ticket->size() != kPublicTicketLength ||
      std::wstring_view(*ticket).substr(0, kPublicTicketPrefix.size()) != kPublicTicketPrefix) {
    return std::nullopt;
  }
  return ticket;
}

std::optional<std::uint64_t> ParseExpiresAt(std::string_view text) {
  if (!HasTimestampShape(text)) return std::nullopt;
  UtcCalendarTime time;
  // Fields are taken at the offsets HasTimestampShape checked: year 0-3, month 5-6, day 8-9, hour
  // 11-12, minute 14-15, second 17-18.
  time.year = Digits(text, 0, 4);
  time.month = Digits(text, 5, 2);
  time.day = Digits(text, 8, 2);
  time.hour = Digits(text, 11, 2);
  time.minute = Digits(text, 14, 2);
  time.second = Digits(text, 17, 2);
  // Only milliseconds count; the long form's last three digits are ignored.
  time.milliseconds = Digits(text, 20, 3);
  std::uint64_t file_time = 0;
  UtcCalendarTime back;
  // The system may move an impossible date (29 February of a common year) to
  // a real one instead of refusing it; only the way back shows that.
  if (!ConvertThroughFileTime(time, file_time, back) || !(back == time)) return std::nullopt;
  // Integer division drops the part below a second: a file time of (11644473600 + 5) × 10000000 +
  // 1230000 gives 11644473605 seconds, which is returned as 5.
  const std::uint64_t seconds = file_time / kFileTimeUnitsPerSecond;
  // Dates from 1601 through the end of 1969 convert but are refused here, so the subtraction never
  // wraps.
  if (seconds < kSecondsFrom1601To1970) return std::nullopt;
  return seconds - kSecondsFrom1601To1970;
}

// Only the fields a verified candidate keeps are copied: url, http_etag, application_id and
// display_version are left out, and architecture was never stored.
VerifiedMsix MakeVerifiedMsix(UpdateText verification_id, const ReleaseRecord& release) {
  VerifiedMsix verified;
  verified.verification_id = std::move(verification_id);
  verified.release_id = release.release_id;
  verified.sequence = release.sequence;
  verified.manifest_sha256 = release.manifest_sha256;
  verified.size_bytes = release.size_bytes;
  verified.package_sha256 = release.package_sha256;
  verified.package_identity = release.package_identity;
  verified.package_full_name = release.package_full_name;
  verified.package_version = release.package_version;
  verified.publisher = release.publisher;
  verified.certificate_sha256 = release.certificate_sha256;
  verified.timestamp_certificate_sha256 = release.timestamp_certificate_sha256;
  return verified;
}

}  // namespace zolmen::windows_updater
