// The state directory and its files: path rules, the directory's access
// list (as far as this platform keeps it), the execution lock, a
// replacement that never loses the state file, and the binding tags.
#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>
#include <zolmen/lower_hex.h>

#include <optional>
#include <string>
#include <vector>

#include "revoke/revoke_crypto.h"
#include "revoke/revoke_state_store.h"
#include "revoke_test_support.h"

namespace zolmen::revoke {
namespace {

using namespace zolmen::revoke::testing;

TEST(RevokeStateStore, DirectoryPathsOutsideTheRulesAreRefused) {
  if (!StateDirectoriesUsable()) GTEST_SKIP() << kUnusableStateDirectory;
  StateDirectory directory;
  const std::wstring too_long = directory.path() + std::wstring(1025 - directory.path().size(), L'x');
  ASSERT_EQ(too_long.size(), 1025u);
  const std::wstring refused[] = {L"", too_long, directory.path() + L"\\..\\elsewhere", directory.path() + L"..x"};
  for (const std::wstring& path : refused) {
    SCOPED_TRACE(std::string(path.begin(), path.end()));
    EXPECT_FALSE(RevokeStateStore(path).PrepareDirectory());
    EXPECT_EQ(::GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
  }
  // An existing directory is accepted again; a file in its place is not.
  ASSERT_TRUE(RevokeStateStore(directory.path()).PrepareDirectory());
  EXPECT_TRUE(RevokeStateStore(directory.path()).PrepareDirectory());
  ASSERT_TRUE(WriteFileBytes(directory.File(L"plain-file"), {1}));
  EXPECT_FALSE(RevokeStateStore(directory.File(L"plain-file")).PrepareDirectory());
}

TEST(RevokeStateStore, TheDirectoryBelongsToTheUserAndInheritsNothing) {
  StateDirectory directory;
  ASSERT_TRUE(RevokeStateStore(directory.path()).PrepareDirectory());

  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(::GetNamedSecurityInfoW(directory.path().c_str(), SE_FILE_OBJECT,
                                    OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr, &dacl,
                                    nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  HANDLE token = nullptr;
  ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
  std::vector<std::uint8_t> user(256);
  DWORD size = 0;
  ASSERT_TRUE(::GetTokenInformation(token, TokenUser, user.data(), static_cast<DWORD>(user.size()), &size));
  ::CloseHandle(token);
  EXPECT_TRUE(::EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid));

  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor, &control, &revision));
  const bool protected_kept = (control & SE_DACL_PROTECTED) != 0;
  LPWSTR text = nullptr;
  std::wstring sddl;
  if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                             &text, nullptr)) {
    sddl = text;
    ::LocalFree(text);
  }
  ::LocalFree(descriptor);
  if (!protected_kept) {
    GTEST_SKIP() << "this platform rebuilds the access list from file modes; the protected list is not kept ("
                 << std::string(sddl.begin(), sddl.end()) << ")";
  }
  // SYSTEM and the owner, full access each, and nothing else.
  ASSERT_NE(dacl, nullptr);
  EXPECT_EQ(dacl->AceCount, 2u);
}

TEST(RevokeStateStore, TheExecutionLockIsExclusiveAndNeverWaitedFor) {
  if (!StateDirectoriesUsable()) GTEST_SKIP() << kUnusableStateDirectory;
  StateDirectory directory;
  const RevokeStateStore store(directory.path());
  ASSERT_TRUE(store.PrepareDirectory());
  unique_execution_lock first = store.LockExecution();
  ASSERT_TRUE(first);
  EXPECT_FALSE(store.LockExecution());
  EXPECT_TRUE(::GetFileAttributesW(store.lock_path().c_str()) & FILE_ATTRIBUTE_HIDDEN);
  RevokeStateStore::UnlockExecution(first);
  EXPECT_FALSE(first);
  EXPECT_TRUE(store.LockExecution());
}

