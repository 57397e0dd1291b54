// The state directory and its files: path rules, the directory's access
// list (as far as this platform keeps it), the execution lock, a
// replacement that never loses the state file, and the binding tags.
#include <gtest/gtest.h>

#include <aclapi.h>
#include <dpapi.h>
#include <sddl.h>
#include <zolmen/lower_hex.h>
#include <zolmen/unique_handle.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "revoke/revoke_crypto.h"
#include "revoke/revoke_state_store.h"
#include "revoke_test_support.h"

namespace zolmen::revoke {
namespace {

using namespace zolmen::revoke::testing;

// Tests RevokeStateStore and two crypto helpers against real directories and files in the
// temporary folder. Each test makes its own StateDirectory and skips when the platform cannot give
// this user a usable one; the access list test has its own stricter skip. Provisioned tests share
// a fixture that writes and loads the first record. They check that a replacement blocked by an
// open reader keeps the old file, that the file is a DPAPI blob tied to one entropy and
// description, and that broken records are never stored. The crypto tests pin HMAC tag values and
// the range of fencing tokens.
TEST(RevokeStateStore, DirectoryPathsOutsideTheRulesAreRefused) {
  if (!StateDirectoriesUsable()) GTEST_SKIP() << kUnusableStateDirectory;
  StateDirectory directory;
  // Pads the scratch path with 'x' to exactly 1025 characters, a length the path rules refuse.
  const std::wstring too_long = directory.path() + std::wstring(1025 - directory.path().size(), L'x');
  ASSERT_EQ(too_long.size(), 1025u);
  // The refused paths are an empty path, the overlong one, one that climbs out through a ..
  // component, and one whose last name ends in ..x.
  const std::wstring refused[] = {L"", too_long, directory.path() + L"\\..\\elsewhere", directory.path() + L"..x"};
  for (const std::wstring& path : refused) {
    SCOPED_TRACE(std::string(path.begin(), path.end()));
    EXPECT_FALSE(RevokeStateStore(path).PrepareDirectory());
    // A refused path must not be created as a side effect.
    EXPECT_EQ(::GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
  }
  // An existing directory is accepted again; a file in its place is not.
  ASSERT_TRUE(RevokeStateStore(directory.path()).PrepareDirectory());
  // Preparing an existing directory again succeeds, so the directory step can run on every start.
  EXPECT_TRUE(RevokeStateStore(directory.path()).PrepareDirectory());
  ASSERT_TRUE(WriteFileBytes(directory.File(L"plain-file"), {1}));
  // A plain file at the path is refused rather than treated as the directory.
  EXPECT_FALSE(RevokeStateStore(directory.File(L"plain-file")).PrepareDirectory());
}

// Returns the SID in S-1-... form, narrowed character by character for messages, or ? when
// conversion fails; the converted buffer is handed to unique_local.
std::string SidText(PSID sid) {
  LPWSTR text = nullptr;
  if (!::ConvertSidToStringSidW(sid, &text)) return "?";
  const unique_local owner(text);
  const std::wstring wide(text);
  return std::string(wide.begin(), wide.end());
}

// Each entry of an access list as "<SID> <type> <flags> <mask>", sorted.
std::vector<std::string> AccessEntries(const ACL* dacl) {
  std::vector<std::string> entries;
  // Non-allow entries and unreadable ones still add a line, so any extra entry makes the test's
  // comparison fail instead of vanishing.
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(const_cast<ACL*>(dacl), i, &ace)) {
      entries.push_back("unreadable entry");
      continue;
    }
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    // Holds only the text after the SID; snprintf truncates rather than overruns.
    char line[64];
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
      const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
      std::snprintf(line, sizeof line, " allow flags %u mask 0x%lx", static_cast<unsigned>(header->AceFlags),
                    static_cast<unsigned long>(allowed->Mask));
      entries.push_back(SidText(const_cast<DWORD*>(&allowed->SidStart)) + line);
    } else {
      std::snprintf(line, sizeof line, "entry of type %u", static_cast<unsigned>(header->AceType));
      entries.emplace_back(line);
    }
  }
  // Sorting makes the comparison independent of the order of the entries in the list.
  std::sort(entries.begin(), entries.end());
  return entries;
}

