// The update channel's records built from a standard-codec method call. The
// input's first four bytes are a time offset, the rest the call. Every
// builder runs on the call's argument and on each of its map's values; each
// must build exactly when the value keeps the rules of
// update_record_builders.h and must carry the values over unchanged. A public
// release request that builds is judged by the release statement rules with
// a fixed configuration at its publication time plus the offset.
#include <flutter/encodable_value.h>
#include <flutter/standard_method_codec.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "public_profile_fixture.h"
#include "public_ticket.h"
#include "release_origin.h"
#include "release_statement.h"
#include "update_record_builders.h"
#include "utf8.h"
#include "value_rules.h"

using namespace zolmen::windows_updater;
using flutter::EncodableMap;
using flutter::EncodableValue;
using zolmen::fuzz::ExactMap;
using zolmen::fuzz::Find;
using zolmen::fuzz::IntegerIn;

namespace {

// Upper bound on published_at and expires_at in CheckPublicRequest.
constexpr std::int64_t kMaxStatementTime = 253402300799;  // 9999-12-31T23:59:59Z

// Text per the rules: a non-empty string of valid UTF-8.
bool IsText(const EncodableValue* value) {
  // A null value, a non-string or an empty string fails here. Only the success of the conversion
  // counts; the UTF-16 result is thrown away.
  const auto* utf8 = std::get_if<std::string>(value);
  std::wstring utf16;
  return utf8 != nullptr && !utf8->empty() && zolmen::Utf8ToUtf16(*utf8, utf16);
}

// The built text is the entry's string: it converts back to the same bytes.
bool SameText(const UpdateText& text, const EncodableMap& map, const char* key) {
  std::string utf8;
  // Callers use this only after a build succeeded, which already required IsText on the key. So
  // Find gives a string entry, and std::get does not throw.
  return !text.empty() && zolmen::Utf16ToUtf8(text, utf8) && utf8 == std::get<std::string>(*Find(map, key));
}

// Same order as the texts array in CheckRelease, so that index i pairs a built field with its key.
constexpr const char* kReleaseTextKeys[] = {"release_id",
                                            "manifest_sha256",
                                            "url",
                                            "http_etag",
                                            "package_sha256",
                                            "package_identity",
                                            "package_full_name",
                                            "application_id",
                                            "publisher",
                                            "package_version",
                                            "display_version",
                                            "certificate_sha256",
                                            "timestamp_certificate_sha256"};

// Sixteen keys: the thirteen text keys plus sequence, size_bytes and architecture. A build is
// expected only when ExactMap gives a map for them. Both numbers must also be in their ranges,
// every text key must be text, and architecture must be exactly the string x64.
void CheckRelease(const EncodableValue* value) {
  const std::optional<ReleaseRecord> release = BuildReleaseRecord(value);
  const EncodableMap* map =
      ExactMap(value, {"release_id", "sequence", "manifest_sha256", "url", "http_etag", "size_bytes", "package_sha256",
                       "package_identity", "package_full_name", "application_id", "publisher", "package_version",
                       "display_version", "architecture", "certificate_sha256", "timestamp_certificate_sha256"});
  bool expected = map != nullptr && IntegerIn(Find(*map, "sequence"), 1, 2147483647) &&
                  IntegerIn(Find(*map, "size_bytes"), 1, 4294967296);
  if (expected) {
    for (const char* key : kReleaseTextKeys) expected = expected && IsText(Find(*map, key));
    const auto* architecture = std::get_if<std::string>(Find(*map, "architecture"));
    expected = expected && architecture != nullptr && *architecture == "x64";
  }
  FUZZ_CHECK(release.has_value() == expected);
  if (!release) return;
  FUZZ_CHECK(release->sequence == *IntegerIn(Find(*map, "sequence"), 1, 2147483647));
  FUZZ_CHECK(static_cast<std::int64_t>(release->size_bytes) == *IntegerIn(Find(*map, "size_bytes"), 1, 4294967296));
  const UpdateText* texts[] = {&release->release_id,
                               &release->manifest_sha256,
                               &release->url,
                               &release->http_etag,
                               &release->package_sha256,
                               &release->package_identity,
                               &release->package_full_name,
                               &release->application_id,
                               &release->publisher,
                               &release->package_version,
                               &release->display_version,
                               &release->certificate_sha256,
                               &release->timestamp_certificate_sha256};
  // Each built text must convert back to exactly the UTF-8 of its own entry.
  for (std::size_t i = 0; i < std::size(texts); ++i) FUZZ_CHECK(SameText(*texts[i], *map, kReleaseTextKeys[i]));
}

// expires_at must be a string that ParseExpiresAt accepts. Any other entry leaves it empty, and a
// build is then expected to fail.
void CheckAuthorization(const EncodableValue* value) {
  const std::optional<UpdateAuthorization> authorization = BuildUpdateAuthorization(value);
  const EncodableMap* map = ExactMap(value, {"binding_handle", "generation", "expires_at"});
  std::optional<std::uint64_t> expires_at;
  if (map != nullptr) {
    if (const auto* text = std::get_if<std::string>(Find(*map, "expires_at"))) expires_at = ParseExpiresAt(*text);
  }
  const bool expected = map != nullptr && IsText(Find(*map, "binding_handle")) &&
                        IntegerIn(Find(*map, "generation"), 1, 2147483647) && expires_at.has_value();
  FUZZ_CHECK(authorization.has_value() == expected);
  if (!authorization) return;
  FUZZ_CHECK(SameText(authorization->binding_handle, *map, "binding_handle"));
  FUZZ_CHECK(authorization->generation == *IntegerIn(Find(*map, "generation"), 1, 2147483647));
  FUZZ_CHECK(authorization->expires_at == *expires_at);
}

// The same three-key rule as a control record's high water, here read from a map.
void CheckHighWater(const EncodableValue* value) {
  const std::optional<HighWater> high_water = BuildHighWater(value);
  const EncodableMap* map = ExactMap(value, {"release_id", "sequence", "manifest_sha256"});
  const bool expected = map != nullptr && IsText(Find(*map, "release_id")) &&
                        IntegerIn(Find(*map, "sequence"), 1, 2147483647) && IsText(Find(*map, "manifest_sha256"));
  FUZZ_CHECK(high_water.has_value() == expected);
  if (!high_water) return;
  FUZZ_CHECK(SameText(high_water->release_id, *map, "release_id"));
  FUZZ_CHECK(high_water->sequence == *IntegerIn(Find(*map, "sequence"), 1, 2147483647));
  FUZZ_CHECK(SameText(high_water->manifest_sha256, *map, "manifest_sha256"));
}

// Accepted only for valid UTF-8 that converts to 44 UTF-16 units and whose UTF-8 starts with
// public_msix_. The result must be that UTF-16 text, of length kPublicTicketLength.
void CheckTicket(const EncodableValue* value) {
  const std::optional<UpdateText> ticket = ReadPublicTicket(value);
  std::wstring utf16;
  const auto* utf8 = std::get_if<std::string>(value);
  const bool expected = utf8 != nullptr && !utf8->empty() && zolmen::Utf8ToUtf16(*utf8, utf16) && utf16.size() == 44 &&
                        utf8->compare(0, 12, "public_msix_") == 0;
  FUZZ_CHECK(ticket.has_value() == expected);
  if (ticket) FUZZ_CHECK(*ticket == utf16 && ticket->size() == kPublicTicketLength);
}

// Four dot-separated parts of 1 to 20 digits, each at most 65535.
void CheckDottedVersion(std::wstring_view text) {
  const std::optional<std::uint64_t> packed = ParseDottedVersion(text);
  std::uint64_t expected = 0;
  std::size_t parts = 0;
  bool valid = true;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size() && valid; ++i) {
    // Characters other than dots only have to be digits. A dot, or the end of the text, closes the
    // current part; the loop stops at the first failure.
    if (i < text.size() && text[i] != L'.') {
      valid = text[i] >= L'0' && text[i] <= L'9';
      continue;
    }
    const std::wstring_view part = text.substr(start, i - start);
    start = i + 1;
    ++parts;
    // An all-zero part such as 000 leaves significant empty, and its value is 0.
    const std::size_t first = part.find_first_not_of(L'0');
    const std::wstring_view significant = first == std::wstring_view::npos ? std::wstring_view() : part.substr(first);
    valid = !part.empty() && part.size() <= 20 && significant.size() <= 5 && parts <= 4;
    std::uint64_t value = 0;
    for (const wchar_t digit : significant) value = value * 10 + static_cast<std::uint64_t>(digit - L'0');
    valid = valid && value <= 65535;
    // Shifts earlier parts up 16 bits. After four parts the first part sits in bits 48 to 63.
    expected = expected << 16 | value;
  }
  valid = valid && parts == 4;
  FUZZ_CHECK(packed.has_value() == valid);
  if (packed) FUZZ_CHECK(*packed == expected);
}

