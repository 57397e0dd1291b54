// The digests and the key blob of the readiness crypto are zeroed before
// their memory goes back: markers planted in them survive in no block this
// program releases. Blocks that CNG itself allocates are out of sight.
#include <windows.h>
#include <bcrypt.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "freed_memory_check.h"
#include "import_redirect.h"
#include "keyring.h"
#include "receipt_signature.h"
#include "release_signing.h"
#include "sha256.h"
#include "signature_form.h"
#include "test_pins.h"

namespace zolmen::readiness {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test_support::FreedMemoryWatch;

Bytes Of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// SHA-256 of "abc", the published vector.
constexpr std::array<std::uint8_t, kSha256Size> kAbcDigest = {
    0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40, 0xde, 0x5d, 0xae, 0x22, 0x23,
    0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17, 0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};

// The Windows provider keeps the hash state in the caller's hash-object
// buffer; Wine's never writes there, which would leave that buffer's zeroing
// unobserved. This program's imports of the two calls are pointed at a
// stand-in that leaves the finished digest in the buffer (the worst case).
using CreateHashFunction = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, BCRYPT_HASH_HANDLE*, PUCHAR, ULONG, PUCHAR, ULONG,
                                             ULONG);
using FinishHashFunction = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
CreateHashFunction g_real_create_hash = nullptr;
FinishHashFunction g_real_finish_hash = nullptr;
BCRYPT_HASH_HANDLE g_last_hash = nullptr;
PUCHAR g_last_object = nullptr;
ULONG g_last_object_size = 0;

NTSTATUS WINAPI CreateHashOnObject(BCRYPT_ALG_HANDLE algorithm, BCRYPT_HASH_HANDLE* hash, PUCHAR object,
                                   ULONG object_size, PUCHAR secret, ULONG secret_size, ULONG flags) {
  const NTSTATUS status = g_real_create_hash(algorithm, hash, object, object_size, secret, secret_size, flags);
  if (BCRYPT_SUCCESS(status)) {
    g_last_hash = *hash;
    g_last_object = object;
    g_last_object_size = object_size;
  }
  return status;
}

NTSTATUS WINAPI FinishHashIntoObject(BCRYPT_HASH_HANDLE hash, PUCHAR output, ULONG size, ULONG flags) {
  const NTSTATUS status = g_real_finish_hash(hash, output, size, flags);
  if (BCRYPT_SUCCESS(status) && hash == g_last_hash && g_last_object != nullptr && size <= g_last_object_size) {
    std::memcpy(g_last_object, output, size);
  }
  return status;
}

void KeepHashStateInTheObjectBuffer() {
  static const bool redirected = [] {
    g_real_create_hash = reinterpret_cast<CreateHashFunction>(
        test_support::RedirectImport(L"bcrypt.dll", "BCryptCreateHash", reinterpret_cast<void*>(&CreateHashOnObject)));
    g_real_finish_hash = reinterpret_cast<FinishHashFunction>(test_support::RedirectImport(
        L"bcrypt.dll", "BCryptFinishHash", reinterpret_cast<void*>(&FinishHashIntoObject)));
    return g_real_create_hash != nullptr && g_real_finish_hash != nullptr;
  }();
  ASSERT_TRUE(redirected) << "this program imports BCryptCreateHash and BCryptFinishHash";
}

TEST(ReadinessSecretRelease, Sha256LeavesNoDigestInReleasedMemory) {
  ASSERT_NO_FATAL_FAILURE(KeepHashStateInTheObjectBuffer());
  const Bytes input = Of("abc");
  std::array<std::uint8_t, kSha256Size> digest{};
  {
    FreedMemoryWatch watch;
    watch.WatchBytes(kAbcDigest.data(), kAbcDigest.size());
    EXPECT_EQ(Sha256Hex(input), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    ASSERT_TRUE(Sha256(input.data(), input.size(), digest.data()));
    EXPECT_GE(watch.ScannedBlocks(), 2u) << "each call releases its hash-object buffer";
  }
  EXPECT_EQ(digest, kAbcDigest);
}

TEST(ReadinessSecretRelease, VerifyReceiptSignatureLeavesNoDigestOrKeyBlobInReleasedMemory) {
  ASSERT_NO_FATAL_FAILURE(KeepHashStateInTheObjectBuffer());
  // The test's own copies of key, keyring and signatures: made before any
  // watch begins and released after the last one ends.
  const SecureBytes private_key = release::CreateSigningKey();
  const std::optional<Bytes> public_key = release::PublicKeyOf(private_key);
  ASSERT_TRUE(public_key.has_value());
  ASSERT_EQ(public_key->size(), kPublicKeySize);
  ReadinessPinSet pins = test::CompletePins();
  pins.signer_key_sha256 = Sha256Hex(*public_key);
  const Bytes keyring = release::KeyringBytes(static_cast<std::uint32_t>(pins.key_slot), *public_key);
  const std::optional<KeyringRecord> record = ParseKeyring(keyring, pins);
  ASSERT_TRUE(record.has_value());

  const Bytes message = Of("{\"receipt\":1}");
  std::array<std::uint8_t, kSha256Size> message_digest{};
  ASSERT_TRUE(Sha256(message.data(), message.size(), message_digest.data()));
  const std::optional<Bytes> low = release::SignLowForm(private_key, message);
  ASSERT_TRUE(low.has_value());
  Bytes with_line_feed = message;
  with_line_feed.push_back('\n');
  const std::optional<Bytes> of_longer = release::SignLowForm(private_key, with_line_feed);
  ASSERT_TRUE(of_longer.has_value());
  Bytes flipped = *low;
  flipped[10] ^= 1;
  Bytes high = *low;
  const Scalar high_s = OrderMinus(low->data() + kScalarSize);
  std::memcpy(high.data() + kScalarSize, high_s.data(), kScalarSize);
  Bytes r_zero = *low;
  std::memset(r_zero.data(), 0, kScalarSize);
  Bytes s_zero = *low;
  std::memset(s_zero.data() + kScalarSize, 0, kScalarSize);

  struct Case {
    const char* what;
    const Bytes& signature;
    bool verifies;
    bool builds_blob;  // false: refused by its form before digest and blob exist
  };
  const Case cases[] = {
      {"valid", *low, true, true},
      {"a bit of r changed", flipped, false, true},
      {"valid for the message plus a line feed", *of_longer, false, true},
      {"high form of the valid signature", high, false, false},
      {"r zero", r_zero, false, false},
      {"s zero", s_zero, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreedMemoryWatch watch;
    watch.WatchBytes(message_digest.data(), message_digest.size());
    watch.WatchBytes(public_key->data(), public_key->size());
    EXPECT_EQ(VerifyReceiptSignature(*record, message, c.signature), c.verifies);
    if (c.builds_blob) {
      EXPECT_GE(watch.ScannedBlocks(), 3u) << "hash object, digest and key blob were released";
    } else {
      EXPECT_EQ(watch.ScannedBlocks(), 0u) << "nothing was allocated";
    }
  }
}

}  // namespace
}  // namespace zolmen::readiness