// A store over a provisioned directory, with its first record loaded.
class ProvisionedStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!StateDirectoriesUsable()) GTEST_SKIP() << kUnusableStateDirectory;
    ASSERT_TRUE(Provision(directory_));
    ASSERT_EQ(store_.LoadState(record_), LoadStatus::loaded);
  }

  StateDirectory directory_;
  const RevokeStateStore store_{directory_.path()};
  StateRecord record_;
};

TEST_F(ProvisionedStoreTest, AFailedReplacementKeepsThePreviousRecordAndLeavesNoTemporaryFile) {
  // A file left by a write that never finished is neither read nor in the way.
  ASSERT_TRUE(WriteFileBytes(directory_.File(L"state.00000000000000000000000000000001.tmp"), {1, 2, 3}));

  RenameBlocker reader(directory_.StateFile());
  ASSERT_TRUE(reader.held());
  const std::vector<std::uint8_t> before = ReadFileBytes(directory_.StateFile());
  StateRecord next = record_;
  next.write_counter = 2;
  const bool stored = store_.StoreState(next);
  reader.Release();
  EXPECT_FALSE(stored);
  EXPECT_EQ(ReadFileBytes(directory_.StateFile()), before);
  StateRecord loaded;
  ASSERT_EQ(store_.LoadState(loaded), LoadStatus::loaded);
  EXPECT_EQ(loaded.write_counter, 1u);
  EXPECT_EQ(directory_.Files(),
            (std::vector<std::wstring>{L"state.00000000000000000000000000000001.tmp", L"state.v1.dpapi"}));

  // Once the reader is gone the same record goes in whole.
  ASSERT_TRUE(store_.StoreState(next));
  ASSERT_EQ(store_.LoadState(loaded), LoadStatus::loaded);
  EXPECT_EQ(loaded.write_counter, 2u);
}

TEST_F(ProvisionedStoreTest, ARecordThatBreaksARuleIsNeverStored) {
  const std::vector<std::uint8_t> before = ReadFileBytes(directory_.StateFile());
  StateRecord broken = record_;
  broken.lease_state = LeaseState::running;  // without revision, token, instance or authorisation
  EXPECT_FALSE(store_.StoreState(broken));
  EXPECT_EQ(ReadFileBytes(directory_.StateFile()), before);
}

TEST(RevokeStateStore, AMissingStateFileLoadsAsAbsent) {
  if (!StateDirectoriesUsable()) GTEST_SKIP() << kUnusableStateDirectory;
  StateDirectory directory;
  const RevokeStateStore store(directory.path());
  ASSERT_TRUE(store.PrepareDirectory());
  StateRecord record;
  record.write_counter = 9;
  EXPECT_EQ(store.LoadState(record), LoadStatus::absent);
  EXPECT_EQ(record.write_counter, 0u);
}

TEST(RevokeCrypto, BindingTagsAreHmacSha256OverTheLabelledMessages) {
  BindingTagPair tags;
  ASSERT_TRUE(BindingTags(Block(1), "@alice:example.org", "DEVICEONE", tags));
  // Reference values computed independently (Python's hmac module).
  EXPECT_EQ(LowerHex(tags.account_tag.data(), 32), "b31c787d20fa989cae5c699c4bc3cebf6bd944a7d021fc9fb1fd6bc4826da6f8");
  EXPECT_EQ(LowerHex(tags.device_tag.data(), 32), "092fa1cab3d5f5b59fcd04eae91d4abd069347852612cfb68b6e9a6baf960643");
}

TEST(RevokeCrypto, FencingTokensStayWithinTheRecordRange) {
  bool top_half_seen = false;
  for (int i = 0; i < 200; ++i) {
    const std::optional<std::uint64_t> token = NewFencingToken();
    ASSERT_TRUE(token.has_value());
    EXPECT_GE(*token, 1u);
    EXPECT_LE(*token, kMaxRecordValue);
    top_half_seen = top_half_seen || *token > (kMaxRecordValue >> 1);
  }
  EXPECT_TRUE(top_half_seen);
}

}  // namespace
}  // namespace zolmen::revoke