// Exactly 64 units, lowercase hex digits only.
bool IsSha256Hex(const UpdateText& text) {
  return text.size() == 64 && text.find_first_not_of(L"0123456789abcdef") == std::wstring::npos;
}

// Widens each byte to one unit, so it only suits ASCII text.
UpdateText Wide(std::string_view ascii) { return UpdateText(ascii.begin(), ascii.end()); }

// Does nothing unless the statement is accepted at now = published_at + offset; the offset is
// signed, so now can fall before or after publication. When it is accepted, every rule it implies
// is asserted.
void CheckStatement(const PublicReleaseRequest& request, std::int32_t offset) {
  const PublicProfileConfiguration configuration = test_support::TestConfiguration();
  const std::int64_t now = request.published_at + offset;
  if (!CheckReleaseStatement(request, configuration, now)) return;
  const ReleaseRecord& release = request.release;
  FUZZ_CHECK(request.seed_sha256 == configuration.seed_sha256);
  // Publication may be up to 300 seconds after now, and expiry must be strictly after now. For
  // example, published_at 1000 with offset -300 gives now 700, and 1000 <= 1000 holds.
  FUZZ_CHECK(request.published_at <= now + 300 && request.expires_at > now);
  FUZZ_CHECK(request.expires_at > request.published_at && request.expires_at - request.published_at <= 604800);
  FUZZ_CHECK(release.release_id.size() >= 12 && release.release_id.size() <= 64 &&
             release.release_id.compare(0, 4, L"rel_") == 0);
  FUZZ_CHECK(IsSha256Hex(release.manifest_sha256) && IsSha256Hex(release.package_sha256) &&
             IsSha256Hex(release.timestamp_certificate_sha256));
  FUZZ_CHECK(release.url == Wide(kBlobLocationPrefix) + release.package_sha256 + Wide(kBlobLocationSuffix));
  FUZZ_CHECK(release.http_etag == L"\"sha256-" + release.package_sha256 + L"\"");
  FUZZ_CHECK(release.package_identity == kPublicPackageName && release.application_id == kPublicApplicationId);
  FUZZ_CHECK(ParseDottedVersion(release.package_version).has_value());
  FUZZ_CHECK(release.package_full_name == test_support::FullNameFor(release.package_version));
  FUZZ_CHECK(release.publisher == configuration.publisher);
  FUZZ_CHECK(release.certificate_sha256 == configuration.certificate_sha256);

  // Fresh only within its window, and bound to the configured seed.
  FUZZ_CHECK(!CheckReleaseStatement(request, configuration, request.expires_at));
  // One second before the 300-second allowance for a publication time later than now.
  FUZZ_CHECK(!CheckReleaseStatement(request, configuration, request.published_at - 301));
  PublicProfileConfiguration other_seed = configuration;
  other_seed.seed_sha256[0] = L'6';
  FUZZ_CHECK(!CheckReleaseStatement(request, other_seed, now));
}

