// The key-storage stand-in as its callers see it: persisted RSA keys that
// outlive the process, the provider's status codes and size-query protocol,
// and RSA-OAEP with SHA-256.
#include <windows.h>
#include <ncrypt.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "key_test_support.h"

using namespace ncrypt_test;

namespace {

class KeyStorage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(NCryptOpenStorageProvider(provider_.out(), MS_KEY_STORAGE_PROVIDER, 0), ERROR_SUCCESS);
  }
  void TearDown() override {
    for (const std::wstring& name : made_) {
      Handle key;
      if (NCryptOpenKey(provider_.get(), key.out(), name.c_str(), 0, NCRYPT_SILENT_FLAG) == ERROR_SUCCESS &&
          NCryptDeleteKey(key.get(), NCRYPT_SILENT_FLAG) == ERROR_SUCCESS) {
        key.release();
      }
    }
  }
  std::wstring new_name(const wchar_t* purpose) {
    made_.push_back(unique_key_name(purpose));
    return made_.back();
  }
  SECURITY_STATUS open(const std::wstring& name, Handle& key) {
    return NCryptOpenKey(provider_.get(), key.out(), name.c_str(), 0, NCRYPT_SILENT_FLAG);
  }

  Handle provider_;
  std::vector<std::wstring> made_;
};

TEST_F(KeyStorage, ProviderIsTheSoftwareProviderOnly) {
  Handle by_default;
  EXPECT_EQ(NCryptOpenStorageProvider(by_default.out(), nullptr, 0), ERROR_SUCCESS);
  Handle other;
  EXPECT_EQ(NCryptOpenStorageProvider(other.out(), L"Microsoft Smart Card Key Storage Provider", 0), NTE_NOT_SUPPORTED);
  EXPECT_EQ(other.get(), 0u);
  EXPECT_EQ(NCryptOpenStorageProvider(other.out(), MS_KEY_STORAGE_PROVIDER, 0x1000), NTE_BAD_FLAGS);

  wchar_t name[64] = {};
  DWORD size = 0;
  ASSERT_EQ(NCryptGetProperty(provider_.get(), NCRYPT_NAME_PROPERTY, reinterpret_cast<PBYTE>(name), sizeof(name),
                              &size, 0),
            ERROR_SUCCESS);
  EXPECT_STREQ(name, MS_KEY_STORAGE_PROVIDER);
}

TEST_F(KeyStorage, PersistedKeyLifeCycle) {
  const std::wstring name = new_name(L"life");
  Handle made;
  ASSERT_EQ(create_rsa_key(provider_.get(), name, 2048, 0, made), ERROR_SUCCESS);
  made.reset();

  Handle key;
  ASSERT_EQ(open(name, key), ERROR_SUCCESS);
  DWORD policy = 1;  // preset to a forbidden value, so a silent no-op is caught
  EXPECT_EQ(get_dword(key.get(), NCRYPT_EXPORT_POLICY_PROPERTY, policy), ERROR_SUCCESS);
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
  EXPECT_EQ(size, (name.size() + 1) * sizeof(wchar_t));

  // Deleting frees the handle too.
  ASSERT_EQ(NCryptDeleteKey(key.get(), NCRYPT_SILENT_FLAG), ERROR_SUCCESS);
  const NCRYPT_HANDLE gone = key.release();
  EXPECT_EQ(NCryptFreeObject(gone), NTE_INVALID_HANDLE);
  EXPECT_EQ(open(name, key), NTE_BAD_KEYSET);
}

TEST_F(KeyStorage, MissingKeyIsBadKeyset) {
  Handle key;
  EXPECT_EQ(open(unique_key_name(L"never"), key), NTE_BAD_KEYSET);
  EXPECT_EQ(key.get(), 0u);
}

