// The pin-set rules. The fixture's fields are overwritten from the input,
// each either with free text or with its fixture value changed at one
// position, and the answers of BrokenPinField, PinSetIsComplete,
// IsPackageNameText and WriteCanonicalReceipt must agree with one another
// and with the order of the checks.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <zolmen/lower_hex.h>

#include "canonical_receipt.h"
#include "fixture_pins.h"
#include "fuzz_check.h"
#include "install_identity.h"
#include "readiness_pins.h"

using namespace zolmen::readiness;
using zolmen::fuzz::InputReader;
using zolmen::fuzz::kCheckedPinFields;
using zolmen::fuzz::PinFieldIndex;

namespace {

constexpr std::size_t kTextFields = 12;

std::string* TextField(ReadinessPinSet& pins, std::size_t i) {
  std::string* fields[kTextFields] = {&pins.receipt_sha256,
                                      &pins.source_commit,
                                      &pins.source_tree,
                                      &pins.toolchain_manifest_sha256,
                                      &pins.sqlcipher_dll_sha256,
                                      &pins.sqlcipher_module_sha256,
                                      &pins.harness_executable_sha256,
                                      &pins.keyring_sha256,
                                      &pins.signer_key_sha256,
                                      &pins.package_full_name,
                                      &pins.application_user_model_id,
                                      &pins.package_version};
  return fields[i];
}

std::string NewText(InputReader& input, const std::string& fixture) {
  const std::uint8_t how = input.Byte();
  if ((how & 1) == 0) return input.ShortText();
  std::string text = fixture;
  const std::uint8_t position = input.Byte();
  const char value = static_cast<char>(input.Byte());
  if ((how & 2) != 0) {
    text.insert(text.begin() + position % (text.size() + 1), value);
  } else if (!text.empty()) {
    text[position % text.size()] = value;
  }
  return text;
}

bool IsPackageNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!+-._").find(c) != std::string_view::npos;
}

// Sets the named field back to a value that keeps its rule, given that every
// field before it keeps its rule.
void Repair(ReadinessPinSet& pins, std::string_view field) {
  ReadinessPinSet fixture = zolmen::fuzz::FixturePins();
  const std::size_t index = PinFieldIndex(field);
  if (field == "sqlcipher_module_sha256") {
    pins.sqlcipher_module_sha256 = pins.sqlcipher_dll_sha256;
  } else if (index < 3) {
    if (index == 0) pins.enabled = true;
    if (index == 1) pins.receipt_sequence = fixture.receipt_sequence;
    if (index == 2) pins.key_slot = fixture.key_slot;
  } else {
    *TextField(pins, index - 2) = *TextField(fixture, index - 2);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputReader input(data, size);
  ReadinessPinSet pins = zolmen::fuzz::FixturePins();
  const std::uint16_t changed = input.Integer<std::uint16_t>();
  if ((changed & 1) != 0) pins.enabled = false;
  if ((changed & 2) != 0) pins.receipt_sequence = input.Integer<std::int32_t>();
  if ((changed & 4) != 0) pins.key_slot = input.Integer<std::int32_t>();
  for (std::size_t i = 0; i < kTextFields; ++i) {
    if ((changed & (8u << i)) != 0) *TextField(pins, i) = NewText(input, *TextField(pins, i));
  }

  const std::string_view broken = BrokenPinField(pins);
  const std::size_t broken_index = PinFieldIndex(broken);
  FUZZ_CHECK(broken.empty() || broken_index < kCheckedPinFields.size());
  FUZZ_CHECK(PinSetIsComplete(pins) == (broken.empty() && zolmen::IsLowerHexText(pins.receipt_sha256, 64)));
  if (changed == 0) FUZZ_CHECK(PinSetIsComplete(pins));

  // receipt_sha256 takes no part in BrokenPinField.
  ReadinessPinSet without_receipt_digest = pins;
  without_receipt_digest.receipt_sha256 = "not a digest";
  FUZZ_CHECK(BrokenPinField(without_receipt_digest) == broken);

  // Every rule passed is one whose field is right; a few are plain enough to
  // check here.
  const std::size_t passed = broken.empty() ? kCheckedPinFields.size() : broken_index;
  if (passed > 1) FUZZ_CHECK(pins.receipt_sequence > 0);
  if (passed > 2) FUZZ_CHECK(pins.key_slot > 0);
  if (passed > 7) FUZZ_CHECK(pins.sqlcipher_module_sha256 == pins.sqlcipher_dll_sha256);
  if (passed > 10) FUZZ_CHECK(zolmen::IsLowerHexText(pins.signer_key_sha256, 64));
  if (passed > 11) FUZZ_CHECK(IsPackageNameText(pins.package_full_name));
  if (passed > 12) FUZZ_CHECK(IsPackageNameText(pins.application_user_model_id));
  if (passed > 13) FUZZ_CHECK(pins.package_version == kPinnedPackageVersion);

  // The first broken rule decides: whatever follows it changes nothing, and
  // repairing it moves the answer strictly later.
  if (!broken.empty()) {
    ReadinessPinSet later_changed = pins;
    if (broken_index < 13) later_changed.package_version = "9";
    if (broken_index < 4) later_changed.source_tree = "";
    FUZZ_CHECK(BrokenPinField(later_changed) == broken);

    ReadinessPinSet repaired = pins;
    Repair(repaired, broken);
    const std::string_view next = BrokenPinField(repaired);
    FUZZ_CHECK(next.empty() || PinFieldIndex(next) > broken_index);
  }

  // IsPackageNameText against its description.
  const std::string& name = pins.package_full_name;
  bool name_expected = !name.empty() && name.size() <= 256;
  for (const char c : name) name_expected = name_expected && IsPackageNameCharacter(c);
  FUZZ_CHECK(IsPackageNameText(name) == name_expected);

  // A receipt is written exactly for a set with no broken rule, given an
  // identity made to fit it.
  InstallIdentity identity;
  identity.executable_name = kExecutableName;
  identity.package_full_name = pins.package_full_name;
  identity.application_user_model_id = pins.application_user_model_id;
  identity.file_version = pins.package_version;
  const std::vector<std::uint8_t> receipt = WriteCanonicalReceipt(pins, identity);
  FUZZ_CHECK(receipt.empty() == !broken.empty());
  return 0;
}
