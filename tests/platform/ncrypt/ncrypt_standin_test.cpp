// The key-storage stand-in as its callers see it: persisted RSA keys that
// outlive the process, the provider's status codes and size-query protocol,
// and RSA-OAEP with SHA-256.
#include <windows.h>
#include <ncrypt.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "key_test_support.h"

using namespace ncrypt_test;

namespace {

// Gives each test an open provider handle and records every key name handed out by new_name.
// TearDown then deletes those keys from the persistent store, whether the test passed, stopped
// early, or had a child process make the key.
class KeyStorage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(NCryptOpenStorageProvider(provider_.out(), MS_KEY_STORAGE_PROVIDER, 0), ERROR_SUCCESS);
  }
  void TearDown() override {
    // A name that cannot be opened (already deleted, never finalized, or never made) is skipped,
    // and nothing here reports a failure.
    for (const std::wstring& name : made_) {
      Handle key;
      if (NCryptOpenKey(provider_.get(), key.out(), name.c_str(), 0, NCRYPT_SILENT_FLAG) == ERROR_SUCCESS &&
          NCryptDeleteKey(key.get(), NCRYPT_SILENT_FLAG) == ERROR_SUCCESS) {
        // A successful delete has already freed the handle, so the handle is given up instead of
        // freed again.
        key.release();
      }
    }
  }
  std::wstring new_name(const wchar_t* purpose) {
    made_.push_back(unique_key_name(purpose));
    return made_.back();
  }
  // Opens by name with the silent flag, so no UI is shown; out() first frees whatever key was held
  // before.
  SECURITY_STATUS open(const std::wstring& name, Handle& key) {
    return NCryptOpenKey(provider_.get(), key.out(), name.c_str(), 0, NCRYPT_SILENT_FLAG);
  }

  Handle provider_;
  std::vector<std::wstring> made_;
};

// Only the software provider opens. A null name picks it as the default, and another provider name
// is NTE_NOT_SUPPORTED and leaves the handle zero. An unknown flag bit is NTE_BAD_FLAGS.
TEST_F(KeyStorage, ProviderIsTheSoftwareProviderOnly) {
  Handle by_default;
  EXPECT_EQ(NCryptOpenStorageProvider(by_default.out(), nullptr, 0), ERROR_SUCCESS);
  Handle other;
  EXPECT_EQ(NCryptOpenStorageProvider(other.out(), L"Microsoft Smart Card Key Storage Provider", 0), NTE_NOT_SUPPORTED);
  EXPECT_EQ(other.get(), 0u);
  EXPECT_EQ(NCryptOpenStorageProvider(other.out(), MS_KEY_STORAGE_PROVIDER, 0x1000), NTE_BAD_FLAGS);

  // The name property comes back as a NUL-terminated wide string, hence the zeroed buffer.
  wchar_t name[64] = {};
  DWORD size = 0;
  ASSERT_EQ(
      NCryptGetProperty(provider_.get(), NCRYPT_NAME_PROPERTY, reinterpret_cast<PBYTE>(name), sizeof(name), &size, 0),
      ERROR_SUCCESS);
  EXPECT_STREQ(name, MS_KEY_STORAGE_PROVIDER);
}