TEST_F(KeyStorage, ExistingNameIsKeptUnlessOverwriteIsAsked) {
  const std::wstring name = new_name(L"exists");
  Handle first;
  ASSERT_EQ(create_rsa_key(provider_.get(), name, 2048, 0, first), ERROR_SUCCESS);

  Handle second;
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

TEST_F(KeyStorage, PropertyQueriesFollowTheSizeProtocol) {
  const std::wstring name = new_name(L"props");
  Handle key;
  ASSERT_EQ(create_rsa_key(provider_.get(), name, 2048, NCRYPT_ALLOW_EXPORT_FLAG, key), ERROR_SUCCESS);

  struct Case {
    const wchar_t* property;
    DWORD size;
  };
  const Case cases[] = {
      {NCRYPT_EXPORT_POLICY_PROPERTY, 4},
      {NCRYPT_LENGTH_PROPERTY, 4},
      {NCRYPT_ALGORITHM_GROUP_PROPERTY, 8},
      {NCRYPT_NAME_PROPERTY, static_cast<DWORD>((name.size() + 1) * 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "property " << std::string(c.property, c.property + wcslen(c.property)));
    DWORD size = 0;
    EXPECT_EQ(NCryptGetProperty(key.get(), c.property, nullptr, 0, &size, 0), ERROR_SUCCESS);
    EXPECT_EQ(size, c.size);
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
  EXPECT_EQ(NCryptGetProperty(key.get(), L"No Such Property", nullptr, 0, &size, 0), NTE_NOT_SUPPORTED);
  EXPECT_EQ(NCryptGetProperty(key.get(), NCRYPT_LENGTH_PROPERTY, nullptr, 0, nullptr, 0), NTE_INVALID_PARAMETER);
}

TEST_F(KeyStorage, CreationPropertiesAreFixedOnceFinalized) {
  Handle key;
  ASSERT_EQ(create_rsa_key(provider_.get(), new_name(L"fixed"), 2048, 0, key), ERROR_SUCCESS);
  DWORD exportable = NCRYPT_ALLOW_EXPORT_FLAG | NCRYPT_ALLOW_PLAINTEXT_EXPORT_FLAG;
  EXPECT_NE(NCryptSetProperty(key.get(), NCRYPT_EXPORT_POLICY_PROPERTY, reinterpret_cast<PBYTE>(&exportable), 4, 0),
            ERROR_SUCCESS);
  DWORD policy = 1;
  EXPECT_EQ(get_dword(key.get(), NCRYPT_EXPORT_POLICY_PROPERTY, policy), ERROR_SUCCESS);
  EXPECT_EQ(policy, 0u);
  EXPECT_EQ(NCryptFinalizeKey(key.get(), NCRYPT_SILENT_FLAG), NTE_BAD_KEY_STATE);
}

TEST_F(KeyStorage, RefusesBadArguments) {
  Handle pending;
  ASSERT_EQ(NCryptCreatePersistedKey(provider_.get(), pending.out(), NCRYPT_RSA_ALGORITHM,
                                     new_name(L"args").c_str(), 0, NCRYPT_SILENT_FLAG),
            ERROR_SUCCESS);
  struct SetCase {
    const wchar_t* property;
    DWORD value;
    DWORD size;
    SECURITY_STATUS expected;
  };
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
  EXPECT_EQ(NCryptOpenKey(provider_.get(), key.out(), L"x", 0, 0x1000), NTE_BAD_FLAGS);
  EXPECT_EQ(NCryptOpenKey(provider_.get(), key.out(), nullptr, 0, 0), NTE_INVALID_PARAMETER);
  EXPECT_EQ(NCryptOpenKey(pending.get(), key.out(), L"x", 0, 0), NTE_INVALID_HANDLE);
  EXPECT_EQ(NCryptCreatePersistedKey(provider_.get(), key.out(), L"DSA", L"x", 0, 0), NTE_NOT_SUPPORTED);
  EXPECT_EQ(NCryptCreatePersistedKey(provider_.get(), key.out(), NCRYPT_RSA_ALGORITHM, std::wstring(513, L'k').c_str(),
                                     0, 0),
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
  EXPECT_EQ(run_self(L"--child-open " + here), 0u);

  // Made by another process, used here.
  const std::wstring there = new_name(L"child");
  ASSERT_EQ(run_self(L"--child-create " + there), 0u);
  Handle theirs;
  ASSERT_EQ(open(there, theirs), ERROR_SUCCESS);
  DWORD policy = 1;
  EXPECT_EQ(get_dword(theirs.get(), NCRYPT_EXPORT_POLICY_PROPERTY, policy), ERROR_SUCCESS);
  EXPECT_EQ(policy, 0u);
}

// Child modes, started by the tests above. Exit code 0 means success; any
// other value names the step that failed.
int child_main(int argc, wchar_t** argv) {
  Handle provider;
  if (NCryptOpenStorageProvider(provider.out(), MS_KEY_STORAGE_PROVIDER, 0) != ERROR_SUCCESS) return 10;
  const std::wstring mode = argv[1];
  const std::wstring name = argc > 2 ? argv[2] : L"";
  if (mode == L"--child-create") {
    Handle key;
    return create_rsa_key(provider.get(), name, 2048, 0, key) == ERROR_SUCCESS ? 0 : 11;
  }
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
  if (wide != nullptr && wide_count > 1 && std::wstring(wide[1]).rfind(L"--child-", 0) == 0) {
    const int code = child_main(wide_count, wide);
    LocalFree(wide);
    return code;
  }
  if (wide != nullptr) LocalFree(wide);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