TEST(RevokeStateStore, TheDirectoryBelongsToTheUserAndInheritsNothing) {
  if (!OwnerOnlyDirectoriesUsable()) GTEST_SKIP() << kOwnerOnlyDirectoryUnusable;
  // by_the_core means the core itself creates the directory and its list, with no test-made
  // fallback.
  StateDirectory directory(Creation::by_the_core);
  ASSERT_TRUE(RevokeStateStore(directory.path()).PrepareDirectory());

  PSID owner = nullptr;
  PACL dacl = nullptr;
  unique_local descriptor;
  // owner and dacl point into the descriptor held by descriptor, so they stay valid only while it
  // lives.
  ASSERT_EQ(::GetNamedSecurityInfoW(directory.path().c_str(), SE_FILE_OBJECT,
                                    OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr, &dacl,
                                    nullptr, reinterpret_cast<PSECURITY_DESCRIPTOR*>(descriptor.put())),
            static_cast<DWORD>(ERROR_SUCCESS));
  HANDLE token = nullptr;
  ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
  // 256 bytes is the room given for a TOKEN_USER and its SID; if it is not enough, the call fails
  // and the assertion fails with it.
  std::vector<std::uint8_t> user(256);
  DWORD size = 0;
  ASSERT_TRUE(::GetTokenInformation(token, TokenUser, user.data(), static_cast<DWORD>(user.size()), &size));
  ::CloseHandle(token);
  // The owner must be the current user's SID, taken from the process token.
  EXPECT_TRUE(::EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid));

  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor.get(), &control, &revision));
  // Without SE_DACL_PROTECTED the list was not kept as written, so the test skips and shows the
  // list it found in SDDL.
  if ((control & SE_DACL_PROTECTED) == 0) {
    LPWSTR text = nullptr;
    std::wstring sddl;
    if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.get(), SDDL_REVISION_1,
                                                               DACL_SECURITY_INFORMATION, &text, nullptr)) {
      const unique_local text_owner(text);
      sddl = text;
    }
    GTEST_SKIP() << "this platform rebuilds the access list from file modes; the protected list is not kept ("
                 << std::string(sddl.begin(), sddl.end()) << ")";
  }
  // Full access for SYSTEM and for whoever owns the directory (the owner
  // rights entry), on this directory alone, and nothing for anyone else.
  ASSERT_NE(dacl, nullptr);
  // Flags 0 means neither entry is inherited or passed on to children, and 0x1f01ff is full file
  // access. The expected list is already in the order AccessEntries sorts to.
  EXPECT_EQ(AccessEntries(dacl),
            (std::vector<std::string>{"S-1-3-4 allow flags 0 mask 0x1f01ff", "S-1-5-18 allow flags 0 mask 0x1f01ff"}));
}

TEST(RevokeStateStore, TheExecutionLockIsExclusiveAndNeverWaitedFor) {
  if (!StateDirectoriesUsable()) GTEST_SKIP() << kUnusableStateDirectory;
  StateDirectory directory;
  const RevokeStateStore store(directory.path());
  ASSERT_TRUE(store.PrepareDirectory());
  unique_execution_lock first = store.LockExecution();
  ASSERT_TRUE(first);
  // A second lock fails at once while the first is held, rather than blocking.
  EXPECT_FALSE(store.LockExecution());
  // The lock file carries the hidden attribute.
  EXPECT_TRUE(::GetFileAttributesW(store.lock_path().c_str()) & FILE_ATTRIBUTE_HIDDEN);
  RevokeStateStore::UnlockExecution(first);
  // UnlockExecution empties the handle it is given, and the lock is then free for the next call.
  EXPECT_FALSE(first);
  EXPECT_TRUE(store.LockExecution());
}

// A store over a provisioned directory, with its first record loaded.
class ProvisionedStoreTest : public ::testing::Test {
 protected:
  // GTEST_SKIP in SetUp also skips the test body. Provision writes the first record with write
  // counter 1, which the tests below compare against.
  void SetUp() override {
    if (!StateDirectoriesUsable()) GTEST_SKIP() << kUnusableStateDirectory;
    ASSERT_TRUE(Provision(directory_));
    ASSERT_EQ(store_.LoadState(record_), LoadStatus::loaded);
  }

  StateDirectory directory_;
  // Declared after directory_ so that it is built from an already constructed directory.
  const RevokeStateStore store_{directory_.path()};
  StateRecord record_;
};

TEST_F(ProvisionedStoreTest, AFailedReplacementKeepsThePreviousRecordAndLeavesNoTemporaryFile) {
  // A file left by a write that never finished is neither read nor in the way.
  ASSERT_TRUE(WriteFileBytes(directory_.File(L"state.00000000000000000000000000000001.tmp"), {1, 2, 3}));

  // Holding the state file open without delete sharing makes renaming the new file over it fail.
  RenameBlocker reader(directory_.StateFile());
  ASSERT_TRUE(reader.held());
  const std::vector<std::uint8_t> before = ReadFileBytes(directory_.StateFile());
  StateRecord next = record_;
  next.write_counter = 2;
  // A counter of 2 distinguishes the new record from the provisioned one.
  const bool stored = store_.StoreState(next);
  reader.Release();
  EXPECT_FALSE(stored);
  EXPECT_EQ(ReadFileBytes(directory_.StateFile()), before);
  StateRecord loaded;
  ASSERT_EQ(store_.LoadState(loaded), LoadStatus::loaded);
  EXPECT_EQ(loaded.write_counter, 1u);
  // Only the stale temporary file and the state file remain: the failed write removed its own
  // temporary file and left the stale one alone.
  EXPECT_EQ(directory_.Files(),
            (std::vector<std::wstring>{L"state.00000000000000000000000000000001.tmp", L"state.v1.dpapi"}));

  // Once the reader is gone the same record goes in whole.
  ASSERT_TRUE(store_.StoreState(next));
  ASSERT_EQ(store_.LoadState(loaded), LoadStatus::loaded);
  EXPECT_EQ(loaded.write_counter, 2u);
}