TEST_F(KeyStorage, PersistedKeyLifeCycle) {
  const std::wstring name = new_name(L"life");
  Handle made;
  // The creating handle is freed first, so every check below goes through a fresh open. This shows
  // the properties were stored with the key.
  ASSERT_EQ(create_rsa_key(provider_.get(), name, 2048, 0, made), ERROR_SUCCESS);
  made.reset();

  Handle key;
  ASSERT_EQ(open(name, key), ERROR_SUCCESS);
  DWORD policy = 1;  // preset to a forbidden value, so a silent no-op is caught
  EXPECT_EQ(get_dword(key.get(), NCRYPT_EXPORT_POLICY_PROPERTY, policy), ERROR_SUCCESS);
  // Policy 0 was given at creation, so no kind of export is allowed.
  EXPECT_EQ(policy, 0u);
  DWORD bits = 0;
  EXPECT_EQ(get_dword(key.get(), NCRYPT_LENGTH_PROPERTY, bits), ERROR_SUCCESS);
  EXPECT_EQ(bits, 2048u);
  wchar_t text[600] = {};
  DWORD size = 0;
  EXPECT_EQ(NCryptGetProperty(key.get(), NCRYPT_ALGORITHM_GROUP_PROPERTY, reinterpret_cast<PBYTE>(text), sizeof(text),
                              &size, 0),
            ERROR_SUCCESS);
  EXPECT_STREQ(text, L"RSA");
  EXPECT_EQ(NCryptGetProperty(key.get(), NCRYPT_NAME_PROPERTY, reinterpret_cast<PBYTE>(text), sizeof(text), &size, 0),
            ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(text), name);
  // The size counts the terminating NUL and is in bytes: the 40-character name unique_key_name
  // makes for life gives 82.
  EXPECT_EQ(size, (name.size() + 1) * sizeof(wchar_t));

  // Deleting frees the handle too.
  ASSERT_EQ(NCryptDeleteKey(key.get(), NCRYPT_SILENT_FLAG), ERROR_SUCCESS);
  // NCryptDeleteKey freed the handle, so a second free is NTE_INVALID_HANDLE, and the name no
  // longer opens.
  const NCRYPT_HANDLE gone = key.release();
  EXPECT_EQ(NCryptFreeObject(gone), NTE_INVALID_HANDLE);
  EXPECT_EQ(open(name, key), NTE_BAD_KEYSET);
}

TEST_F(KeyStorage, MissingKeyIsBadKeyset) {
  Handle key;
  // This name is not recorded through new_name, since no key is ever made for it. The failed open
  // leaves the handle zero.
  EXPECT_EQ(open(unique_key_name(L"never"), key), NTE_BAD_KEYSET);
  EXPECT_EQ(key.get(), 0u);
}

TEST_F(KeyStorage, ExistingNameIsKeptUnlessOverwriteIsAsked) {
  const std::wstring name = new_name(L"exists");
  Handle first;
  ASSERT_EQ(create_rsa_key(provider_.get(), name, 2048, 0, first), ERROR_SUCCESS);

  Handle second;
  // Without NCRYPT_OVERWRITE_KEY_FLAG the clash is refused already at creation, not at finalize,
  // because the name is already stored.
  EXPECT_EQ(NCryptCreatePersistedKey(provider_.get(), second.out(), NCRYPT_RSA_ALGORITHM, name.c_str(), 0,
                                     NCRYPT_SILENT_FLAG),
            NTE_EXISTS);
  EXPECT_EQ(second.get(), 0u);

  // With the overwrite flag the new key (here of another size) replaces it.
  ASSERT_EQ(create_rsa_key(provider_.get(), name, 1024, 0, second, NCRYPT_SILENT_FLAG | NCRYPT_OVERWRITE_KEY_FLAG),
            ERROR_SUCCESS);
  Handle reopened;
  ASSERT_EQ(open(name, reopened), ERROR_SUCCESS);
  DWORD bits = 0;
  EXPECT_EQ(get_dword(reopened.get(), NCRYPT_LENGTH_PROPERTY, bits), ERROR_SUCCESS);
  EXPECT_EQ(bits, 1024u);
}

// Two pending creations under one name both succeed, since neither is stored yet. The first
// finalize stores its key, and the second gets NTE_EXISTS.
TEST_F(KeyStorage, OfTwoConcurrentCreatorsOnlyTheFirstToFinalizeWins) {
  const std::wstring name = new_name(L"race");
  Handle first;
  Handle second;
  ASSERT_EQ(NCryptCreatePersistedKey(provider_.get(), first.out(), NCRYPT_RSA_ALGORITHM, name.c_str(), 0, 0),
            ERROR_SUCCESS);
  ASSERT_EQ(NCryptCreatePersistedKey(provider_.get(), second.out(), NCRYPT_RSA_ALGORITHM, name.c_str(), 0, 0),
            ERROR_SUCCESS);
  DWORD bits = 1024;
  ASSERT_EQ(NCryptSetProperty(second.get(), NCRYPT_LENGTH_PROPERTY, reinterpret_cast<PBYTE>(&bits), 4, 0),
            ERROR_SUCCESS);
  // first never sets a length, so it is finalized with the provider's default, which the check
  // below expects to be 2048 bits. The 1024-bit second key must leave no trace.
  ASSERT_EQ(NCryptFinalizeKey(first.get(), 0), ERROR_SUCCESS);
  EXPECT_EQ(NCryptFinalizeKey(second.get(), 0), NTE_EXISTS);

  Handle stored;
  ASSERT_EQ(open(name, stored), ERROR_SUCCESS);
  EXPECT_EQ(get_dword(stored.get(), NCRYPT_LENGTH_PROPERTY, bits), ERROR_SUCCESS);
  EXPECT_EQ(bits, 2048u) << "the default-sized first key must survive";
}