// Needs exactly these four keys, a release that builds on its own, seed text, and both times in 1
// to kMaxStatementTime. Their order and freshness are judged only later, in CheckStatement.
void CheckPublicRequest(const EncodableValue* value, std::int32_t offset) {
  const std::optional<PublicReleaseRequest> request = BuildPublicReleaseRequest(value);
  const EncodableMap* map = ExactMap(value, {"release", "seed_sha256", "published_at", "expires_at"});
  const bool expected = map != nullptr && BuildReleaseRecord(Find(*map, "release")).has_value() &&
                        IsText(Find(*map, "seed_sha256")) &&
                        IntegerIn(Find(*map, "published_at"), 1, kMaxStatementTime) &&
                        IntegerIn(Find(*map, "expires_at"), 1, kMaxStatementTime);
  FUZZ_CHECK(request.has_value() == expected);
  if (!request) return;
  FUZZ_CHECK(SameText(request->seed_sha256, *map, "seed_sha256"));
  FUZZ_CHECK(request->published_at == *IntegerIn(Find(*map, "published_at"), 1, kMaxStatementTime));
  FUZZ_CHECK(request->expires_at == *IntegerIn(Find(*map, "expires_at"), 1, kMaxStatementTime));
  FUZZ_CHECK(request->release.release_id == BuildReleaseRecord(Find(*map, "release"))->release_id);
  CheckStatement(*request, offset);
  const ReleaseRecord& release = request->release;
  // The built texts, whatever they hold, are reused as extra inputs for the version parser.
  for (const UpdateText* text :
       {&release.package_version, &release.display_version, &release.release_id, &release.package_full_name}) {
    CheckDottedVersion(*text);
  }
}

// Each checker runs on the same value, and each must refuse the shapes it does not own. A string
// value that is valid UTF-8 also goes to the version parser.
void CheckAll(const EncodableValue* value, std::int32_t offset) {
  CheckRelease(value);
  CheckAuthorization(value);
  CheckHighWater(value);
  CheckTicket(value);
  CheckPublicRequest(value, offset);
  if (const auto* text = std::get_if<std::string>(value)) {
    std::wstring utf16;
    if (zolmen::Utf8ToUtf16(*text, utf16)) CheckDottedVersion(utf16);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zolmen::fuzz::InputReader input(data, size);
  // The first four bytes are read as the signed time offset before the rest is taken as the
  // message.
  const auto offset = input.Integer<std::int32_t>();
  const std::vector<std::uint8_t> message = input.Rest();
  const auto call = flutter::StandardMethodCodec::GetInstance().DecodeMethodCall(message);
  // Nothing is checked when the message does not decode as a method call.
  if (call == nullptr) return 0;
  CheckAll(call->arguments(), offset);
  // Only one level deep: each value of an argument map is checked, but not its keys.
  if (const auto* map = std::get_if<EncodableMap>(call->arguments())) {
    for (const auto& entry : *map) CheckAll(&entry.second, offset);
  }
  return 0;
}
