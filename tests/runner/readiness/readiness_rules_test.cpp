// The plain rules of the readiness attestation: the pin set, the canonical
// receipt text and the path texts. (The release configuration that carries
// the pins is tested with the release tool, tests/tools/release.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canonical_receipt.h"
#include "install_paths.h"
#include "readiness_pins.h"
#include "release_attestation.h"
#include "test_pins.h"

namespace zolmen::readiness {
namespace {

// Turns receipt bytes into a std::string so gtest can compare them with literal text and print a
// readable difference.
std::string Text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// BrokenPinField names the field that breaks the rules, or returns an empty string.
// PinSetIsComplete must be true exactly when that name is empty, apart from receipt_sha256, which
// is checked at the end.
TEST(ReadinessPinRules, EveryRuleNamesItsField) {
  struct Case {
    const char* what;
    void (*change)(ReadinessPinSet&);
    const char* field;  // "" when the set stays usable
  };
  // Digest fields must hold 64 lower-case hex characters, so an upper-case letter, a 'g', a 65th
  // character or an empty string breaks them; the commit breaks when it loses one character.
  // Package names of 256 characters pass and 257 fail, and letters, digits and !+-._ are allowed
  // while a space or a slash is not. A model id must be non-empty and may not hold a quote.
  const Case cases[] = {
      {"complete set", [](ReadinessPinSet&) {}, ""},
      {"disabled", [](ReadinessPinSet& p) { p.enabled = false; }, "enabled"},
      {"sequence 0", [](ReadinessPinSet& p) { p.receipt_sequence = 0; }, "receipt_sequence"},
      {"slot -1", [](ReadinessPinSet& p) { p.key_slot = -1; }, "key_slot"},
      {"commit of 39", [](ReadinessPinSet& p) { p.source_commit.pop_back(); }, "source_commit"},
      {"upper-case tree", [](ReadinessPinSet& p) { p.source_tree[0] = 'A'; }, "source_tree"},
      {"upper-case toolchain", [](ReadinessPinSet& p) { p.toolchain_manifest_sha256[63] = 'F'; },
       "toolchain_manifest_sha256"},
      {"upper-case dll digest", [](ReadinessPinSet& p) { p.sqlcipher_dll_sha256 = std::string(64, 'A'); },
       "sqlcipher_dll_sha256"},
      {"module differs from dll", [](ReadinessPinSet& p) { p.sqlcipher_module_sha256[5] = '0'; },
       "sqlcipher_module_sha256"},
      {"harness of 65", [](ReadinessPinSet& p) { p.harness_executable_sha256 += "0"; }, "harness_executable_sha256"},
      {"keyring digest empty", [](ReadinessPinSet& p) { p.keyring_sha256.clear(); }, "keyring_sha256"},
      {"signer digest with g", [](ReadinessPinSet& p) { p.signer_key_sha256[0] = 'g'; }, "signer_key_sha256"},
      {"package of 256", [](ReadinessPinSet& p) { p.package_full_name = std::string(256, 'Z'); }, ""},
      {"package of 257", [](ReadinessPinSet& p) { p.package_full_name = std::string(257, 'Z'); }, "package_full_name"},
      {"package with a space", [](ReadinessPinSet& p) { p.package_full_name = "ZOLMEN Test"; }, "package_full_name"},
      {"package with a slash", [](ReadinessPinSet& p) { p.package_full_name = "ZOLMEN/Test"; }, "package_full_name"},
      {"every allowed sign", [](ReadinessPinSet& p) { p.package_full_name = "aZ09!+-._"; }, ""},
      {"empty model id", [](ReadinessPinSet& p) { p.application_user_model_id.clear(); }, "application_user_model_id"},
      {"model id with a quote", [](ReadinessPinSet& p) { p.application_user_model_id = "a\"b"; },
       "application_user_model_id"},
      {"version 0.5.0.420", [](ReadinessPinSet& p) { p.package_version = "0.5.0.420"; }, "package_version"},
      {"version 0.5.0.43", [](ReadinessPinSet& p) { p.package_version = "0.5.0.43"; }, "package_version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from a fresh complete set, so only its own change can break it.
    ReadinessPinSet pins = test::CompletePins();
    c.change(pins);
    EXPECT_EQ(BrokenPinField(pins), c.field);
    EXPECT_EQ(PinSetIsComplete(pins), std::string(c.field).empty());
  }
  // An all-default set has every field empty, yet enabled is the field reported, so enabled is
  // checked before the others.
  EXPECT_EQ(BrokenPinField(ReadinessPinSet{}), "enabled") << "the default set is unusable";
  ReadinessPinSet upper_receipt = test::CompletePins();
  // An upper-case receipt_sha256 is not named by BrokenPinField, yet the set is still incomplete,
  // so PinSetIsComplete checks that field on its own.
  upper_receipt.receipt_sha256[0] = 'A';
  EXPECT_TRUE(BrokenPinField(upper_receipt).empty()) << "receipt_sha256 is checked apart";
  EXPECT_FALSE(PinSetIsComplete(upper_receipt));
}

TEST(CanonicalReceipt, IsTheExactCompactText) {
  const ReadinessPinSet pins = test::CompletePins();
  // Keys come in ascending byte order, for example key_slot before keyring_sha256 because '_'
  // sorts below 'r'. The text has no spaces and no trailing line feed. The complete pins give
  // key_slot 7 and receipt_sequence 12, and receipt_sha256 is not part of the text.
  const std::string expected =
      "{\"application_user_model_id\":\"" + pins.application_user_model_id +
      "\",\"contract\":\"windows-matrix-storage-v2\",\"dpapi_harness_passed\":true,"
      "\"executable_name\":\"ZOLMEN.exe\",\"harness_executable_sha256\":\"" +
      pins.harness_executable_sha256 + "\",\"host_standard_user_passed\":true,\"key_slot\":7,\"keyring_sha256\":\"" +
      pins.keyring_sha256 + "\",\"lifecycle_harness_passed\":true,\"package_full_name\":\"" + pins.package_full_name +
      "\",\"package_version\":\"0.5.0.42\",\"product_id\":\"zolmen-closed\",\"production_authorized\":true,"
      "\"receipt_sequence\":12,\"reproducible_inputs_passed\":true,\"schema_version\":2,"
      "\"signer_key_sha256\":\"" +
      pins.signer_key_sha256 + "\",\"source_commit\":\"" + pins.source_commit + "\",\"source_tree\":\"" +
      pins.source_tree + "\",\"sqlcipher_dll_sha256\":\"" + pins.sqlcipher_dll_sha256 +
      "\",\"sqlcipher_harness_passed\":true,\"sqlcipher_module_sha256\":\"" + pins.sqlcipher_module_sha256 +
      "\",\"toolchain_manifest_sha256\":\"" + pins.toolchain_manifest_sha256 +
      "\",\"win10_harness_passed\":true,\"win11_harness_passed\":true}";
  // The identity is built from the same pins and the writer accepts it, so only the text layout is
  // under test here.
  EXPECT_EQ(Text(WriteCanonicalReceipt(pins, release::PinnedIdentity(pins))), expected);
}

TEST(CanonicalReceipt, IntegersHaveNoLeadingZeroOrSign) {
  ReadinessPinSet pins = test::CompletePins();
  // Each search ends in a comma, so the number must stand alone between the colon and the comma.
  // For 10, the text "key_slot":10, is found, while 010 or +10 would not match. 2147483647 is the
  // largest int32.
  for (const std::int32_t value : {1, 10, 100, 2147483647}) {
    SCOPED_TRACE(value);
    pins.key_slot = value;
    pins.receipt_sequence = value;
    const std::string text = Text(WriteCanonicalReceipt(pins, release::PinnedIdentity(pins)));
    EXPECT_NE(text.find("\"key_slot\":" + std::to_string(value) + ","), std::string::npos);
    EXPECT_NE(text.find("\"receipt_sequence\":" + std::to_string(value) + ","), std::string::npos);
  }
}

TEST(CanonicalReceipt, NothingWhenPinsOrIdentityDoNotFit) {
  const ReadinessPinSet pins = test::CompletePins();
  struct Case {
    const char* what;
    void (*change)(ReadinessPinSet&, InstallIdentity&);
  };
  // Each case breaks one pin or one identity field, and the writer then returns an empty vector
  // instead of a receipt. The executable name must match in exact case, and a version with an
  // extra trailing digit does not match.
  const Case cases[] = {
      {"unusable pins", [](ReadinessPinSet& p, InstallIdentity&) { p.sqlcipher_module_sha256[0] = 'f'; }},
      {"executable name in another case",
       [](ReadinessPinSet&, InstallIdentity& i) { i.executable_name = "zolmen.exe"; }},
      {"other package", [](ReadinessPinSet&, InstallIdentity& i) { i.package_full_name += "x"; }},
      {"other model id", [](ReadinessPinSet&, InstallIdentity& i) { i.application_user_model_id = "x"; }},
      {"version 0.5.0.420", [](ReadinessPinSet&, InstallIdentity& i) { i.file_version = "0.5.0.420"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReadinessPinSet changed = pins;
    InstallIdentity identity = release::PinnedIdentity(pins);
    c.change(changed, identity);
    EXPECT_TRUE(WriteCanonicalReceipt(changed, identity).empty());
  }
  const std::vector<std::uint8_t> text = WriteCanonicalReceipt(pins, release::PinnedIdentity(pins));
  std::vector<std::uint8_t> longer = text;
  longer.push_back('\n');
  // ReceiptMatches compares bytes exactly, so a trailing line feed makes it fail, and two empty
  // inputs do not count as a match.
  EXPECT_TRUE(ReceiptMatches(text, text));
  EXPECT_FALSE(ReceiptMatches(text, longer));
  EXPECT_FALSE(ReceiptMatches({}, {}));
}

TEST(InstallPaths, SplitJoinAndPrefixes) {
  // InstallFolderOf takes the text before the last separator and accepts either slash. A drive
  // root or a bare file name yields nothing.
  EXPECT_EQ(InstallFolderOf(L"C:\\Apps\\ZOLMEN.exe"), std::wstring(L"C:\\Apps"));
  EXPECT_EQ(InstallFolderOf(L"C:/Apps/x/ZOLMEN.exe"), std::wstring(L"C:/Apps/x"));
  EXPECT_FALSE(InstallFolderOf(L"C:\\ZOLMEN.exe").has_value()) << "a drive's root is no install folder";
  EXPECT_FALSE(InstallFolderOf(L"ZOLMEN.exe").has_value());
  // FileNameOf likewise splits at the last separator of either kind.
  EXPECT_EQ(FileNameOf(L"C:\\Apps/ZOLMEN.exe"), std::wstring(L"ZOLMEN.exe"));

  // JoinPath adds a backslash only when the base does not already end in one, and an empty base
  // gives an empty result rather than a relative name.
  EXPECT_EQ(JoinPath(L"C:\\Apps", L"sqlite3.dll"), L"C:\\Apps\\sqlite3.dll");
  EXPECT_EQ(JoinPath(L"C:\\", L"x"), L"C:\\x");
  EXPECT_EQ(JoinPath(L"", L"x"), L"");

  EXPECT_EQ(StripExtendedPrefix(L"\\\\?\\UNC\\server\\share\\f"), L"\\\\server\\share\\f");
  EXPECT_EQ(StripExtendedPrefix(L"\\\\?\\C:\\f"), L"C:\\f");
  EXPECT_EQ(StripExtendedPrefix(L"\\\\?\\unc\\server\\f"), L"unc\\server\\f") << "prefix case is exact";
  EXPECT_EQ(StripExtendedPrefix(L"C:\\\\?\\f"), L"C:\\\\?\\f") << "only at the start";

  // AsciiNarrow copies ASCII characters one for one, returns an empty string for empty input, and
  // returns nothing when any character lies outside ASCII.
  EXPECT_EQ(AsciiNarrow(L"ZOLMEN.exe"), std::string("ZOLMEN.exe"));
  EXPECT_EQ(AsciiNarrow(L""), std::string());
  EXPECT_FALSE(AsciiNarrow(L"ZOLM\u00c9N.exe").has_value());
}

}  // namespace
}  // namespace zolmen::readiness
