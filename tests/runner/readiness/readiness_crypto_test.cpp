// SHA-256 through CNG, the keyring format and the receipt signature, with
// keys and signatures made by the release tool's library.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "keyring.h"
#include "receipt_signature.h"
#include "release_signing.h"
#include "sha256.h"
#include "signature_form.h"
#include "test_pins.h"

namespace zolmen::readiness {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The text's bytes, without a terminator.
Bytes Of(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(Sha256, MatchesThePublishedVectors) {
  // Expected digests for the empty input, "abc" and one million 'a' characters.
  EXPECT_EQ(Sha256Hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex(Of("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha256Hex(Of(std::string(1000000, 'a'))),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  std::uint8_t digest[kSha256Size];
  // Null data with a non-zero size is refused instead of being read.
  EXPECT_FALSE(Sha256(nullptr, 1, digest)) << "no data for a non-zero size";
}

// One signing key is made for the whole suite and shared by its tests; it lives on the heap
// because SetUpTestSuite is static.
class ReceiptKeyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    key_ = new SecureBytes(release::CreateSigningKey());
    // The key is checked to be a private blob of the release tool's size.
    ASSERT_EQ(key_->size(), release::kPrivateBlobSize);
  }
  static void TearDownTestSuite() {
    delete key_;
    key_ = nullptr;
  }

  // Pins for the suite's key in slot 7.
  static ReadinessPinSet Pins() {
    ReadinessPinSet pins = test::CompletePins();
    pins.signer_key_sha256 = Sha256Hex(*release::PublicKeyOf(*key_));
    return pins;
  }
  // Slot 7 by default, which is the slot the pins name, so a keyring built for another slot is
  // refused.
  static Bytes Keyring(std::uint32_t slot = 7) { return release::KeyringBytes(slot, *release::PublicKeyOf(*key_)); }

  static SecureBytes* key_;
};
SecureBytes* ReceiptKeyTest::key_ = nullptr;

TEST_F(ReceiptKeyTest, KeyringIsRefusedForEveryFault) {
  const ReadinessPinSet pins = Pins();
  // The unchanged keyring parses, and its fields come back as written.
  const std::optional<KeyringRecord> record = ParseKeyring(Keyring(), pins);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->key_slot, 7u);
  EXPECT_EQ(record->signer_key_sha256, pins.signer_key_sha256);
  // The parsed public key must equal the suite key byte for byte.
  EXPECT_EQ(0, std::memcmp(record->public_key.data(), release::PublicKeyOf(*key_)->data(), kPublicKeySize));

  struct Case {
    const char* what;
    void (*change)(Bytes&);
  };
  // The keyring is 84 bytes: removing or adding one byte is refused. The cases change the magic in
  // bytes 0 to 7, the version at byte 8, the kind at byte 12, and the slot in bytes 16 to 19,
  // whose low byte is byte 16. Flipping the last byte of the key makes its digest stop matching
  // the pin.
  const Case cases[] = {
      {"83 bytes", [](Bytes& k) { k.pop_back(); }},
      {"85 bytes", [](Bytes& k) { k.push_back(0); }},
      {"magic first byte", [](Bytes& k) { k[0] = 'z'; }},
      {"magic last byte", [](Bytes& k) { k[7] = '3'; }},
      {"version 3", [](Bytes& k) { k[8] = 3; }},
      {"kind 2", [](Bytes& k) { k[12] = 2; }},
      {"slot 8", [](Bytes& k) { k[16] = 8; }},
      {"slot in the high byte", [](Bytes& k) { k[19] = 1; }},
      {"other key", [](Bytes& k) { k[83] ^= 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh, valid keyring, so exactly one fault is tested at a time.
    Bytes keyring = Keyring();
    c.change(keyring);
    EXPECT_FALSE(ParseKeyring(keyring, pins).has_value());
  }
  // The keyring is unchanged, but the pins name slot 8 while the keyring says 7.
  ReadinessPinSet other_slot = pins;
  other_slot.key_slot = 8;
  EXPECT_FALSE(ParseKeyring(Keyring(), other_slot).has_value()) << "the pinned slot decides";
}

TEST_F(ReceiptKeyTest, OnlyTheLowFormOfAValidSignaturePasses) {
  const std::optional<KeyringRecord> record = ParseKeyring(Keyring(), Pins());
  ASSERT_TRUE(record.has_value());
  const Bytes message = Of("{\"receipt\":1}");
  // SignLowForm makes signatures with s no greater than (n - 1) / 2.
  const std::optional<Bytes> low = release::SignLowForm(*key_, message);
  ASSERT_TRUE(low.has_value());
  ASSERT_TRUE(SignatureHasLowForm(*low));
  EXPECT_TRUE(VerifyReceiptSignature(*record, message, *low));

  // The same r with s replaced by n - s; that pair verifies in ECDSA as well, so only the low-form
  // rule can refuse it.
  Bytes high = *low;
  // OrderMinus(x) gives n - x; here x is the s half, which starts kScalarSize bytes in.
  const Scalar high_s = OrderMinus(low->data() + kScalarSize);
  std::memcpy(high.data() + kScalarSize, high_s.data(), kScalarSize);
  Bytes with_line_feed = message;
  with_line_feed.push_back('\n');
  // A valid signature, but over a message one byte longer than the one being checked.
  const std::optional<Bytes> of_longer = release::SignLowForm(*key_, with_line_feed);
  ASSERT_TRUE(of_longer.has_value());

  struct Case {
    const char* what;
    Bytes signature;
  };
  // r = 0, s = 0 and r = n are all outside 1..n-1 and must be refused even though the rest of each
  // signature is genuine.
  Bytes r_zero = *low;
  std::memset(r_zero.data(), 0, kScalarSize);
  Bytes s_zero = *low;
  std::memset(s_zero.data() + kScalarSize, 0, kScalarSize);
  Bytes r_is_n = *low;
  std::memcpy(r_is_n.data(), kP256Order.data(), kScalarSize);
  // 63 bytes: the last byte of s is removed.
  Bytes short_signature(low->begin(), low->end() - 1);
  Bytes flipped = *low;
  // Byte 10 lies inside r, which fills the first kScalarSize bytes.
  flipped[10] ^= 1;
  const Case cases[] = {
      {"high form of the valid signature", high},
      {"r zero", r_zero},
      {"s zero", s_zero},
      {"r equal to n", r_is_n},
      {"63 bytes", short_signature},
      {"a bit of r changed", flipped},
      {"valid for the message plus a line feed", *of_longer},
  };
  // Every case is checked against the original message and keyring record, so the signature is the
  // only thing that differs.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(VerifyReceiptSignature(*record, message, c.signature));
  }
}

TEST(SignatureForm, BoundsOfRAndS) {
  Bytes signature(kSignatureSize, 0);
  // r and s are big-endian, so r = 1 is a 1 in the last byte of r's half.
  signature[kScalarSize - 1] = 1;  // r = 1
  std::memcpy(signature.data() + kScalarSize, kP256HalfOrder.data(), kScalarSize);
  EXPECT_TRUE(SignatureHasLowForm(signature)) << "s = (n - 1) / 2";
  // Adds 1 to the lowest byte of s, which moves s one past the largest low-form value.
  signature[kSignatureSize - 1] += 1;
  EXPECT_FALSE(SignatureHasLowForm(signature)) << "s = (n - 1) / 2 + 1";

  // Applying OrderMinus twice gives back the original value, which checks it against the
  // half-order constant.
  const Scalar half_back = OrderMinus(OrderMinus(kP256HalfOrder.data()).data());
  EXPECT_EQ(half_back, kP256HalfOrder) << "n - (n - s) = s";
}

}  // namespace
}  // namespace zolmen::readiness
