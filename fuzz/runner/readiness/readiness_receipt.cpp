// The canonical receipt and the comparison of the installed file with it.
// The pins keep their rules but take their numbers and digests from the
// input; the identity's fields either fit the pins or come from the input.
// The file compared is the expected text changed at one place, or the rest
// of the input; only the exact text may match.
#include <cstdint>
#include <string>
#include <vector>

#include "canonical_receipt.h"
#include "fixture_pins.h"
#include "fuzz_check.h"
#include "install_identity.h"
#include "readiness_pins.h"

#include <zolmen/lower_hex.h>

using namespace zolmen::readiness;
using zolmen::fuzz::InputReader;

namespace {

std::string Digest(InputReader& input, std::size_t length, const std::string& fixture) {
  if (!input.Bool()) return fixture;
  std::vector<std::uint8_t> bytes = input.Bytes(length / 2);
  bytes.resize(length / 2, 0);
  return zolmen::LowerHex(bytes.data(), bytes.size());
}

std::string IdentityText(InputReader& input, const std::string& fitting) {
  return input.Bool() ? input.ShortText() : fitting;
}

// Reads the flat object the receipt is: string, integer and true members.
// Checks the form: keys strictly ascending, no escapes, integers in plain
// decimal. Returns the number of members, or -1 for a broken form.
int CountMembers(const std::string& text, std::string& key_slot, std::string& sequence) {
  std::size_t at = 1;
  std::string previous;
  int members = 0;
  while (at < text.size()) {
    if (text[at] != '"') return -1;
    const std::size_t key_end = text.find('"', at + 1);
    if (key_end == std::string::npos || key_end + 1 >= text.size() || text[key_end + 1] != ':') return -1;
    const std::string key = text.substr(at + 1, key_end - at - 1);
    if (members > 0 && !(previous < key)) return -1;
    previous = key;
    at = key_end + 2;
    std::size_t value_end;
    if (text[at] == '"') {
      value_end = text.find('"', at + 1);
      if (value_end == std::string::npos) return -1;
      if (text.substr(at + 1, value_end - at - 1).find('\\') != std::string::npos) return -1;
      ++value_end;
    } else {
      value_end = text.find_first_of(",}", at);
      if (value_end == std::string::npos) return -1;
      const std::string value = text.substr(at, value_end - at);
      if (value != "true") {
        if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos ||
            (value.size() > 1 && value[0] == '0')) {
          return -1;
        }
        if (key == "key_slot") key_slot = value;
        if (key == "receipt_sequence") sequence = value;
      }
    }
    ++members;
    if (value_end >= text.size()) return -1;
    if (text[value_end] == '}') return value_end + 1 == text.size() ? members : -1;
    if (text[value_end] != ',') return -1;
    at = value_end + 1;
  }
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputReader input(data, size);
  ReadinessPinSet pins = zolmen::fuzz::FixturePins();
  if (input.Bool()) pins.receipt_sequence = input.Integer<std::int32_t>();
  if (input.Bool()) pins.key_slot = input.Integer<std::int32_t>();
  pins.source_commit = Digest(input, 40, pins.source_commit);
  pins.source_tree = Digest(input, 40, pins.source_tree);
  pins.toolchain_manifest_sha256 = Digest(input, 64, pins.toolchain_manifest_sha256);
  pins.sqlcipher_dll_sha256 = Digest(input, 64, pins.sqlcipher_dll_sha256);
  pins.sqlcipher_module_sha256 = pins.sqlcipher_dll_sha256;
  pins.harness_executable_sha256 = Digest(input, 64, pins.harness_executable_sha256);
  pins.keyring_sha256 = Digest(input, 64, pins.keyring_sha256);
  pins.signer_key_sha256 = Digest(input, 64, pins.signer_key_sha256);
  if (input.Bool()) pins.package_full_name = input.ShortText();
  if (input.Bool()) pins.application_user_model_id = input.ShortText();

  InstallIdentity identity;
  identity.executable_name = IdentityText(input, kExecutableName);
  identity.package_full_name = IdentityText(input, pins.package_full_name);
  identity.application_user_model_id = IdentityText(input, pins.application_user_model_id);
  identity.file_version = IdentityText(input, pins.package_version);

  const bool identity_fits =
      identity.executable_name == "ZOLMEN.exe" && identity.package_full_name == pins.package_full_name &&
      identity.application_user_model_id == pins.application_user_model_id && identity.file_version == "0.5.0.42";
  FUZZ_CHECK(IdentityFieldsMatchPins(identity, pins) == identity_fits);

  const std::vector<std::uint8_t> expected = WriteCanonicalReceipt(pins, identity);
  FUZZ_CHECK(expected.empty() == !(BrokenPinField(pins).empty() && identity_fits));
  FUZZ_CHECK(!ReceiptMatches(expected, expected) == expected.empty());
  FUZZ_CHECK(!ReceiptMatches({}, {}));

  if (!expected.empty()) {
    FUZZ_CHECK(expected.size() <= kMaxReceiptSize);
    FUZZ_CHECK(expected.front() == '{' && expected.back() == '}');
    for (const std::uint8_t c : expected) FUZZ_CHECK(c > 0x20 && c < 0x7f);
    const std::string text(expected.begin(), expected.end());
    std::string key_slot, sequence;
    FUZZ_CHECK(CountMembers(text, key_slot, sequence) == 25);
    FUZZ_CHECK(key_slot == std::to_string(pins.key_slot));
    FUZZ_CHECK(sequence == std::to_string(pins.receipt_sequence));
    FUZZ_CHECK(text.find("\"signer_key_sha256\":\"" + pins.signer_key_sha256 + "\"") != std::string::npos);
    FUZZ_CHECK(text.find("\"package_full_name\":\"" + pins.package_full_name + "\"") != std::string::npos);
    // Written again, the text is the same.
    FUZZ_CHECK(WriteCanonicalReceipt(pins, identity) == expected);
  }

  // The installed file: the expected text with one change, or free bytes.
  std::vector<std::uint8_t> file = expected;
  const std::uint8_t how = input.Byte();
  const std::uint16_t position = input.Integer<std::uint16_t>();
  const std::uint8_t value = input.Byte();
  switch (how % 5) {
    case 0:
      if (!file.empty()) file[position % file.size()] ^= static_cast<std::uint8_t>(value | 1);
      break;
    case 1:
      if (!file.empty()) file.erase(file.begin() + position % file.size());
      break;
    case 2:
      file.insert(file.begin() + position % (file.size() + 1), value);
      break;
    case 3:
      break;
    default:
      file = input.Rest();
      break;
  }
  const bool same = !expected.empty() && file == expected;
  FUZZ_CHECK(ReceiptMatches(expected, file) == same);
  if (how % 5 < 3) FUZZ_CHECK(!ReceiptMatches(expected, file));
  return 0;
}
