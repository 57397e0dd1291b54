// The public profile's release statement check and version parse, at a fixed
// time.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "public_profile_support.h"
#include "updater/release_statement.h"

namespace zolmen::windows_updater {
namespace {

using test_support::FullNameFor;
using test_support::kPackageSha256;
using test_support::Packed;
using test_support::TestConfiguration;
using test_support::ValidRequest;

// A fixed clock, so that every bound below is an exact number of seconds away from it.
constexpr std::int64_t kNow = 1800000000;

// Each case starts from a request valid at its clock and changes one thing, and holds is the
// expected answer. The release id is rel_ plus a body with no upper case, blank or slash, 12 to 64
// characters in all: 8 body characters (12) hold, 7 (11) fail, 60 (64) hold and 61 (65) fail.
// Sizes from 1 to 4294967296 (4 GiB) hold, while 0 and 4294967297 fail.
TEST(ReleaseStatement, EachRuleAsATable) {
  struct Case {
    const char* name;
    std::function<void(PublicReleaseRequest&)> change;
    bool holds;
    std::int64_t now = kNow;  // the clock the check is given
  };
  // Publication may lie at most 300 s ahead: kNow + 300 holds and kNow + 301 fails. The expiry
  // must come after both the clock and the publication, and at most 604800 s, seven days, after
  // publication.
  const std::vector<Case> cases = {
      {"valid", [](PublicReleaseRequest&) {}, true},
      {"published 300 s ahead", [](PublicReleaseRequest& r) { r.published_at = kNow + 300; }, true},
      {"published 301 s ahead", [](PublicReleaseRequest& r) { r.published_at = kNow + 301; }, false},
      {"published at 0", [](PublicReleaseRequest& r) { r.published_at = 0; }, false},
      // Near the epoch only the lower bound itself can refuse 0.
      {"published at 1 near the epoch",
       [](PublicReleaseRequest& r) {
         // With the clock at 1000, published 1 and expiring 2000 stays within every other bound,
         // so this pair differs only in the value of published_at.
         r.published_at = 1;
         r.expires_at = 2000;
       },
       true, 1000},
      {"published at 0 near the epoch",
       [](PublicReleaseRequest& r) {
         r.published_at = 0;
         r.expires_at = 2000;
       },
       false, 1000},
      {"seven days",
       [](PublicReleaseRequest& r) {
         // kNow - 100 + 604800 is exactly seven days after publication and holds; one second more
         // fails.
         r.published_at = kNow - 100;
         r.expires_at = kNow - 100 + 604800;
       },
       true},
      {"seven days and a second",
       [](PublicReleaseRequest& r) {
         r.published_at = kNow - 100;
         r.expires_at = kNow - 100 + 604801;
       },
       false},
      {"expires when published", [](PublicReleaseRequest& r) { r.published_at = r.expires_at = kNow + 100; }, false},
      {"expires now", [](PublicReleaseRequest& r) { r.expires_at = kNow; }, false},
      {"expires a second from now", [](PublicReleaseRequest& r) { r.expires_at = kNow + 1; }, true},
      {"another seed", [](PublicReleaseRequest& r) { r.seed_sha256.back() = L'6'; }, false},
      {"release id upper case", [](PublicReleaseRequest& r) { r.release.release_id = L"rel_ABCDEFGH"; }, false},
      {"release id of 12", [](PublicReleaseRequest& r) { r.release.release_id = L"rel_abcdefgh"; }, true},
      {"release id of 11", [](PublicReleaseRequest& r) { r.release.release_id = L"rel_abcdefg"; }, false},
      {"release id of 64", [](PublicReleaseRequest& r) { r.release.release_id = L"rel_" + std::wstring(60, L'x'); },
       true},
      {"release id of 65", [](PublicReleaseRequest& r) { r.release.release_id = L"rel_" + std::wstring(61, L'x'); },
       false},
      {"release id without prefix", [](PublicReleaseRequest& r) { r.release.release_id = L"rol_abcdefgh"; }, false},
      {"release id with a blank", [](PublicReleaseRequest& r) { r.release.release_id = L"rel_abc defg"; }, false},
      {"release id with a slash", [](PublicReleaseRequest& r) { r.release.release_id = L"rel_abc/defg"; }, false},
      {"sequence 0", [](PublicReleaseRequest& r) { r.release.sequence = 0; }, false},
      {"sequence 1", [](PublicReleaseRequest& r) { r.release.sequence = 1; }, true},
      {"manifest hash upper case", [](PublicReleaseRequest& r) { r.release.manifest_sha256[0] = L'A'; }, false},
      {"manifest hash of 63", [](PublicReleaseRequest& r) { r.release.manifest_sha256.pop_back(); }, false},
      {"size 0", [](PublicReleaseRequest& r) { r.release.size_bytes = 0; }, false},
      {"size 1", [](PublicReleaseRequest& r) { r.release.size_bytes = 1; }, true},
      {"size 4 GiB", [](PublicReleaseRequest& r) { r.release.size_bytes = 4294967296; }, true},
      {"size 4 GiB and a byte", [](PublicReleaseRequest& r) { r.release.size_bytes = 4294967297; }, false},
      {"etag without quotes", [](PublicReleaseRequest& r) { r.release.http_etag = L"sha256-" + kPackageSha256; },
       false},
      {"weak etag", [](PublicReleaseRequest& r) { r.release.http_etag = L"W/\"sha256-" + kPackageSha256 + L"\""; },
       false},
      {"etag of another hash", [](PublicReleaseRequest& r) { r.release.http_etag[10] = L'c'; }, false},
      {"url over http", [](PublicReleaseRequest& r) { r.release.url.erase(4, 1); }, false},
      {"url on another host",
       [](PublicReleaseRequest& r) {
         // Only the exact host passes, so a suffix added after it fails. The same goes for plain
         // http, an upper-case MSIX and an appended query.
         r.release.url =
             L"https://releases.zolmen.app.example/zolmen-closed/windows/blobs/sha256/" + kPackageSha256 + L".msix";
       },
       false},
      {"url with upper-case suffix",
       [](PublicReleaseRequest& r) { r.release.url.replace(r.release.url.size() - 4, 4, L"MSIX"); }, false},
      {"url with a query", [](PublicReleaseRequest& r) { r.release.url += L"?x=1"; }, false},
      {"package hash upper case everywhere",
       [](PublicReleaseRequest& r) {
         // Upper-case hex fails even when the package hash, the etag and the URL all agree, so the
         // hash text must be lower case.
         const std::wstring upper(64, L'B');
         r.release.package_sha256 = upper;
         r.release.http_etag = L"\"sha256-" + upper + L"\"";
         r.release.url = L"https://releases.zolmen.app/zolmen-closed/windows/blobs/sha256/" + upper + L".msix";
       },
       false},
      {"another identity", [](PublicReleaseRequest& r) { r.release.package_identity = L"Zolmen.Other"; }, false},
      {"another application id", [](PublicReleaseRequest& r) { r.release.application_id = L"zolmenclosed"; }, false},
      {"three-part version",
       [](PublicReleaseRequest& r) {
         // The version must have four parts, and the full name must be built from that same
         // version.
         r.release.package_version = L"2.0.1";
         r.release.package_full_name = FullNameFor(L"2.0.1");
       },
       false},
      {"full name of another version",
       [](PublicReleaseRequest& r) { r.release.package_full_name = FullNameFor(L"2.0.0.2"); }, false},
      {"full name for arm64",
       [](PublicReleaseRequest& r) {
         // arm64 in the architecture slot fails even with the right version and publisher id.
         r.release.package_full_name = L"Zolmen.DorivevAvazoduzi_2.0.0.1_arm64__" + std::wstring(L"8wekyb3d8bbwe");
       },
       false},
      {"full name of another publisher id", [](PublicReleaseRequest& r) { r.release.package_full_name.back() = L'x'; },
       false},
      {"another publisher", [](PublicReleaseRequest& r) { r.release.publisher = L"CN=Zolmen Test"; }, false},
      {"another certificate", [](PublicReleaseRequest& r) { r.release.certificate_sha256[5] = L'd'; }, false},
      {"timestamp certificate of 63",
       [](PublicReleaseRequest& r) { r.release.timestamp_certificate_sha256.pop_back(); }, false},
      {"timestamp certificate not hex",
       [](PublicReleaseRequest& r) { r.release.timestamp_certificate_sha256[0] = L'g'; }, false},
      {"display version not examined", [](PublicReleaseRequest& r) { r.release.display_version = L"anything"; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PublicReleaseRequest request = ValidRequest(c.now);
    c.change(request);
    EXPECT_EQ(CheckReleaseStatement(request, TestConfiguration(), c.now), c.holds);
  }
}

// A twelve-character family name, one shorter than the 13-character publisher id, gives no
// publisher id to compare the full name with, so even this otherwise valid request is refused.
TEST(ReleaseStatement, AShortFamilyNameHasNoPublisherIdAndFailsClosed) {
  PublicProfileConfiguration configuration = TestConfiguration();
  configuration.package_family_name = L"8wekyb3d8bbw";
  EXPECT_FALSE(CheckReleaseStatement(ValidRequest(kNow), configuration, kNow));
}

// Parses exactly four dot-separated ASCII decimal parts, each 0 to 65535, into 16-bit fields with
// the first part highest, so 65535 in every part gives UINT64_MAX. Leading zeros are accepted: a
// 20-digit part ending in 1 parses, but 21 digits fail, and so does the 20-digit
// 99999999999999999999. Empty parts, signs, trailing blanks, full-width digits and the empty
// string all fail.
TEST(DottedVersion, FourPartsOfAtMost65535) {
  struct Case {
    const wchar_t* text;
    std::optional<std::uint64_t> packed;
  };
  const std::vector<Case> cases = {
      {L"1.2.3.4", Packed(1, 2, 3, 4)},
      {L"0.0.0.0", 0},
      {L"65535.65535.65535.65535", UINT64_MAX},
      {L"01.2.3.4", Packed(1, 2, 3, 4)},
      {L"00000000000000000001.0.0.0", Packed(1, 0, 0, 0)},
      {L"000000000000000000001.0.0.0", std::nullopt},
      {L"99999999999999999999.0.0.0", std::nullopt},
      {L"1.2.3", std::nullopt},
      {L"1.2.3.4.5", std::nullopt},
      {L"1.2.3.65536", std::nullopt},
      {L"1..3.4", std::nullopt},
      {L"1.2.3.4.", std::nullopt},
      {L".1.2.3", std::nullopt},
      {L"1.2.3.+4", std::nullopt},
      {L"1.2.3.4 ", std::nullopt},
      {L"1.2.3.\xFF14", std::nullopt},  // a full-width digit
      {L"", std::nullopt},
  };
  for (const Case& c : cases) {
    // The trace prints the input text so that a failing case can be told apart.
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
    EXPECT_EQ(ParseDottedVersion(c.text), c.packed);
  }
  EXPECT_LT(*ParseDottedVersion(L"1.65535.65535.65535"), *ParseDottedVersion(L"2.0.0.0"));
}

}  // namespace
}  // namespace zolmen::windows_updater
