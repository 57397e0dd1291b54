// Recognition, strict grammar, wiping and the start-up filter of access links.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "channels/access_link.h"
#include "channels/access_link_hosts.h"
#include "field_edges.h"

namespace zolmen::channels {
namespace {

// Index 14 holds '4' and index 19 holds '8'. The variant cases change index 19 and the version
// case changes index 14.
const std::string kGrant = "3f0c2b1a-9d8e-4f7a-8b6c-5d4e3f2a1b0c";
const std::string kKey = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_xyzAB";  // 43 characters

std::string Link(const std::string& prefix, const std::string& grant, const std::string& separator,
                 const std::string& key) {
  return prefix + grant + separator + key;
}
// For the primary host this is exactly kAccessLinkPrefix, as the host test checks.
std::string Prefixed(const std::string_view host) { return "https://" + std::string(host) + "/r/"; }
const std::string kValid = Link(std::string(kAccessLinkPrefix), kGrant, "#", kKey);

// Takes the text by value, so kValid is never changed and each case gets its own copy.
std::string WithByte(std::string text, std::size_t position, char byte) {
  text[position] = byte;
  return text;
}
// Offsets from here: the grant id runs from P() to P()+35, '#' sits at P()+36 and the key runs
// from P()+37 to P()+79, so a valid link is P()+80 characters long.
std::size_t P() { return kAccessLinkPrefix.size(); }

// looks_like is the expected LooksLikeAccessLink answer and valid the expected IsValidAccessLink
// answer. Every valid case in these tables also looks like a link.
struct LinkCase {
  std::string name;
  std::string text;
  bool looks_like;
  bool valid;
};

// A failing case names itself rather than dumping its bytes.
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class AccessLinkGrammar : public testing::TestWithParam<LinkCase> {};

// Both predicates are checked on every case, so recognition and validation are tested apart.
TEST_P(AccessLinkGrammar, RecognisesAndValidates) {
  const LinkCase& c = GetParam();
  EXPECT_EQ(LooksLikeAccessLink(c.text), c.looks_like);
  EXPECT_EQ(IsValidAccessLink(c.text), c.valid);
}

// Only ASCII a to z change; bytes above 0x7F are left as they are.
std::string Upper(std::string text) {
  for (char& ch : text) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return text;
}

// dash_moved keeps 36 characters but puts the dash at index 9 instead of 8. key_non_ascii keeps
// the key 43 bytes long: 41 ASCII plus two high bytes. leading_space drops the last character so
// the length still matches, showing nothing is trimmed. host_and_r_apart and punycode_upper show
// that recognition ignores case and needs neither a full link nor the host and "/r/" side by side.
std::vector<LinkCase> NamedCases() {
  // At index 19, '8' (kGrant's own), '9', 'a' and 'b' pass while 'c' fails; '1' at index 14 also
  // fails.
  return {LinkCase{"valid", kValid, true, true}, LinkCase{"variant_9", WithByte(kValid, P() + 19, '9'), true, true},
          LinkCase{"variant_a", WithByte(kValid, P() + 19, 'a'), true, true},
          LinkCase{"variant_b", WithByte(kValid, P() + 19, 'b'), true, true},
          // Link-like but not valid.
          LinkCase{"upper_hex_in_grant", WithByte(kValid, P() + 0, 'F'), true, false},
          LinkCase{"version_1_grant", WithByte(kValid, P() + 14, '1'), true, false},
          LinkCase{"variant_c", WithByte(kValid, P() + 19, 'c'), true, false},
          LinkCase{"dash_moved", WithByte(WithByte(kValid, P() + 8, '0'), P() + 9, '-'), true, false},
          LinkCase{"non_hex_in_grant", WithByte(kValid, P() + 1, 'g'), true, false},
          LinkCase{"trailing_slash", kValid + "/", true, false}, LinkCase{"padding", kValid + "=", true, false},
          LinkCase{"key_one_short", kValid.substr(0, kValid.size() - 1), true, false},
          LinkCase{"key_plus", WithByte(kValid, P() + 40, '+'), true, false},
          LinkCase{"key_non_ascii", Link(std::string(kAccessLinkPrefix), kGrant, "#", kKey.substr(0, 41) + "\xC3\xA9"),
                   true, false},
          LinkCase{"separator_question", WithByte(kValid, P() + 36, '?'), true, false},
          LinkCase{"http", Link("http://" + std::string(kPrimaryInviteHost) + "/r/", kGrant, "#", kKey), true, false},
          LinkCase{"join_host", Link(Prefixed(kJoinHost), kGrant, "#", kKey), true, false},
          LinkCase{"international_host", Link(Prefixed(kInternationalInviteHost), kGrant, "#", kKey), true, false},
          LinkCase{"host_case", Link("https://Invite.zolmen.app/r/", kGrant, "#", kKey), true, false},
          LinkCase{"all_upper", Upper(kValid), true, false},
          LinkCase{"leading_space", " " + kValid.substr(0, kValid.size() - 1), true, false},
          LinkCase{"host_and_r_apart", "/R/ then " + Upper(std::string(kJoinHost)), true, false},
          LinkCase{"punycode_upper", Upper(std::string(kInternationalInviteHost)) + "/r/x", true, false},
          // Not link-like.
          LinkCase{"host_without_r", "https://" + std::string(kPrimaryInviteHost) + "/x/" + kGrant, false, false},
          LinkCase{"r_without_host", "https://example.org/r/" + kGrant + "#" + kKey, false, false},
          LinkCase{"unicode_host_form", "https://\xD0\xB7\xD0\xBE\xD0\xBB\xD0\xBC\xD0\xB5\xD0\xBD.\xD1\x80\xD1\x84/r/x",
                   false, false},
          LinkCase{"partial_host", "https://invite.zolmen/r/x", false, false},
          LinkCase{"plain_argument", "--verbose", false, false}, LinkCase{"empty", "", false, false}};
}

// A bad character at the first and the last position of every field, and
// the link key's and grant id's character classes at both ends of each range,
// at the field's first and last position.
std::vector<LinkCase> FieldEdgeCases() {
  using test_support::TextField;
  const std::size_t host_end = 8 + kPrimaryInviteHost.size();
  // Whether the variants still name a host and "/r/" (link-like).
  const std::pair<TextField, bool> fields[] = {
      {{"scheme", 0, 8, 'X'}, true},           {{"host", 8, kPrimaryInviteHost.size(), 'X'}, false},
      {{"path", host_end, 3, 'X'}, false},     {{"grant_id", P(), 36, 'g'}, true},
      {{"separator", P() + 36, 1, '?'}, true}, {{"link_key", P() + 37, 43, '+'}, true},
  };
  // Breaking the host or the "/r/" path stops the text looking like a link; breaking the scheme,
  // grant id, separator or key does not. Every variant is invalid.
  std::vector<LinkCase> cases;
  for (const auto& [field, looks_like] : fields) {
    for (auto& v : test_support::BadCharacterAtFieldEdges(kValid, {field})) {
      cases.push_back({v.name, std::move(v.text), looks_like, false});
    }
  }
  // Characters at the ends of each allowed range pass and their ASCII neighbours fail. For the
  // key, '@' and '[' border 'A' and 'Z', '`' and '{' border 'a' and 'z', '/' and ':' border '0'
  // and '9', ',' and '.' border '-', '^' borders '_', and '=' is padding. For the grant, '/', ':',
  // '`' and 'g' border 0-9 and a-f, while 'A' and 'F' are upper case.
  const struct {
    const char* prefix;
    const char* characters;
    std::vector<std::size_t> positions;
    bool valid;
  } classes[] = {
      {"key_", "AZaz09-_", {P() + 37, P() + 79}, true},
      {"key_", "@[`{/:,.^=", {P() + 37, P() + 79}, false},
      {"grant_", "09af", {P(), P() + 35}, true},
      {"grant_", "/:`gAF", {P(), P() + 35}, false},
  };
  for (const auto& c : classes) {
    for (auto& v : test_support::CharactersAt(kValid, c.characters, c.positions)) {
      cases.push_back({c.prefix + v.name, std::move(v.text), true, c.valid});
    }
  }
  return cases;
}

// The merged list also names the tests through the name generator below, so each name must be
// unique.
std::vector<LinkCase> AllLinkCases() {
  std::vector<LinkCase> cases = NamedCases();
  for (LinkCase& c : FieldEdgeCases()) cases.push_back(std::move(c));
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, AccessLinkGrammar, testing::ValuesIn(AllLinkCases()),
                         [](const testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

// "xn--" starts an internationalised name in its ASCII form; the last check ties the prefix
// constant to the primary host.
TEST(AccessLinkHosts, AreLowerCaseAsciiDnsNames) {
  for (const std::string_view host : {kPrimaryInviteHost, kJoinHost, kInternationalInviteHost}) {
    ASSERT_FALSE(host.empty());
    for (const char c : host) {
      EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.') << host;
    }
  }
  EXPECT_EQ(kInternationalInviteHost.substr(0, 4), "xn--");
  EXPECT_EQ(kAccessLinkPrefix, Prefixed(kPrimaryInviteHost));
}

TEST(GrantIdOf, TakesTheGrantOfAValidLinkAndRefusesShortText) {
  EXPECT_EQ(GrantIdOf(kValid), kGrant);
  // The text is one character shorter than the prefix, so there is no grant to take and the call
  // must throw std::out_of_range.
  EXPECT_THROW((void)GrantIdOf(std::string(kAccessLinkPrefix.substr(0, P() - 1))), std::out_of_range);
}

// arguments goes in, remaining is what must be left, and link is the expected accepted text, or
// nullopt.
struct FilterCase {
  const char* name;
  std::vector<std::string> arguments;
  LinkScreening screening;
  std::vector<std::string> remaining;
  std::optional<std::string> link;
};

class ExtractInitialAccessLinkTest : public testing::TestWithParam<FilterCase> {};

TEST_P(ExtractInitialAccessLinkTest, RemovesLinkLikeArgumentsAndKeepsOrder) {
  const FilterCase& c = GetParam();
  // A copy, since the parameter is const and extraction edits the list in place.
  std::vector<std::string> arguments = c.arguments;
  const std::optional<SecretText> link = ExtractInitialAccessLink(arguments, c.screening);
  EXPECT_EQ(arguments, c.remaining);
  ASSERT_EQ(link.has_value(), c.link.has_value());
  if (link) EXPECT_EQ(link->str(), *c.link);
}

constexpr LinkScreening kAccept = LinkScreening::kAcceptOne;
constexpr LinkScreening kRemove = LinkScreening::kRemoveAll;
// '0' replaces the grant's first character, giving a different grant that is still valid.
const std::string kOtherValid = WithByte(kValid, P() + 0, '0');
// The trailing slash keeps it link-like but makes it invalid.
const std::string kInvalid = kValid + "/";
// Names the host without "/r/", so it is not link-like and stays among the arguments.
const std::string kHostOnly = "https://" + std::string(kPrimaryInviteHost) + "/about";

// Every link-like argument is removed, valid or not. In these cases a link is accepted only with
// kAcceptOne when it is the sole link-like argument: two valid links, or a valid one beside an
// invalid one, give nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractInitialAccessLinkTest,
    testing::Values(FilterCase{"one_valid_accepted", {"--a", kValid, "b"}, kAccept, {"--a", "b"}, kValid},
                    FilterCase{"one_valid_refused", {"--a", kValid, "b"}, kRemove, {"--a", "b"}, std::nullopt},
                    FilterCase{"two_valid", {kValid, "x", kOtherValid}, kAccept, {"x"}, std::nullopt},
                    FilterCase{"valid_then_invalid", {kValid, kInvalid}, kAccept, {}, std::nullopt},
                    FilterCase{"invalid_then_valid", {kInvalid, kValid}, kAccept, {}, std::nullopt},
                    FilterCase{"only_invalid", {"a", kInvalid}, kAccept, {"a"}, std::nullopt},
                    FilterCase{"adjacent_and_spread",
                               {"a", kValid, kInvalid, "b", kOtherValid, "c"},
                               kRemove,
                               {"a", "b", "c"},
                               std::nullopt},
                    FilterCase{"host_without_r_stays", {kHostOnly, "z"}, kAccept, {kHostOnly, "z"}, std::nullopt},
                    FilterCase{"empty_list", {}, kAccept, {}, std::nullopt}),
    [](const testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zolmen::channels