TEST_F(KeyStorage, PropertyQueriesFollowTheSizeProtocol) {
  const std::wstring name = new_name(L"props");
  Handle key;
  ASSERT_EQ(create_rsa_key(provider_.get(), name, 2048, NCRYPT_ALLOW_EXPORT_FLAG, key), ERROR_SUCCESS);

  struct Case {
    const wchar_t* property;
    DWORD size;
  };
  // Sizes are in bytes: DWORD properties are 4, "RSA" plus its NUL in UTF-16 is 8, and the name is
  // its characters plus NUL, times 2.
  const Case cases[] = {
      {NCRYPT_EXPORT_POLICY_PROPERTY, 4},
      {NCRYPT_LENGTH_PROPERTY, 4},
      {NCRYPT_ALGORITHM_GROUP_PROPERTY, 8},
      {NCRYPT_NAME_PROPERTY, static_cast<DWORD>((name.size() + 1) * 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "property " << std::string(c.property, c.property + wcslen(c.property)));
    DWORD size = 0;
    // With no buffer the call succeeds and only reports the size.
    EXPECT_EQ(NCryptGetProperty(key.get(), c.property, nullptr, 0, &size, 0), ERROR_SUCCESS);
    EXPECT_EQ(size, c.size);
    // A buffer one byte short fails with NTE_BUFFER_TOO_SMALL but still reports the full size, so
    // a caller can retry with enough room.
    std::vector<std::uint8_t> short_buffer(c.size - 1, 0xAA);
    size = 0;
    EXPECT_EQ(NCryptGetProperty(key.get(), c.property, short_buffer.data(), c.size - 1, &size, 0),
              NTE_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, c.size);
  }
  DWORD policy = 0;
  EXPECT_EQ(get_dword(key.get(), NCRYPT_EXPORT_POLICY_PROPERTY, policy), ERROR_SUCCESS);
  EXPECT_EQ(policy, static_cast<DWORD>(NCRYPT_ALLOW_EXPORT_FLAG));

  DWORD size = 0;
  // An unknown property is NTE_NOT_SUPPORTED. A missing size pointer is NTE_INVALID_PARAMETER,
  // even for a size query.
  EXPECT_EQ(NCryptGetProperty(key.get(), L"No Such Property", nullptr, 0, &size, 0), NTE_NOT_SUPPORTED);
  EXPECT_EQ(NCryptGetProperty(key.get(), NCRYPT_LENGTH_PROPERTY, nullptr, 0, nullptr, 0), NTE_INVALID_PARAMETER);
}

TEST_F(KeyStorage, CreationPropertiesAreFixedOnceFinalized) {
  Handle key;
  ASSERT_EQ(create_rsa_key(provider_.get(), new_name(L"fixed"), 2048, 0, key), ERROR_SUCCESS);
  DWORD exportable = NCRYPT_ALLOW_EXPORT_FLAG | NCRYPT_ALLOW_PLAINTEXT_EXPORT_FLAG;
  // Once the key is finalized its export policy cannot be widened. The check accepts any failure
  // status, then confirms the stored policy is still 0 and that a second finalize is
  // NTE_BAD_KEY_STATE.
  EXPECT_NE(NCryptSetProperty(key.get(), NCRYPT_EXPORT_POLICY_PROPERTY, reinterpret_cast<PBYTE>(&exportable), 4, 0),
            ERROR_SUCCESS);
  DWORD policy = 1;
  EXPECT_EQ(get_dword(key.get(), NCRYPT_EXPORT_POLICY_PROPERTY, policy), ERROR_SUCCESS);
  EXPECT_EQ(policy, 0u);
  EXPECT_EQ(NCryptFinalizeKey(key.get(), NCRYPT_SILENT_FLAG), NTE_BAD_KEY_STATE);
}

TEST_F(KeyStorage, RefusesBadArguments) {
  Handle pending;
  // The pending key stays unfinalized for the whole test, so properties can still be set and each
  // refusal below comes from the value given. TearDown cannot open it, so only its handle is
  // freed.
  ASSERT_EQ(NCryptCreatePersistedKey(provider_.get(), pending.out(), NCRYPT_RSA_ALGORITHM, new_name(L"args").c_str(), 0,
                                     NCRYPT_SILENT_FLAG),
            ERROR_SUCCESS);
  struct SetCase {
    const wchar_t* property;
    DWORD value;
    DWORD size;
    SECURITY_STATUS expected;
  };
  // Refused in turn: a length passed in 2 bytes, lengths of 3000 and of 256 bits, an export policy
  // with an unknown bit, and an unknown property name.
  const SetCase sets[] = {
      {NCRYPT_LENGTH_PROPERTY, 3072, 2, NTE_INVALID_PARAMETER},
      {NCRYPT_LENGTH_PROPERTY, 3000, 4, NTE_INVALID_PARAMETER},
      {NCRYPT_LENGTH_PROPERTY, 256, 4, NTE_INVALID_PARAMETER},
      {NCRYPT_EXPORT_POLICY_PROPERTY, 0x100, 4, NTE_INVALID_PARAMETER},
      {L"Unknown", 0, 4, NTE_NOT_SUPPORTED},
  };
  for (const SetCase& c : sets) {
    DWORD value = c.value;
    EXPECT_EQ(NCryptSetProperty(pending.get(), c.property, reinterpret_cast<PBYTE>(&value), c.size, 0), c.expected)
        << c.value;
  }

  Handle key;
  // Refusals on open, create, delete and free: an unknown flag, a null name, and a key handle
  // where a provider handle is needed. Then an algorithm other than RSA, a 513-character name, and
  // handles that are zero or were never issued.
  EXPECT_EQ(NCryptOpenKey(provider_.get(), key.out(), L"x", 0, 0x1000), NTE_BAD_FLAGS);
  EXPECT_EQ(NCryptOpenKey(provider_.get(), key.out(), nullptr, 0, 0), NTE_INVALID_PARAMETER);
  EXPECT_EQ(NCryptOpenKey(pending.get(), key.out(), L"x", 0, 0), NTE_INVALID_HANDLE);
  EXPECT_EQ(NCryptCreatePersistedKey(provider_.get(), key.out(), L"DSA", L"x", 0, 0), NTE_NOT_SUPPORTED);
  EXPECT_EQ(
      NCryptCreatePersistedKey(provider_.get(), key.out(), NCRYPT_RSA_ALGORITHM, std::wstring(513, L'k').c_str(), 0, 0),
      NTE_INVALID_PARAMETER);
  EXPECT_EQ(NCryptDeleteKey(pending.get(), 0x1000), NTE_BAD_FLAGS);
  EXPECT_EQ(NCryptFreeObject(0), NTE_INVALID_HANDLE);
  EXPECT_EQ(NCryptFreeObject(0x12345678), NTE_INVALID_HANDLE);
}

TEST_F(KeyStorage, KeysOutliveTheProcessThatMadeThem) {
  // Made here, used by another process.
  const std::wstring here = new_name(L"parent");
  Handle key;
  ASSERT_EQ(create_rsa_key(provider_.get(), here, 2048, 0, key), ERROR_SUCCESS);
  // The child opens the key by name and checks that its export policy is 0; its exit code is 0
  // only if both work.
  EXPECT_EQ(run_self(L"--child-open " + here), 0u);

  // Made by another process, used here.
  const std::wstring there = new_name(L"child");
  // This name is recorded too, so TearDown deletes the key the child made.
  ASSERT_EQ(run_self(L"--child-create " + there), 0u);
  Handle theirs;
  ASSERT_EQ(open(there, theirs), ERROR_SUCCESS);
  DWORD policy = 1;
  EXPECT_EQ(get_dword(theirs.get(), NCRYPT_EXPORT_POLICY_PROPERTY, policy), ERROR_SUCCESS);
  EXPECT_EQ(policy, 0u);
}

class Oaep : public KeyStorage {
 protected:
  void SetUp() override {
    KeyStorage::SetUp();
    // A 3072-bit key has a 384-byte modulus, so every ciphertext below is 384 bytes. The secret's
    // bytes follow i * 7 + 1: 1, 8, 15 and so on.
    name_ = new_name(L"oaep");
    ASSERT_EQ(create_rsa_key(provider_.get(), name_, 3072, 0, key_), ERROR_SUCCESS);
    secret_.resize(32);
    for (std::size_t i = 0; i < secret_.size(); ++i) secret_[i] = static_cast<std::uint8_t>(i * 7 + 1);
  }
  std::wstring name_;
  Handle key_;
  std::vector<std::uint8_t> secret_;
};

TEST_F(Oaep, WrapsA32ByteSecretInto384BytesAndBack) {
  std::vector<std::uint8_t> first;
  ASSERT_EQ(oaep_encrypt(key_.get(), secret_, first), ERROR_SUCCESS);
  EXPECT_EQ(first.size(), 384u);
  std::vector<std::uint8_t> second;
  ASSERT_EQ(oaep_encrypt(key_.get(), secret_, second), ERROR_SUCCESS);
  // Each encryption draws a random seed, so the same secret gives different ciphertexts, and both
  // must still decrypt.
  EXPECT_NE(first, second) << "each wrap draws a fresh seed";

  // Through a handle opened by name, as a later process would.
  Handle reopened;
  ASSERT_EQ(open(name_, reopened), ERROR_SUCCESS);
  // Each ciphertext must decrypt back to the secret. After the loop the first one goes to a child
  // as lowercase hex arguments, which from_hex decodes there.
  for (const auto* cipher : {&first, &second}) {
    std::vector<std::uint8_t> plain;
    ASSERT_EQ(oaep_decrypt(reopened.get(), *cipher, plain), ERROR_SUCCESS);
    EXPECT_EQ(plain, secret_);
  }
  // Another process unwraps what this one wrapped.
  EXPECT_EQ(run_self(L"--child-decrypt " + name_ + L" " + to_hex(first) + L" " + to_hex(secret_)), 0u);
}

TEST_F(Oaep, SizeQueriesAndShortBuffers) {
  BCRYPT_OAEP_PADDING_INFO info{BCRYPT_SHA256_ALGORITHM, nullptr, 0};
  const DWORD flags = NCRYPT_PAD_OAEP_FLAG | NCRYPT_SILENT_FLAG;
  DWORD size = 0;
  // Encryption output is always the modulus size, so the query answers 384. A 383-byte buffer is
  // refused, and the needed size is still reported.
  ASSERT_EQ(NCryptEncrypt(key_.get(), secret_.data(), 32, &info, nullptr, 0, &size, flags), ERROR_SUCCESS);
  EXPECT_EQ(size, 384u);
  std::vector<std::uint8_t> cipher(384);
  EXPECT_EQ(NCryptEncrypt(key_.get(), secret_.data(), 32, &info, cipher.data(), 383, &size, flags),
            NTE_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 384u);
  ASSERT_EQ(NCryptEncrypt(key_.get(), secret_.data(), 32, &info, cipher.data(), 384, &size, flags), ERROR_SUCCESS);

  // The decrypt size query answers the upper bound without decrypting.
  size = 0;
  ASSERT_EQ(NCryptDecrypt(key_.get(), cipher.data(), 384, &info, nullptr, 0, &size, flags), ERROR_SUCCESS);
  EXPECT_EQ(size, 384u);
  std::vector<std::uint8_t> plain(384, 0);
  // With a 31-byte buffer the call decrypts, finds 32 bytes of plaintext and refuses, reporting
  // the exact 32 instead of the 384 bound.
  EXPECT_EQ(NCryptDecrypt(key_.get(), cipher.data(), 384, &info, plain.data(), 31, &size, flags), NTE_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 32u);
  ASSERT_EQ(NCryptDecrypt(key_.get(), cipher.data(), 384, &info, plain.data(), 384, &size, flags), ERROR_SUCCESS);
  ASSERT_EQ(size, 32u);
  plain.resize(size);
  EXPECT_EQ(plain, secret_);

  // 3072-bit modulus, SHA-256: at most 384 - 2 * 32 - 2 = 318 message bytes.
  std::vector<std::uint8_t> longest(318, 0x5A);
  EXPECT_EQ(oaep_encrypt(key_.get(), longest, cipher), ERROR_SUCCESS);
  std::vector<std::uint8_t> too_long(319, 0x5A);
  // One byte over the 318-byte limit is NTE_INVALID_PARAMETER.
  EXPECT_EQ(oaep_encrypt(key_.get(), too_long, cipher), NTE_INVALID_PARAMETER);
}

TEST_F(Oaep, RejectsAlteredOrForeignCiphertext) {
  std::vector<std::uint8_t> cipher;
  ASSERT_EQ(oaep_encrypt(key_.get(), secret_, cipher), ERROR_SUCCESS);
  // One flipped bit in the first, second, a middle or the last byte must fail the padding check
  // with NTE_BAD_DATA.
  for (const std::size_t at : {std::size_t{0}, std::size_t{1}, std::size_t{200}, std::size_t{383}}) {
    std::vector<std::uint8_t> altered = cipher;
    altered[at] ^= 0x01;
    std::vector<std::uint8_t> plain;
    EXPECT_EQ(oaep_decrypt(key_.get(), altered, plain), NTE_BAD_DATA) << "byte " << at;
  }
  std::vector<std::uint8_t> plain;
  // A ciphertext one byte shorter than the modulus fails with NTE_BAD_DATA. So does one of all
  // 0xFF bytes, which is not below any 3072-bit modulus.
  EXPECT_EQ(oaep_decrypt(key_.get(), std::vector<std::uint8_t>(cipher.begin(), cipher.end() - 1), plain), NTE_BAD_DATA);
  EXPECT_EQ(oaep_decrypt(key_.get(), std::vector<std::uint8_t>(384, 0xFF), plain), NTE_BAD_DATA);

  Handle other;
  // Another 3072-bit key has the right size but a different modulus, so its padding check fails.
  ASSERT_EQ(create_rsa_key(provider_.get(), new_name(L"other"), 3072, 0, other), ERROR_SUCCESS);
  EXPECT_EQ(oaep_decrypt(other.get(), cipher, plain), NTE_BAD_DATA);

  // A label is part of the padding: wrapped with one, unwrapped without.
  std::uint8_t label[] = {'z', 'l'};
  BCRYPT_OAEP_PADDING_INFO labelled{BCRYPT_SHA256_ALGORITHM, label, sizeof(label)};
  std::vector<std::uint8_t> with_label(384);
  DWORD size = 0;
  ASSERT_EQ(
      NCryptEncrypt(key_.get(), secret_.data(), 32, &labelled, with_label.data(), 384, &size, NCRYPT_PAD_OAEP_FLAG),
      ERROR_SUCCESS);
  EXPECT_EQ(oaep_decrypt(key_.get(), with_label, plain), NTE_BAD_DATA);
}

TEST_F(Oaep, RefusesOtherPaddingAndBadDescriptions) {
  BCRYPT_OAEP_PADDING_INFO info{BCRYPT_SHA256_ALGORITHM, nullptr, 0};
  BCRYPT_OAEP_PADDING_INFO no_hash{nullptr, nullptr, 0};
  BCRYPT_OAEP_PADDING_INFO bad_hash{L"AES", nullptr, 0};
  BCRYPT_OAEP_PADDING_INFO bad_label{BCRYPT_SHA256_ALGORITHM, nullptr, 4};
  struct Case {
    void* padding;
    DWORD flags;
    SECURITY_STATUS expected;
  };
  // Only OAEP is supported: PKCS#1 v1.5 and no padding are NTE_NOT_SUPPORTED, and an extra flag
  // bit is NTE_BAD_FLAGS. A missing description, a missing hash name, or a label length without
  // label data is NTE_INVALID_PARAMETER. A name that is not a hash is NTE_NOT_SUPPORTED.
  const Case cases[] = {
      {&info, NCRYPT_PAD_PKCS1_FLAG, NTE_NOT_SUPPORTED},
      {nullptr, NCRYPT_NO_PADDING_FLAG, NTE_NOT_SUPPORTED},
      {&info, NCRYPT_PAD_OAEP_FLAG | 0x1000, NTE_BAD_FLAGS},
      {nullptr, NCRYPT_PAD_OAEP_FLAG, NTE_INVALID_PARAMETER},
      {&no_hash, NCRYPT_PAD_OAEP_FLAG, NTE_INVALID_PARAMETER},
      {&bad_label, NCRYPT_PAD_OAEP_FLAG, NTE_INVALID_PARAMETER},
      {&bad_hash, NCRYPT_PAD_OAEP_FLAG, NTE_NOT_SUPPORTED},
  };
  std::vector<std::uint8_t> out(384);
  for (const Case& c : cases) {
    DWORD size = 0;
    EXPECT_EQ(NCryptEncrypt(key_.get(), secret_.data(), 32, c.padding, out.data(), 384, &size, c.flags), c.expected)
        << std::hex << c.flags;
  }
  DWORD size = 0;
  // 0x4242 was never issued as a handle.
  EXPECT_EQ(NCryptEncrypt(0x4242, secret_.data(), 32, &info, out.data(), 384, &size, NCRYPT_PAD_OAEP_FLAG),
            NTE_INVALID_HANDLE);
}

TEST_F(Oaep, PrivatePartsStayInsideANonExportableKey) {
  DWORD size = 0;
  // A key made with export policy 0 refuses both private blob formats with NTE_NOT_SUPPORTED but
  // still gives its public blob.
  EXPECT_EQ(NCryptExportKey(key_.get(), 0, BCRYPT_RSAFULLPRIVATE_BLOB, nullptr, nullptr, 0, &size, 0),
            NTE_NOT_SUPPORTED);
  EXPECT_EQ(NCryptExportKey(key_.get(), 0, BCRYPT_RSAPRIVATE_BLOB, nullptr, nullptr, 0, &size, 0), NTE_NOT_SUPPORTED);
  ASSERT_EQ(NCryptExportKey(key_.get(), 0, BCRYPT_RSAPUBLIC_BLOB, nullptr, nullptr, 0, &size, 0), ERROR_SUCCESS);
  std::vector<std::uint8_t> blob(size);
  ASSERT_EQ(NCryptExportKey(key_.get(), 0, BCRYPT_RSAPUBLIC_BLOB, nullptr, blob.data(), size, &size, 0), ERROR_SUCCESS);
  BCRYPT_RSAKEY_BLOB header{};
  std::memcpy(&header, blob.data(), sizeof(header));
  EXPECT_EQ(header.Magic, static_cast<ULONG>(BCRYPT_RSAPUBLIC_MAGIC));
  EXPECT_EQ(header.BitLength, 3072u);
  // The public blob is the header, the public exponent and the 384-byte modulus, with no prime
  // fields.
  EXPECT_EQ(size, sizeof(header) + header.cbPublicExp + 384);
}

// Child modes, started by the tests above. Exit code 0 means success; any
// other value names the step that failed.
int child_main(int argc, wchar_t** argv) {
  // Each failure has its own exit code: 10 provider, 11 create, 12 open, and 13 for a failed
  // policy read or a nonzero policy. Then 14 decrypt, 15 plaintext mismatch, and 16 for an unknown
  // mode or too few arguments for decrypt.
  Handle provider;
  if (NCryptOpenStorageProvider(provider.out(), MS_KEY_STORAGE_PROVIDER, 0) != ERROR_SUCCESS) return 10;
  const std::wstring mode = argv[1];
  // A missing name becomes the empty string.
  const std::wstring name = argc > 2 ? argv[2] : L"";
  if (mode == L"--child-create") {
    Handle key;
    return create_rsa_key(provider.get(), name, 2048, 0, key) == ERROR_SUCCESS ? 0 : 11;
  }
  // Every mode but create needs the key to exist, so the open comes first.
  Handle key;
  if (NCryptOpenKey(provider.get(), key.out(), name.c_str(), 0, NCRYPT_SILENT_FLAG) != ERROR_SUCCESS) return 12;
  if (mode == L"--child-open") {
    DWORD policy = 1;
    return get_dword(key.get(), NCRYPT_EXPORT_POLICY_PROPERTY, policy) == ERROR_SUCCESS && policy == 0 ? 0 : 13;
  }
  if (mode == L"--child-decrypt" && argc > 4) {
    std::vector<std::uint8_t> plain;
    if (oaep_decrypt(key.get(), from_hex(argv[3]), plain) != ERROR_SUCCESS) return 14;
    return plain == from_hex(argv[4]) ? 0 : 15;
  }
  return 16;
}

}  // namespace

int main(int argc, char** argv) {
  int wide_count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &wide_count);
  // Child modes are recognized before Google Test sees the arguments, so a child runs its one task
  // and never the test suite. The wide command line keeps any wide characters in key names.
  if (wide != nullptr && wide_count > 1 && std::wstring(wide[1]).rfind(L"--child-", 0) == 0) {
    const int code = child_main(wide_count, wide);
    LocalFree(wide);
    return code;
  }
  // The wide array only served that check; Google Test takes the narrow argv from main.
  if (wide != nullptr) LocalFree(wide);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
