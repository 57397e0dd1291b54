/*
 * Builds the exact bytes an installation's receipt must hold and compares a file against them.
 * WriteCanonicalReceipt refuses broken pins or a mismatched identity, then feeds 25 members in
 * ascending key order to ReceiptWriter. ReceiptWriter emits compact JSON with values copied raw,
 * and Decimal renders the integers. ReceiptMatches then compares bytes only, so any change to a
 * key, order or constant changes every expected receipt.
 */
#include "canonical_receipt.h"

#include <string>
#include <string_view>

namespace zolmen::readiness {
namespace {

// These three constants are written verbatim into every receipt, so editing one invalidates all
// installed receipts.
constexpr char kContract[] = "windows-matrix-storage-v2";
constexpr char kProductId[] = "zolmen-closed";
constexpr std::uint32_t kReceiptSchemaVersion = 2;

// Digits from the end by repeated division, so no sign, leading zero or
// locale can enter the text.
std::string Decimal(std::uint32_t value) {
  // Ten characters hold the longest uint32, 4294967295. For example, 305 stores '5', '0', '3', and
  // the reverse loop below yields "305"; zero still yields "0" because the do-loop runs once.
  char digits[10];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  std::string text;
  while (count > 0) text.push_back(digits[--count]);
  return text;
}

// Accumulates members in call order into one string that starts with "{"; Finish closes it and
// returns the bytes.
class ReceiptWriter {
 public:
  void String(std::string_view key, std::string_view value) {
    Key(key);
    text_.push_back('"');
    text_.append(value);
    text_.push_back('"');
  }
  void Integer(std::string_view key, const std::string& decimal) {
    Key(key);
    text_.append(decimal);
  }
  void True(std::string_view key) {
    Key(key);
    text_.append("true");
  }
  std::vector<std::uint8_t> Finish() {
    text_.push_back('}');
    return std::vector<std::uint8_t>(text_.begin(), text_.end());
  }

 private:
  void Key(std::string_view key) {
    // Any text beyond the opening brace means a member already exists, so a comma goes first. The
    // first key gives {"a":..., and the second gives {"a":...,"b":....
    if (text_.size() > 1) text_.push_back(',');
    text_.push_back('"');
    text_.append(key);
    text_.append("\":");
  }
  std::string text_ = "{";
};

}  // namespace

bool IdentityFieldsMatchPins(const InstallIdentity& identity, const ReadinessPinSet& pins) noexcept {
  // The executable name is compared case-sensitively, and the file version must equal both the
  // pinned package version and kPinnedPackageVersion.
  return identity.executable_name == kExecutableName && identity.package_full_name == pins.package_full_name &&
         identity.application_user_model_id == pins.application_user_model_id &&
         identity.file_version == pins.package_version && identity.file_version == kPinnedPackageVersion;
}

std::vector<std::uint8_t> WriteCanonicalReceipt(const ReadinessPinSet& pins, const InstallIdentity& identity) {
  // Refusal yields an empty vector, which ReceiptMatches never accepts.
  if (!BrokenPinField(pins).empty() || !IdentityFieldsMatchPins(identity, pins)) return {};
  // Both integers pass through uint32 before Decimal; a key slot of 7 becomes the text 7,
  // unquoted.
  const std::string key_slot = Decimal(static_cast<std::uint32_t>(pins.key_slot));
  const std::string sequence = Decimal(static_cast<std::uint32_t>(pins.receipt_sequence));

  ReceiptWriter receipt;
  // Keys must stay in ascending byte order here, because the file is compared byte for byte rather
  // than parsed.
  receipt.String("application_user_model_id", identity.application_user_model_id);
  receipt.String("contract", kContract);
  receipt.True("dpapi_harness_passed");
  receipt.String("executable_name", identity.executable_name);
  receipt.String("harness_executable_sha256", pins.harness_executable_sha256);
  receipt.True("host_standard_user_passed");
  receipt.Integer("key_slot", key_slot);
  receipt.String("keyring_sha256", pins.keyring_sha256);
  receipt.True("lifecycle_harness_passed");
  receipt.String("package_full_name", identity.package_full_name);
  // package_version comes from the identity's file version, already required above to equal
  // pins.package_version.
  receipt.String("package_version", identity.file_version);
  receipt.String("product_id", kProductId);
  receipt.True("production_authorized");
  receipt.Integer("receipt_sequence", sequence);
  receipt.True("reproducible_inputs_passed");
  receipt.Integer("schema_version", Decimal(kReceiptSchemaVersion));
  receipt.String("signer_key_sha256", pins.signer_key_sha256);
  receipt.String("source_commit", pins.source_commit);
  receipt.String("source_tree", pins.source_tree);
  receipt.String("sqlcipher_dll_sha256", pins.sqlcipher_dll_sha256);
  receipt.True("sqlcipher_harness_passed");
  receipt.String("sqlcipher_module_sha256", pins.sqlcipher_module_sha256);
  receipt.String("toolchain_manifest_sha256", pins.toolchain_manifest_sha256);
  receipt.True("win10_harness_passed");
  receipt.True("win11_harness_passed");
  return receipt.Finish();
}

bool ReceiptMatches(const std::vector<std::uint8_t>& expected, const std::vector<std::uint8_t>& file) noexcept {
  // A non-empty expected text is required, so a refused receipt fails even against an empty file.
  return !expected.empty() && expected.size() == file.size() && expected == file;
}

}  // namespace zolmen::readiness