// The state file is a DPAPI blob of the current user that names its purpose
// and opens only with the store's own entropy, so a blob protected for
// another purpose never reads as a state record.
TEST_F(ProvisionedStoreTest, TheStateFileOpensOnlyWithItsEntropyAndNamesItsPurpose) {
  std::vector<std::uint8_t> file = ReadFileBytes(directory_.StateFile());
  ASSERT_FALSE(file.empty());
  DATA_BLOB blob{static_cast<DWORD>(file.size()), file.data()};
  static const char kEntropy[] = "zolmen-closed-revoke-state-entropy1";
  // The entropy is the label's characters without the terminating zero, hence sizeof - 1.
  DATA_BLOB entropy{sizeof kEntropy - 1, reinterpret_cast<BYTE*>(const_cast<char*>(kEntropy))};

  DATA_BLOB plain{0, nullptr};
  LPWSTR description = nullptr;
  // Opening with the right entropy must give back a description, and a plaintext equal to the
  // encoding of the loaded record.
  ASSERT_TRUE(::CryptUnprotectData(&blob, &description, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &plain));
  const unique_local description_owner(description);
  const unique_local plain_owner(plain.pbData);
  ASSERT_NE(description, nullptr);
  EXPECT_EQ(std::wstring(description), L"ZOLMEN CLOSED running revoke state v1");
  EXPECT_EQ(std::vector<std::uint8_t>(plain.pbData, plain.pbData + plain.cbData), EncodedRecord(record_));

  struct Case {
    const char* name;
    DATA_BLOB* entropy;
  };
  // The same bytes, one shorter, so that only the exact entropy opens the blob.
  DATA_BLOB shorter{entropy.cbData - 1, entropy.pbData};
  const Case refused[] = {{"no entropy", nullptr}, {"the label without its last byte", &shorter}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    DATA_BLOB opened{0, nullptr};
    EXPECT_FALSE(::CryptUnprotectData(&blob, nullptr, c.entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &opened));
    // Frees anything returned, even by a call that was expected to fail.
    if (opened.pbData != nullptr) ::LocalFree(opened.pbData);
  }
}

TEST_F(ProvisionedStoreTest, ARecordThatBreaksARuleIsNeverStored) {
  const std::vector<std::uint8_t> before = ReadFileBytes(directory_.StateFile());
  StateRecord broken = record_;
  broken.lease_state = LeaseState::running;  // without revision, token, instance or authorisation
  // The record is refused before any write, so the file's bytes are unchanged.
  EXPECT_FALSE(store_.StoreState(broken));
  EXPECT_EQ(ReadFileBytes(directory_.StateFile()), before);
}

TEST(RevokeStateStore, AMissingStateFileLoadsAsAbsent) {
  if (!StateDirectoriesUsable()) GTEST_SKIP() << kUnusableStateDirectory;
  StateDirectory directory;
  const RevokeStateStore store(directory.path());
  ASSERT_TRUE(store.PrepareDirectory());
  StateRecord record;
  // The counter starts non-zero so the check proves that an absent load clears the record.
  record.write_counter = 9;
  EXPECT_EQ(store.LoadState(record), LoadStatus::absent);
  EXPECT_EQ(record.write_counter, 0u);
}

TEST(RevokeCrypto, BindingTagsAreHmacSha256OverTheLabelledMessages) {
  BindingTagPair tags;
  // Uses the same key as BindingKey(), Block(1), over the fixed account and device strings.
  ASSERT_TRUE(BindingTags(Block(1), "@alice:example.org", "DEVICEONE", tags));
  // Reference values computed independently (Python's hmac module).
  EXPECT_EQ(LowerHex(tags.account_tag.data(), 32), "b31c787d20fa989cae5c699c4bc3cebf6bd944a7d021fc9fb1fd6bc4826da6f8");
  EXPECT_EQ(LowerHex(tags.device_tag.data(), 32), "092fa1cab3d5f5b59fcd04eae91d4abd069347852612cfb68b6e9a6baf960643");
}

TEST(RevokeCrypto, FencingTokensStayWithinTheRecordRange) {
  bool top_half_seen = false;
  // Takes 200 draws. Each must lie in 1..kMaxRecordValue, and at least one must exceed
  // kMaxRecordValue >> 1 (2^62 - 1), that is, have bit 62 set, so the generator is not confined to
  // a smaller range.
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
