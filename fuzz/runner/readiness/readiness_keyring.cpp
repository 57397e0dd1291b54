// "keyring.bin" against a complete pin set. The first byte chooses where the
// pinned slot and signer key digest come from: the fixture, a value from the
// input, or the keyring's own fields, so that the accepting path is reached
// and a keyring can be refused for its last rule alone. The parser must
// accept exactly the keyrings the layout in keyring.h describes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fixture_pins.h"
#include "fuzz_check.h"
#include "keyring.h"
#include "sha256.h"

using namespace zolmen::readiness;

namespace {

std::uint32_t LittleEndian32(const std::uint8_t* at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | at[i];
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zolmen::fuzz::InputReader input(data, size);
  const std::uint8_t choice = input.Byte();
  const std::int32_t slot_from_input = input.Integer<std::int32_t>();
  const std::vector<std::uint8_t> bytes = input.Rest();

  ReadinessPinSet pins = zolmen::fuzz::FixturePins();
  switch (choice & 3) {
    case 1:
      pins.key_slot = slot_from_input;
      break;
    case 2:
      if (bytes.size() >= 20) pins.key_slot = static_cast<std::int32_t>(LittleEndian32(&bytes[16]));
      break;
    default:
      break;
  }
  if ((choice & 4) != 0 && bytes.size() >= kKeyringSize) {
    pins.signer_key_sha256 = Sha256Hex(std::vector<std::uint8_t>(bytes.begin() + 20, bytes.begin() + 84));
  }

  const std::optional<KeyringRecord> record = ParseKeyring(bytes, pins);

  // What keyring.h describes, checked here from the bytes.
  bool expected = bytes.size() == kKeyringSize && std::memcmp(bytes.data(), "ZLMMRK02", 8) == 0 &&
                  LittleEndian32(&bytes[8]) == 2 && LittleEndian32(&bytes[12]) == 1 && pins.key_slot > 0 &&
                  LittleEndian32(&bytes[16]) == static_cast<std::uint32_t>(pins.key_slot);
  std::string key_digest;
  if (expected) {
    key_digest = Sha256Hex(std::vector<std::uint8_t>(bytes.begin() + 20, bytes.end()));
    FUZZ_CHECK(key_digest.size() == 64);
    expected = key_digest == pins.signer_key_sha256;
  }
  FUZZ_CHECK(record.has_value() == expected);
  if (!record) return 0;

  FUZZ_CHECK(record->key_slot == static_cast<std::uint32_t>(pins.key_slot));
  FUZZ_CHECK(std::memcmp(record->public_key.data(), &bytes[20], kPublicKeySize) == 0);
  FUZZ_CHECK(record->signer_key_sha256 == pins.signer_key_sha256);
  FUZZ_CHECK(record->signer_key_sha256 == key_digest);

  // Only the pinned slot: the next slot up refuses the same bytes.
  ReadinessPinSet other = pins;
  other.key_slot = pins.key_slot == INT32_MAX ? 1 : pins.key_slot + 1;
  FUZZ_CHECK(!ParseKeyring(bytes, other).has_value());
  return 0;
}
