// The update records as the channel builds them from application values:
// every rule, as tables of values that must pass or fail.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "field_edges.h"
#include "update_values_support.h"
#include "updater/update_record_builders.h"

namespace zolmen::windows_updater {
namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using test_support::AuthorizationMap;
using test_support::PublicRequestMap;
using test_support::Text;
using test_support::ValidReleaseMap;
using test_support::With;
using test_support::Without;

// "\xED\xA0\x80" is the UTF-8 form of the lone surrogate U+D800: not valid
// UTF-8, so never text.
const char kEncodedSurrogate[] = "a\xED\xA0\x80z";

// The expected strings are the values in ValidReleaseMap. Each one is read back as UTF-16 text,
// and the integers keep their exact values.
TEST(ReleaseRecordBuilder, KeepsEveryFieldOfAValidRelease) {
  const EncodableValue value(ValidReleaseMap());
  const std::optional<ReleaseRecord> release = BuildReleaseRecord(&value);
  ASSERT_TRUE(release.has_value());
  EXPECT_EQ(release->release_id, L"rel_2026.12-a_1");
  EXPECT_EQ(release->sequence, 7u);
  EXPECT_EQ(release->http_etag, L"\"sha256-aa\"");
  EXPECT_EQ(release->size_bytes, 1024u);
  EXPECT_EQ(release->package_full_name, L"Zolmen.DorivevAvazoduzi_1.2.3.4_x64__abc");
  EXPECT_EQ(release->display_version, L"1.2.3");
  EXPECT_EQ(release->timestamp_certificate_sha256, L"dd");
}

// UTF-8 text becomes UTF-16. The two-byte form becomes one unit and the four-byte form becomes the
// two units shown.
TEST(ReleaseRecordBuilder, ConvertsTextToUtf16) {
  const EncodableValue value(With(ValidReleaseMap(), "display_version", Text("1.2 \xC3\xA9\xF0\x9F\x98\x80")));
  const std::optional<ReleaseRecord> release = BuildReleaseRecord(&value);
  ASSERT_TRUE(release.has_value());
  EXPECT_EQ(release->display_version, std::wstring(L"1.2 \u00e9\xD83D\xDE00"));
}

// sequence is accepted from 1 to 2147483647 and size_bytes from 1 to 4294967296, sent in either
// codec width. A 32-bit -1 is refused instead of being reinterpreted as a large unsigned value. A
// string, bool or double is refused even when it spells a valid number.
TEST(ReleaseRecordBuilder, IntegerRangesAndWidths) {
  struct Case {
    const char* name;
    const char* key;
    EncodableValue value;
    bool passes;
  };
  const std::vector<Case> cases = {
      {"sequence 0", "sequence", EncodableValue(int32_t{0}), false},
      {"sequence 32-bit -1 does not wrap", "sequence", EncodableValue(int32_t{-1}), false},
      {"sequence 64-bit -1", "sequence", EncodableValue(int64_t{-1}), false},
      {"sequence 2147483648", "sequence", EncodableValue(int64_t{2147483648}), false},
      {"sequence 64-bit 4294967295", "sequence", EncodableValue(int64_t{4294967295}), false},
      {"sequence 1", "sequence", EncodableValue(int32_t{1}), true},
      {"sequence 64-bit 1", "sequence", EncodableValue(int64_t{1}), true},
      {"sequence 2147483647", "sequence", EncodableValue(int32_t{2147483647}), true},
      {"sequence as string", "sequence", Text("1"), false},
      {"sequence as bool", "sequence", EncodableValue(true), false},
      {"sequence as double", "sequence", EncodableValue(1.0), false},
      {"size_bytes 0", "size_bytes", EncodableValue(int32_t{0}), false},
      {"size_bytes 32-bit -1", "size_bytes", EncodableValue(int32_t{-1}), false},
      {"size_bytes 4294967297", "size_bytes", EncodableValue(int64_t{4294967297}), false},
      {"size_bytes 4294967296", "size_bytes", EncodableValue(int64_t{4294967296}), true},
      {"size_bytes 32-bit 1", "size_bytes", EncodableValue(int32_t{1}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EncodableValue value(With(ValidReleaseMap(), c.key, c.value));
    const std::optional<ReleaseRecord> release = BuildReleaseRecord(&value);
    ASSERT_EQ(release.has_value(), c.passes);
    if (!c.passes) continue;
    // Only int32_t and int64_t cases can pass, so the expected value is read from whichever width
    // the case used.
    const std::int64_t expected =
        std::holds_alternative<int32_t>(c.value) ? std::get<int32_t>(c.value) : std::get<int64_t>(c.value);
    if (std::string(c.key) == "sequence") {
      // The casts match the field types: sequence is compared as 32-bit unsigned and size_bytes as
      // 64-bit unsigned.
      EXPECT_EQ(release->sequence, static_cast<std::uint32_t>(expected));
    } else {
      EXPECT_EQ(release->size_bytes, static_cast<std::uint64_t>(expected));
    }
  }
}

// Every integer of every record, at both ends of its range and just outside
// them, sent in each codec width that can hold the value. A value inside
// is kept as sent.
TEST(UpdateRecordIntegers, EveryBoundHoldsAtBothEdgesInEitherWidth) {
  using Read = std::function<std::optional<std::int64_t>(const EncodableValue&)>;
  // Each field gives its inclusive range and a reader that builds the whole record with the value
  // in place.
  struct Field {
    const char* name;
    std::int64_t low;
    std::int64_t high;
    Read read;  // builds the record with the value in place; the field, or nothing
  };
  // Most of these bounds are 2147483647. size_bytes reaches 4294967296, and the two public times
  // reach 253402300799, the seconds the parser table below gives for the last second of year 9999.
  const std::vector<Field> fields = {
      {"release sequence", 1, 2147483647,
       [](const EncodableValue& v) -> std::optional<std::int64_t> {
         const EncodableValue value(With(ValidReleaseMap(), "sequence", v));
         const auto built = BuildReleaseRecord(&value);
         if (!built) return std::nullopt;
         return built->sequence;
       }},
      {"release size_bytes", 1, 4294967296,
       [](const EncodableValue& v) -> std::optional<std::int64_t> {
         const EncodableValue value(With(ValidReleaseMap(), "size_bytes", v));
         const auto built = BuildReleaseRecord(&value);
         if (!built) return std::nullopt;
         // size_bytes is unsigned 64-bit. Every value inside its range fits in int64_t, so the
         // cast back changes nothing for a kept value.
         return static_cast<std::int64_t>(built->size_bytes);
       }},
      {"authorization generation", 1, 2147483647,
       [](const EncodableValue& v) -> std::optional<std::int64_t> {
         const EncodableValue value(With(AuthorizationMap(), "generation", v));
         const auto built = BuildUpdateAuthorization(&value);
         if (!built) return std::nullopt;
         return built->generation;
       }},
      {"high water sequence", 1, 2147483647,
       [](const EncodableValue& v) -> std::optional<std::int64_t> {
         const EncodableValue value(With(test_support::HighWaterMap(), "sequence", v));
         const auto built = BuildHighWater(&value);
         if (!built) return std::nullopt;
         return built->sequence;
       }},
      {"public published_at", 1, 253402300799,
       [](const EncodableValue& v) -> std::optional<std::int64_t> {
         const EncodableValue value(With(PublicRequestMap(), "published_at", v));
         const auto built = BuildPublicReleaseRequest(&value);
         if (!built) return std::nullopt;
         return built->published_at;
       }},
      {"public expires_at", 1, 253402300799,
       [](const EncodableValue& v) -> std::optional<std::int64_t> {
         const EncodableValue value(With(PublicRequestMap(), "expires_at", v));
         const auto built = BuildPublicReleaseRequest(&value);
         if (!built) return std::nullopt;
         return built->expires_at;
       }},
  };
  for (const Field& field : fields) {
    for (const auto& edge : zolmen::test_support::RangeEdges<std::int64_t>(field.low, field.high)) {
      // Every edge is sent as 64 bits. It is also sent as 32 bits when it fits, so 2147483647 goes
      // both ways while 2147483648 goes only as 64 bits.
      std::vector<EncodableValue> widths = {EncodableValue(edge.value)};
      if (edge.value >= std::numeric_limits<std::int32_t>::min() &&
          edge.value <= std::numeric_limits<std::int32_t>::max()) {
        widths.emplace_back(static_cast<std::int32_t>(edge.value));
      }
      for (const EncodableValue& sent : widths) {
        // The trace names the field, the edge, its value and the width sent, so a failure points
        // to one exact combination.
        SCOPED_TRACE(std::string(field.name) + " " + edge.name + " " + std::to_string(edge.value) +
                     (std::holds_alternative<std::int32_t>(sent) ? " as 32 bits" : " as 64 bits"));
        const std::optional<std::int64_t> kept = field.read(sent);
        EXPECT_EQ(kept.has_value(), edge.inside);
        // The value is compared only when it was kept. A wrongly missing value has already failed
        // the has_value expectation above.
        if (edge.inside && kept) EXPECT_EQ(*kept, edge.value);
      }
    }
  }
}

// Any single fault refuses the whole record. This covers architecture text that differs by case, a
// trailing blank or a different spelling, empty or null values, non-string values, invalid UTF-8,
// and key sets that are not exactly the expected ones.
TEST(ReleaseRecordBuilder, RejectsWrongTextAndArchitecture) {
  struct Case {
    const char* name;
    EncodableMap map;
  };
  const std::vector<Case> cases = {
      {"architecture X64", With(ValidReleaseMap(), "architecture", Text("X64"))},
      {"architecture with a trailing blank", With(ValidReleaseMap(), "architecture", Text("x64 "))},
      {"architecture amd64", With(ValidReleaseMap(), "architecture", Text("amd64"))},
      {"architecture empty", With(ValidReleaseMap(), "architecture", Text(""))},
      {"architecture null", With(ValidReleaseMap(), "architecture", EncodableValue())},
      {"display_version empty", With(ValidReleaseMap(), "display_version", Text(""))},
      {"release_id as bytes", With(ValidReleaseMap(), "release_id", EncodableValue(std::vector<uint8_t>{'r'}))},
      {"publisher with an encoded surrogate", With(ValidReleaseMap(), "publisher", Text(kEncodedSurrogate))},
      {"url with a cut sequence", With(ValidReleaseMap(), "url", Text("https://\xC3"))},
      {"one key more", With(ValidReleaseMap(), "extra", Text("x"))},
      {"architecture missing", Without(ValidReleaseMap(), "architecture")},
      {"architecture missing, another key in its place",
       With(Without(ValidReleaseMap(), "architecture"), "Architecture", Text("x64"))},
      {"integer key in place of a string key",
       [] {
         EncodableMap map = Without(ValidReleaseMap(), "architecture");
         // EncodableMap keys can be any EncodableValue. An integer key holding the right text
         // still leaves the string key missing.
         map[EncodableValue(int32_t{1})] = Text("x64");
         return map;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EncodableValue value(c.map);
    EXPECT_FALSE(BuildReleaseRecord(&value).has_value());
  }
  // A valid release wrapped in a list is refused, so the builder needs the map itself. A null
  // pointer is refused in the same way.
  const EncodableValue list(EncodableList{EncodableValue(ValidReleaseMap())});
  EXPECT_FALSE(BuildReleaseRecord(&list).has_value());
  EXPECT_FALSE(BuildReleaseRecord(nullptr).has_value());
}

// ReadUpdateText returns the UTF-16 text only for a non-empty string that is valid UTF-8. Anything
// else, including a non-string value, gives nullopt.
TEST(TextRule, AcceptsOnlyNonEmptyValidUtf8Strings) {
  struct Case {
    const char* name;
    EncodableValue value;
    std::optional<std::wstring> expected;
  };
  const std::vector<Case> cases = {
      {"ascii", Text("abc"), L"abc"},
      {"two-byte and four-byte forms", Text("\xC3\xA9\xF0\x9F\x98\x80"), std::wstring(L"\u00e9\xD83D\xDE00")},
      {"embedded zero kept", EncodableValue(std::string("a\0b", 3)), std::wstring(L"a\0b", 3)},
      {"empty", Text(""), std::nullopt},
      {"encoded surrogate", Text(kEncodedSurrogate), std::nullopt},
      {"overlong slash", Text("\xC0\xAF"), std::nullopt},
      {"lone continuation byte", Text("\x80"), std::nullopt},
      {"above U+10FFFF", Text("\xF4\x90\x80\x80"), std::nullopt},
      {"null", EncodableValue(), std::nullopt},
      {"integer", EncodableValue(int32_t{5}), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadUpdateText(&c.value), c.expected);
  }
}

// Seconds are counted from 1970 with the fraction cut off. "2026-12-06T10:00:00.999Z" gives
// 1796551200, the same result as ".000".
TEST(UpdateAuthorizationBuilder, KeepsFieldsAndDropsTheFraction) {
  const EncodableValue value(AuthorizationMap("2026-12-06T10:00:00.999Z"));
  const std::optional<UpdateAuthorization> authorization = BuildUpdateAuthorization(&value);
  ASSERT_TRUE(authorization.has_value());
  EXPECT_EQ(authorization->binding_handle, L"binding-1");
  EXPECT_EQ(authorization->generation, 3u);
  EXPECT_EQ(authorization->expires_at, 1796551200u);
}

// expires_at must be the timestamp text. An integer holding the right seconds is refused, and so
// is an empty string.
TEST(UpdateAuthorizationBuilder, RejectsWrongShapes) {
  const std::vector<std::pair<const char*, EncodableMap>> cases = {
      {"one key more", With(AuthorizationMap("2026-12-06T10:00:00.000Z"), "scope", Text("x"))},
      {"generation missing", Without(AuthorizationMap("2026-12-06T10:00:00.000Z"), "generation")},
      {"generation 0", With(AuthorizationMap("2026-12-06T10:00:00.000Z"), "generation", EncodableValue(int32_t{0}))},
      {"binding_handle empty", With(AuthorizationMap("2026-12-06T10:00:00.000Z"), "binding_handle", Text(""))},
      {"expires_at as an integer",
       With(AuthorizationMap("2026-12-06T10:00:00.000Z"), "expires_at", EncodableValue(int64_t{1796551200}))},
      {"expires_at empty", AuthorizationMap("")},
  };
  for (const auto& [name, map] : cases) {
    SCOPED_TRACE(name);
    const EncodableValue value(map);
    EXPECT_FALSE(BuildUpdateAuthorization(&value).has_value());
  }
}

// Wine's calendar conversion accepts 29 February of a common year by moving
// it to 1 March; the comparison on the way back must still refuse it.
TEST(ExpiresAtParser, ReadsBothFormsAndRefusesImpossibleTimes) {
  // Only the form YYYY-MM-DDTHH:MM:SS with a fraction of exactly 3 or 6 digits and an upper-case T
  // and Z is read. The fraction is cut off, so ".123999" still gives 1796551200. 29 February
  // passes in 2024 and 2000 but not in 2026 or 2100. The range runs from 1970-01-01 (0) to
  // 9999-12-31T23:59:59, so 1969 and year 0000 are refused.
  struct Case {
    const char* text;
    std::optional<std::uint64_t> seconds;
  };
  const std::vector<Case> cases = {
      {"1970-01-01T00:00:00.000Z", 0},
      {"1970-01-01T00:00:00.000000Z", 0},
      {"2026-12-06T10:00:00.000Z", 1796551200},
      {"2026-12-06T10:00:00.000000Z", 1796551200},
      {"2026-12-06T10:00:00.123999Z", 1796551200},
      {"2024-02-29T12:00:00.000Z", 1709208000},
      {"2000-02-29T00:00:00.000Z", 951782400},
      {"9999-12-31T23:59:59.999Z", 253402300799},
      {"1969-12-31T23:59:59.999Z", std::nullopt},
      {"2026-12-06T10:00:00Z", std::nullopt},
      {"2026-12-06T10:00:00.0000Z", std::nullopt},
      {"2026-02-30T00:00:00.000Z", std::nullopt},
      {"2026-02-29T00:00:00.000Z", std::nullopt},
      {"2100-02-29T00:00:00.000Z", std::nullopt},
      {"2026-04-31T00:00:00.000Z", std::nullopt},
      {"2026-13-01T00:00:00.000Z", std::nullopt},
      {"2026-00-01T00:00:00.000Z", std::nullopt},
      {"2026-12-00T00:00:00.000Z", std::nullopt},
      {"2026-12-06T24:00:00.000Z", std::nullopt},
      {"2026-12-06T10:60:00.000Z", std::nullopt},
      {"2026-12-06T10:00:60.000Z", std::nullopt},
      {"0000-01-01T00:00:00.000Z", std::nullopt},
      {"2026-12-06t10:00:00.000Z", std::nullopt},
      {"2026-12-06T10:00:00.000z", std::nullopt},
      {"2026-12-06T10:00:00.000+", std::nullopt},
      {"2026-12-06 10:00:00.000Z", std::nullopt},
      {"2026/12/06T10:00:00.000Z", std::nullopt},
      {"2026-12-06T10:00:00,000Z", std::nullopt},
      {"2026-12-06T10:00:0a.000Z", std::nullopt},
      {"2026-12-06T10:00:00.00-1Z", std::nullopt},
      {"2026-12-06T10:00:00.000 00Z", std::nullopt},
      {"+026-12-06T10:00:00.000Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // ParseExpiresAt works on the raw text, so these cases test the format on its own, apart from
    // any map.
    EXPECT_EQ(ParseExpiresAt(c.text), c.seconds);
  }
}

// The map must have exactly release_id, sequence and manifest_sha256. The largest sequence,
// 2147483647, is kept when sent as 64 bits.
TEST(HighWaterBuilder, ExactMapOfThreeWithTheSequenceRange) {
  const EncodableMap valid{{Text("release_id"), Text("rel_a")},
                           {Text("sequence"), EncodableValue(int64_t{2147483647})},
                           {Text("manifest_sha256"), Text("ab")}};
  const EncodableValue good(valid);
  const std::optional<HighWater> high_water = BuildHighWater(&good);
  ASSERT_TRUE(high_water.has_value());
  EXPECT_EQ(high_water->release_id, L"rel_a");
  EXPECT_EQ(high_water->sequence, 2147483647u);
  EXPECT_EQ(high_water->manifest_sha256, L"ab");

  // Refused maps differ from the valid one in a single change each: a sequence just outside its
  // range, a fourth key, a missing key, or empty text.
  const std::vector<std::pair<const char*, EncodableMap>> refused = {
      {"sequence 0", With(valid, "sequence", EncodableValue(int32_t{0}))},
      {"sequence 2147483648", With(valid, "sequence", EncodableValue(int64_t{2147483648}))},
      {"one key more", With(valid, "present", EncodableValue(true))},
      {"manifest_sha256 missing", Without(valid, "manifest_sha256")},
      {"release_id empty", With(valid, "release_id", Text(""))},
  };
  for (const auto& [name, map] : refused) {
    SCOPED_TRACE(name);
    const EncodableValue value(map);
    EXPECT_FALSE(BuildHighWater(&value).has_value());
  }
}

// PublicRequestMap carries published_at at its lowest value, 1, and expires_at at its highest,
// 253402300799. Both are kept as sent.
TEST(PublicReleaseRequestBuilder, TimesWithinTheirRangeAndNothingElse) {
  const EncodableValue good(PublicRequestMap());
  const std::optional<PublicReleaseRequest> request = BuildPublicReleaseRequest(&good);
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->seed_sha256, L"seed");
  EXPECT_EQ(request->published_at, 1);
  EXPECT_EQ(request->expires_at, 253402300799);
  EXPECT_EQ(request->release.release_id, L"rel_2026.12-a_1");

  const std::vector<std::pair<const char*, EncodableMap>> refused = {
      {"published_at 0", With(PublicRequestMap(), "published_at", EncodableValue(int32_t{0}))},
      {"published_at 32-bit -1", With(PublicRequestMap(), "published_at", EncodableValue(int32_t{-1}))},
      {"expires_at past year 9999", With(PublicRequestMap(), "expires_at", EncodableValue(int64_t{253402300800}))},
      {"seed_sha256 empty", With(PublicRequestMap(), "seed_sha256", Text(""))},
      {"release with an extra key",
       With(PublicRequestMap(), "release", EncodableValue(With(ValidReleaseMap(), "extra", Text("x"))))},
      {"one key more", With(PublicRequestMap(), "ticket", Text("x"))},
      {"release missing", Without(PublicRequestMap(), "release")},
  };
  for (const auto& [name, map] : refused) {
    SCOPED_TRACE(name);
    const EncodableValue value(map);
    EXPECT_FALSE(BuildPublicReleaseRequest(&value).has_value());
  }
}

// The length is counted in UTF-16 units after conversion, not in bytes. The prefix must match
// exactly, including case.
TEST(PublicTicketRule, ExactlyFortyFourUnitsWithThePrefix) {
  const std::string hex32(32, 'a');
  struct Case {
    const char* name;
    std::string text;
    bool passes;
  };
  const std::vector<Case> cases = {
      {"44 units with the prefix", "public_msix_" + hex32, true},
      {"43 units", "public_msix_" + hex32.substr(1), false},
      {"45 units", "public_msix_" + hex32 + "a", false},
      {"44 units, wrong prefix", "public_msiy_" + hex32, false},
      {"44 units, upper-case prefix", "PUBLIC_MSIX_" + hex32, false},
      // 43 UTF-16 units from 44 bytes: length counts code units, not bytes.
      {"43 units in 44 bytes", "public_msix_" + hex32.substr(2) + "\xC3\xA9", false},
      // 44 UTF-16 units from 45 bytes.
      {"44 units in 45 bytes", "public_msix_" + hex32.substr(1) + "\xC3\xA9", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EncodableValue value(c.text);
    // The ticket is passed as a bare string value, not inside a map.
    EXPECT_EQ(ReadPublicTicket(&value).has_value(), c.passes);
  }
}

TEST(VerifiedMsixFromRelease, CarriesTheReleaseFieldsAndTheVerificationId) {
  const EncodableValue value(ValidReleaseMap());
  // Dereferencing without a check depends on ValidReleaseMap building. The builder tests above
  // assert that it does.
  const ReleaseRecord release = *BuildReleaseRecord(&value);
  // Every release field shown here is copied unchanged into the VerifiedMsix, with the
  // verification id added next to them.
  const VerifiedMsix verified = MakeVerifiedMsix(L"ver-1", release);
  EXPECT_EQ(verified.verification_id, L"ver-1");
  EXPECT_EQ(verified.release_id, release.release_id);
  EXPECT_EQ(verified.sequence, release.sequence);
  EXPECT_EQ(verified.manifest_sha256, release.manifest_sha256);
  EXPECT_EQ(verified.size_bytes, release.size_bytes);
  EXPECT_EQ(verified.package_sha256, release.package_sha256);
  EXPECT_EQ(verified.package_identity, release.package_identity);
  EXPECT_EQ(verified.package_full_name, release.package_full_name);
  EXPECT_EQ(verified.package_version, release.package_version);
  EXPECT_EQ(verified.publisher, release.publisher);
  EXPECT_EQ(verified.certificate_sha256, release.certificate_sha256);
  EXPECT_EQ(verified.timestamp_certificate_sha256, release.timestamp_certificate_sha256);
}

}  // namespace
}  // namespace zolmen::windows_updater
