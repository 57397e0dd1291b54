// The authority core over a real state directory: request checks, the
// one-time authorisations, the revision rules, fencing, completion and
// release, and state files it must refuse and leave alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "revoke/revoke_authority_core.h"
#include "revoke/revoke_crypto.h"
#include "revoke/revoke_state_store.h"
#include "failing_allocations.h"
#include "field_edges.h"
#include "revoke_test_support.h"

namespace zolmen::revoke {
namespace {

using namespace zolmen::revoke::testing;

constexpr std::uint64_t kInstance = 11;

::testing::AssertionResult Fails(const RevokeStatus& status, RevokeCode code) {
  if (status.succeeded) return ::testing::AssertionFailure() << "succeeded";
  if (status.code != code) return ::testing::AssertionFailure() << "code " << static_cast<int>(status.code);
  return ::testing::AssertionSuccess();
}

class RevokeCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!StateDirectoriesUsable()) GTEST_SKIP() << kUnusableStateDirectory;
    ASSERT_TRUE(Provision(directory_));
  }

  StateRecord Record() {
    StateRecord record;
    EXPECT_TRUE(ReadRecord(directory_, record));
    return record;
  }

  // A state file of the given lease state and revision (a lease granted by
  // an earlier run of the host, with authorisation value `value`).
  void StoreRecord(LeaseState state, std::uint64_t revision, const SecretBlock& value) {
    StateRecord record = Record();
    record.lease_state = state;
    record.lease_revision = revision;
    record.write_counter = 5;
    record.fencing_token = state == LeaseState::none ? 0 : 1234;
    record.lease_instance = state == LeaseState::none ? 0 : 99;
    record.authorization_value = state == LeaseState::none ? SecretBlock() : value;
    ASSERT_TRUE(RevokeStateStore(directory_.path()).StoreState(record));
  }

  StateDirectory directory_;
  RevokeAuthorityCore core_{directory_.path(), kInstance};
};

TEST_F(RevokeCoreTest, AGrantRecordsARunningLeaseThatIsCurrentUntilReleased) {
  const AcquireResult acquired = AcquireWith(core_, 1, Block(0xA0));
  ASSERT_TRUE(acquired.status.succeeded) << static_cast<int>(acquired.status.code);
  const LeaseValues& lease = acquired.lease;
  EXPECT_EQ(lease.binding_incarnation, kIncarnation);
  EXPECT_EQ(lease.native_revision, 1u);
  EXPECT_GE(lease.fencing_token, 1u);
  EXPECT_LE(lease.fencing_token, kMaxRecordValue);
  EXPECT_FALSE(lease.lease_handle.IsZero());

  const StateRecord record = Record();
  EXPECT_EQ(record.lease_state, LeaseState::running);
  EXPECT_EQ(record.lease_revision, 1u);
  EXPECT_EQ(record.write_counter, 2u);
  EXPECT_EQ(record.fencing_token, lease.fencing_token);
  EXPECT_EQ(record.lease_instance, kInstance);
  EXPECT_TRUE(record.authorization_value.Equals(Block(0xA0)));

  EXPECT_TRUE(core_.IsCurrent(lease).succeeded);
  EXPECT_TRUE(core_.Release(lease).succeeded);
  EXPECT_TRUE(Fails(core_.IsCurrent(lease), RevokeCode::fence_lost));
  EXPECT_TRUE(Fails(core_.MarkCompleted(lease), RevokeCode::fence_lost));
  EXPECT_TRUE(Fails(core_.Release(lease), RevokeCode::fence_lost));
  // Release leaves the record as it was.
  EXPECT_EQ(Record().lease_state, LeaseState::running);
  EXPECT_EQ(Record().write_counter, 2u);
  // Only the state file and the lock file remain: no temporary file.
  EXPECT_EQ(directory_.Files(), (std::vector<std::wstring>{L"execution.v1.lock", L"state.v1.dpapi"}));
}

TEST_F(RevokeCoreTest, LeaseRequestsThatDifferInAnyValueAreFenced) {
  const AcquireResult acquired = AcquireWith(core_, 1, Block(0xA0));
  ASSERT_TRUE(acquired.status.succeeded);
  struct Case {
    const char* name;
    void (*change)(LeaseValues&);
  };
  const Case cases[] = {
      {"token + 1", [](LeaseValues& l) { l.fencing_token += 1; }},
      {"token - 1", [](LeaseValues& l) { l.fencing_token -= 1; }},
      {"revision + 1", [](LeaseValues& l) { l.native_revision += 1; }},
      {"incarnation + 1", [](LeaseValues& l) { l.binding_incarnation += 1; }},
      {"last handle byte", [](LeaseValues& l) { l.lease_handle.data()[31] ^= 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LeaseValues lease = acquired.lease;
    c.change(lease);
    EXPECT_TRUE(Fails(core_.IsCurrent(lease), RevokeCode::fence_lost));
    EXPECT_TRUE(Fails(core_.MarkCompleted(lease), RevokeCode::fence_lost));
    EXPECT_TRUE(Fails(core_.Release(lease), RevokeCode::fence_lost));
  }
  EXPECT_TRUE(core_.IsCurrent(acquired.lease).succeeded);
}

TEST_F(RevokeCoreTest, MarkCompletedTwiceSucceedsTwiceAndWritesOnce) {
  const AcquireResult acquired = AcquireWith(core_, 1, Block(0xA0));
  ASSERT_TRUE(acquired.status.succeeded);
  ASSERT_TRUE(core_.MarkCompleted(acquired.lease).succeeded);
  const std::vector<std::uint8_t> after_first = ReadFileBytes(directory_.StateFile());
  EXPECT_EQ(Record().lease_state, LeaseState::completed);
  EXPECT_EQ(Record().write_counter, 3u);

  EXPECT_TRUE(core_.MarkCompleted(acquired.lease).succeeded);
  // Protection is randomised, so any rewrite would change the file's bytes.
  EXPECT_EQ(ReadFileBytes(directory_.StateFile()), after_first);
  EXPECT_TRUE(core_.IsCurrent(acquired.lease).succeeded);
  ASSERT_TRUE(core_.Release(acquired.lease).succeeded);

  // A completed revoke is never granted again.
  EXPECT_TRUE(Fails(AcquireWith(core_, 2, Block(0xA0)).status, RevokeCode::stale_revision));
}

TEST_F(RevokeCoreTest, AnAuthorisationServesOneAcquireWhateverItsOutcome) {
  SecretBlock never_registered = Block(0x55);
  EXPECT_TRUE(Fails(core_.Acquire(kAccount, kDevice, kIncarnation, 1, never_registered).status,
                    RevokeCode::invalid_native_proof));

  const SecretBlock handle = Block(0x66);
  ASSERT_TRUE(core_.RegisterAuthorization(Authorization(1, handle, Block(0xA0))));
  EXPECT_FALSE(core_.RegisterAuthorization(Authorization(1, handle, Block(0xA0))));
  // Another device than the one authorised: refused, and the entry is used up.
  EXPECT_TRUE(
      Fails(core_.Acquire(kAccount, "DEVICETWO", kIncarnation, 1, handle).status, RevokeCode::binding_mismatch));
  EXPECT_TRUE(
      Fails(core_.Acquire(kAccount, kDevice, kIncarnation, 1, handle).status, RevokeCode::invalid_native_proof));
  EXPECT_EQ(Record().write_counter, 1u);
}

TEST_F(RevokeCoreTest, AuthorisationMustMatchTheRequestAndTheBindingTheRecord) {
  struct Case {
    const char* name;
    std::string account;
    std::string device;
    std::uint64_t incarnation;
    RevokeCode code;
  };
  // The entry is registered for each request's own account and device, so
  // only the stored binding can tell them apart.
  const Case cases[] = {
      {"other account", "@bob:example.org", kDevice, kIncarnation, RevokeCode::binding_mismatch},
      {"other device", kAccount, "DEVICETWO", kIncarnation, RevokeCode::binding_mismatch},
      {"other incarnation", kAccount, kDevice, kIncarnation + 1, RevokeCode::binding_mismatch},
      {"account with a trailing byte", std::string(kAccount) + "x", kDevice, kIncarnation,
       RevokeCode::binding_mismatch},
  };
  std::uint8_t fill = 0x20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AuthorizationEntry entry = Authorization(1, Block(++fill), Block(0xA0));
    entry.account = SecretText(std::string(c.account));
    entry.device = SecretText(std::string(c.device));
    entry.binding_incarnation = c.incarnation;
    ASSERT_TRUE(core_.RegisterAuthorization(std::move(entry)));
    EXPECT_TRUE(Fails(core_.Acquire(c.account, c.device, c.incarnation, 1, Block(fill)).status, c.code));
  }
  // An entry for another revision than the request's.
  ASSERT_TRUE(core_.RegisterAuthorization(Authorization(2, Block(0x77), Block(0xA0))));
  EXPECT_TRUE(
      Fails(core_.Acquire(kAccount, kDevice, kIncarnation, 3, Block(0x77)).status, RevokeCode::binding_mismatch));
  EXPECT_EQ(Record().write_counter, 1u);
}

TEST_F(RevokeCoreTest, MalformedRequestsAreInvalidProofBeforeAnythingIsTouched) {
  struct Case {
    const char* name;
    std::string account;
    std::string device;
    std::uint64_t incarnation;
    std::uint64_t revision;
  };
  const Case cases[] = {
      {"account of 513 bytes", std::string(513, 'a'), kDevice, kIncarnation, 1},
      {"account with a tab", "@alice:\texample.org", kDevice, kIncarnation, 1},
      {"account with 0x7F",
       "@alice:\x7f"
       "example.org",
       kDevice, kIncarnation, 1},
      {"account with a byte above 0x7F",
       "@al\xc3\xa9"
       "ce:example.org",
       kDevice, kIncarnation, 1},
      {"empty account", "", kDevice, kIncarnation, 1},
      {"device of 256 bytes", kAccount, std::string(256, 'D'), kIncarnation, 1},
      {"device with a line end", kAccount, "DEVICE\n", kIncarnation, 1},
      {"empty device", kAccount, "", kIncarnation, 1},
      {"incarnation 0", kAccount, kDevice, 0, 1},
      {"incarnation past 2^63 - 1", kAccount, kDevice, kMaxRecordValue + 1, 1},
      {"revision 0", kAccount, kDevice, kIncarnation, 0},
  };
  // A valid authorisation that every malformed request also names: none of
  // them may use it up.
  const SecretBlock valid_handle = Block(0xE0);
  ASSERT_TRUE(core_.RegisterAuthorization(Authorization(1, valid_handle, Block(0xA0))));
  std::uint8_t fill = 0x30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AuthorizationEntry entry = Authorization(c.revision, Block(++fill), Block(0xA0));
    entry.account = SecretText(std::string(c.account));
    entry.device = SecretText(std::string(c.device));
    entry.binding_incarnation = c.incarnation;
    ASSERT_TRUE(core_.RegisterAuthorization(std::move(entry)));
    EXPECT_TRUE(Fails(core_.Acquire(c.account, c.device, c.incarnation, c.revision, Block(fill)).status,
                      RevokeCode::invalid_native_proof));
    EXPECT_TRUE(Fails(core_.Acquire(c.account, c.device, c.incarnation, c.revision, valid_handle).status,
                      RevokeCode::invalid_native_proof));
  }
  // The longest account and device are accepted by the check (and then do
  // not match the binding).
  const std::string longest_account(512, 'a');
  const std::string longest_device(255, 'D');
  AuthorizationEntry longest = Authorization(1, Block(0x90), Block(0xA0));
  longest.account = SecretText(std::string(longest_account));
  longest.device = SecretText(std::string(longest_device));
  ASSERT_TRUE(core_.RegisterAuthorization(std::move(longest)));
  EXPECT_TRUE(Fails(core_.Acquire(longest_account, longest_device, kIncarnation, 1, Block(0x90)).status,
                    RevokeCode::binding_mismatch));

  EXPECT_TRUE(
      Fails(core_.Acquire(kAccount, kDevice, kIncarnation, 1, SecretBlock()).status, RevokeCode::invalid_native_proof));
  EXPECT_EQ(Record().write_counter, 1u);
  EXPECT_TRUE(core_.Acquire(kAccount, kDevice, kIncarnation, 1, valid_handle).status.succeeded);
}

// The printable range 0x20 to 0x7E, at the first and the last byte of each
// text: just outside it is a malformed request, its own ends are not (they
// pass the check and then fail the binding).
TEST_F(RevokeCoreTest, TheCharacterRuleHoldsAtBothEndsOfAccountAndDevice) {
  struct Field {
    const char* name;
    std::string valid;
    bool is_account;
  };
  const Field fields[] = {{"account", kAccount, true}, {"device", kDevice, false}};
  std::uint8_t fill = 0;
  for (const Field& field : fields) {
    const std::vector<std::size_t> ends = {0, field.valid.size() - 1};
    for (const auto& variant :
         test_support::CharactersAt(field.valid, std::string("\x00\x1f\x7f\x80\xff ~", 7), ends)) {
      SCOPED_TRACE(std::string(field.name) + " " + variant.name);
      const std::string account = field.is_account ? variant.text : std::string(kAccount);
      const std::string device = field.is_account ? std::string(kDevice) : variant.text;
      AuthorizationEntry entry = Authorization(1, Block(++fill), Block(0xA0));
      entry.account = SecretText(std::string(account));
      entry.device = SecretText(std::string(device));
      ASSERT_TRUE(core_.RegisterAuthorization(std::move(entry)));
      const bool printable = variant.text.find_first_of(std::string("\x00\x1f\x7f\x80\xff", 5)) == std::string::npos;
      EXPECT_TRUE(Fails(core_.Acquire(account, device, kIncarnation, 1, Block(fill)).status,
                        printable ? RevokeCode::binding_mismatch : RevokeCode::invalid_native_proof));
    }
  }
  EXPECT_EQ(Record().write_counter, 1u);
}

TEST_F(RevokeCoreTest, RevisionRulesFollowTheStoredLease) {
  // Provisioned: no lease yet, so any revision from 1 is next.
  const AcquireResult first = AcquireWith(core_, 6, Block(0xA0));
  ASSERT_TRUE(first.status.succeeded);
  StateRecord record = Record();
  EXPECT_EQ(record.lease_state, LeaseState::running);
  EXPECT_EQ(record.lease_revision, 6u);
  EXPECT_EQ(record.write_counter, 2u);
  ASSERT_TRUE(core_.Release(first.lease).succeeded);

  // A running lease (its holder gone) is taken again only with its own
  // revision and authorisation.
  EXPECT_TRUE(Fails(AcquireWith(core_, 5, Block(0xA0)).status, RevokeCode::stale_revision));
  EXPECT_TRUE(Fails(AcquireWith(core_, 7, Block(0xA0)).status, RevokeCode::stale_revision));
  EXPECT_TRUE(Fails(AcquireWith(core_, 6, Block(0xB0)).status, RevokeCode::invalid_native_proof));
  EXPECT_EQ(Record().write_counter, 2u);
  const AcquireResult again = AcquireWith(core_, 6, Block(0xA0));
  ASSERT_TRUE(again.status.succeeded);
  EXPECT_NE(again.lease.fencing_token, 0u);
  EXPECT_FALSE(again.lease.lease_handle.Equals(first.lease.lease_handle));
  record = Record();
  EXPECT_EQ(record.write_counter, 3u);
  EXPECT_EQ(record.fencing_token, again.lease.fencing_token);
  // The old lease is not current even though the revision is the same.
  EXPECT_TRUE(Fails(core_.IsCurrent(first.lease), RevokeCode::fence_lost));
}

TEST_F(RevokeCoreTest, AStoredCompletedLeaseIsStaleForEveryRevision) {
  StoreRecord(LeaseState::completed, 6, Block(0xA0));
  for (const std::uint64_t revision : {5u, 6u, 7u}) {
    SCOPED_TRACE(revision);
    EXPECT_TRUE(Fails(AcquireWith(core_, revision, Block(0xA0)).status, RevokeCode::stale_revision));
  }
  EXPECT_EQ(Record().write_counter, 5u);
}

TEST_F(RevokeCoreTest, ALiveLeaseFencesEveryOtherAcquireOnTheDirectory) {
  const AcquireResult held = AcquireWith(core_, 1, Block(0xA0));
  ASSERT_TRUE(held.status.succeeded);
  // Same core: the lock is held by the lease.
  EXPECT_TRUE(Fails(AcquireWith(core_, 1, Block(0xA0)).status, RevokeCode::fence_lost));
  // A second core on the same directory, as a second host would have.
  RevokeAuthorityCore other(directory_.path(), kInstance + 1);
  EXPECT_TRUE(Fails(AcquireWith(other, 1, Block(0xA0)).status, RevokeCode::fence_lost));
  EXPECT_EQ(Record().write_counter, 2u);

  ASSERT_TRUE(core_.Release(held.lease).succeeded);
  const AcquireResult taken = AcquireWith(other, 1, Block(0xA0));
  ASSERT_TRUE(taken.status.succeeded);
  EXPECT_EQ(Record().lease_instance, kInstance + 1);
  // The first core's copy of the lease is gone for good.
  EXPECT_TRUE(Fails(core_.IsCurrent(held.lease), RevokeCode::fence_lost));
  EXPECT_TRUE(other.IsCurrent(taken.lease).succeeded);
}

TEST_F(RevokeCoreTest, ALeaseWhoseRecordWasTakenOverIsNoLongerCurrent) {
  const AcquireResult held = AcquireWith(core_, 1, Block(0xA0));
  ASSERT_TRUE(held.status.succeeded);
  StoreRecord(LeaseState::running, 1, Block(0xA0));  // another token and instance
  EXPECT_TRUE(Fails(core_.IsCurrent(held.lease), RevokeCode::fence_lost));
  EXPECT_TRUE(Fails(core_.MarkCompleted(held.lease), RevokeCode::fence_lost));
  EXPECT_EQ(Record().write_counter, 5u);
  EXPECT_TRUE(core_.Release(held.lease).succeeded);
}

// A takeover changes several of the values that tie the record to a lease
// at once; each one alone must already fence the lease, and the lease's own
// record makes it current again.
TEST_F(RevokeCoreTest, ARecordThatDiffersFromTheLeaseInAnyOneValueFencesIt) {
  const AcquireResult held = AcquireWith(core_, 1, Block(0xA0));
  ASSERT_TRUE(held.status.succeeded);
  const StateRecord granted = Record();
  struct Case {
    const char* name;
    void (*change)(StateRecord&);
  };
  const Case cases[] = {
      {"fencing token", [](StateRecord& r) { r.fencing_token = r.fencing_token == 1 ? 2 : r.fencing_token - 1; }},
      {"lease instance", [](StateRecord& r) { r.lease_instance += 1; }},
      {"lease revision", [](StateRecord& r) { r.lease_revision += 1; }},
      {"binding incarnation", [](StateRecord& r) { r.binding_incarnation += 1; }},
  };
  const RevokeStateStore store(directory_.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StateRecord other = granted;
    c.change(other);
    ASSERT_TRUE(store.StoreState(other));
    const std::vector<std::uint8_t> stored = ReadFileBytes(directory_.StateFile());
    EXPECT_TRUE(Fails(core_.IsCurrent(held.lease), RevokeCode::fence_lost));
    EXPECT_TRUE(Fails(core_.MarkCompleted(held.lease), RevokeCode::fence_lost));
    EXPECT_EQ(ReadFileBytes(directory_.StateFile()), stored);
    ASSERT_TRUE(store.StoreState(granted));
    EXPECT_TRUE(core_.IsCurrent(held.lease).succeeded);
  }
}

TEST_F(RevokeCoreTest, AGrantThatCannotBeStoredLeavesTheOldFileAndGivesTheLockBack) {
  const std::vector<std::uint8_t> before = ReadFileBytes(directory_.StateFile());
  RenameBlocker reader(directory_.StateFile());
  ASSERT_TRUE(reader.held());
  const AcquireResult refused = AcquireWith(core_, 1, Block(0xA0));
  reader.Release();
  EXPECT_TRUE(Fails(refused.status, RevokeCode::unavailable));
  EXPECT_EQ(ReadFileBytes(directory_.StateFile()), before);
  EXPECT_EQ(directory_.Files(), (std::vector<std::wstring>{L"execution.v1.lock", L"state.v1.dpapi"}));
  // Nothing holds the lock: the next grant goes through.
  EXPECT_TRUE(AcquireWith(core_, 1, Block(0xA0)).status.succeeded);
}

TEST_F(RevokeCoreTest, TemporaryFilesOfADeadWriterGoAtTheNextGrant) {
  // What a process killed between writing and renaming leaves behind, and
  // names that only look alike, which stay.
  const wchar_t* left_over[] = {L"state.0123456789abcdef0123456789abcdef.tmp",
                                L"state.ffffffffffffffffffffffffffffffff.tmp"};
  const wchar_t* kept[] = {L"state.FEDCBA9876543210FEDCBA9876543210.tmp", L"state.0123.tmp",
                           L"state.0123456789abcdef0123456789abcdef.tmp.old",
                           L"other.0123456789abcdef0123456789abcdef.tmp"};
  for (const wchar_t* name : left_over) ASSERT_TRUE(WriteFileBytes(directory_.File(name), {1, 2, 3}));
  for (const wchar_t* name : kept) ASSERT_TRUE(WriteFileBytes(directory_.File(name), {4}));

  const AcquireResult acquired = AcquireWith(core_, 1, Block(0xA0));
  ASSERT_TRUE(acquired.status.succeeded);
  std::vector<std::wstring> expected{L"execution.v1.lock", L"state.v1.dpapi"};
  for (const wchar_t* name : kept) expected.emplace_back(name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(directory_.Files(), expected);
  EXPECT_TRUE(core_.Release(acquired.lease).succeeded);
}

TEST_F(RevokeCoreTest, AnExhaustedWriteCounterStopsEveryRewrite) {
  StateRecord record = Record();
  record.write_counter = kMaxRecordValue;
  ASSERT_TRUE(RevokeStateStore(directory_.path()).StoreState(record));
  const std::vector<std::uint8_t> before = ReadFileBytes(directory_.StateFile());
  EXPECT_TRUE(Fails(AcquireWith(core_, 1, Block(0xA0)).status, RevokeCode::unavailable));
  EXPECT_EQ(ReadFileBytes(directory_.StateFile()), before);

  // A live lease whose record has reached the limit cannot be completed.
  record.write_counter = 1;
  ASSERT_TRUE(RevokeStateStore(directory_.path()).StoreState(record));
  const AcquireResult held = AcquireWith(core_, 1, Block(0xA0));
  ASSERT_TRUE(held.status.succeeded);
  record = Record();
  record.write_counter = kMaxRecordValue;
  ASSERT_TRUE(RevokeStateStore(directory_.path()).StoreState(record));
  EXPECT_TRUE(core_.IsCurrent(held.lease).succeeded);
  EXPECT_TRUE(Fails(core_.MarkCompleted(held.lease), RevokeCode::corrupt_state));
  EXPECT_EQ(Record().lease_state, LeaseState::running);
}

// Each operation is run with its n-th allocation refused, for every n until
// it needs no more: it must answer "unavailable" (or succeed when the
// refused allocation was not one it needed), never end the process, and a
// later request must find the lock given back.
TEST_F(RevokeCoreTest, AFailedAllocationIsAnUnavailableAnswer) {
  const SecretBlock value = Block(0xA0);
  const auto acceptable = [](const RevokeStatus& status) {
    return status.succeeded || status.code == RevokeCode::unavailable;
  };
  AcquireResult granted;
  for (std::size_t allowed = 0; !granted.status.succeeded; ++allowed) {
    ASSERT_LT(allowed, 1000u);
    SecretBlock handle;
    ASSERT_TRUE(NewRandomBlock(handle));
    ASSERT_TRUE(core_.RegisterAuthorization(Authorization(1, handle, value)));
    {
      test_support::FailingAllocations failing(allowed);
      granted = core_.Acquire(kAccount, kDevice, kIncarnation, 1, handle);
    }
    ASSERT_TRUE(acceptable(granted.status)) << static_cast<int>(granted.status.code);
  }
  using Operation = RevokeStatus (RevokeAuthorityCore::*)(const LeaseValues&) noexcept;
  for (const Operation operation :
       {&RevokeAuthorityCore::IsCurrent, &RevokeAuthorityCore::MarkCompleted, &RevokeAuthorityCore::Release}) {
    RevokeStatus status;
    for (std::size_t allowed = 0; !status.succeeded; ++allowed) {
      ASSERT_LT(allowed, 1000u);
      {
        test_support::FailingAllocations failing(allowed);
        status = (core_.*operation)(granted.lease);
      }
      ASSERT_TRUE(acceptable(status)) << static_cast<int>(status.code);
    }
  }
  EXPECT_EQ(Record().lease_state, LeaseState::completed);
  EXPECT_TRUE(Fails(core_.IsCurrent(granted.lease), RevokeCode::fence_lost));
}

TEST(RevokeCoreInstance, AnInstanceValueOutsideTheRecordRangeGrantsNothing) {
  if (!StateDirectoriesUsable()) GTEST_SKIP() << kUnusableStateDirectory;
  for (const std::uint64_t instance : {std::uint64_t{0}, kMaxRecordValue + 1, ~std::uint64_t{0}}) {
    SCOPED_TRACE(instance);
    StateDirectory directory;
    ASSERT_TRUE(Provision(directory));
    RevokeAuthorityCore core(directory.path(), instance);
    EXPECT_TRUE(Fails(AcquireWith(core, 1, Block(0xA0)).status, RevokeCode::unavailable));
    StateRecord record;
    ASSERT_TRUE(ReadRecord(directory, record));
    EXPECT_EQ(record.write_counter, 1u);
  }
}

TEST(RevokeCoreInstance, WithoutAProvisionedBindingNothingIsGranted) {
  if (!StateDirectoriesUsable()) GTEST_SKIP() << kUnusableStateDirectory;
  StateDirectory directory;
  RevokeAuthorityCore core(directory.path(), kInstance);
  EXPECT_TRUE(Fails(AcquireWith(core, 1, Block(0xA0)).status, RevokeCode::unavailable));
  // The directory was prepared, but no state file was made up.
  EXPECT_EQ(directory.Files(), std::vector<std::wstring>{L"execution.v1.lock"});
}

// State files that cannot be read, opened or decoded: always corrupt state,
// and never repaired or overwritten.
class RevokeCorruptStateTest : public RevokeCoreTest {
 protected:
  void ExpectCorruptAndUntouched(const char* name) {
    SCOPED_TRACE(name);
    const std::vector<std::uint8_t> before = ReadFileBytes(directory_.StateFile());
    EXPECT_TRUE(Fails(AcquireWith(core_, 1, Block(0xA0)).status, RevokeCode::corrupt_state));
    EXPECT_EQ(ReadFileBytes(directory_.StateFile()), before);
    // The execution lock was given back.
    EXPECT_TRUE(RevokeStateStore(directory_.path()).LockExecution());
  }
};

TEST_F(RevokeCorruptStateTest, BadSizesRecordsAndLeaseStatesAreCorrupt) {
  StateRecord valid = Record();
  valid.lease_state = LeaseState::running;
  valid.lease_revision = 5;
  valid.fencing_token = 77;
  valid.lease_instance = 3;
  valid.authorization_value = Block(0xA0);
  const std::vector<std::uint8_t> good = EncodedRecord(valid);
  ASSERT_EQ(good.size(), kStateRecordSize);

  std::vector<std::uint8_t> short_record(good.begin(), good.end() - 1);
  ASSERT_TRUE(WriteProtectedPlaintext(directory_, short_record));
  ExpectCorruptAndUntouched("record of 183 bytes");

  std::vector<std::uint8_t> long_record = good;
  long_record.push_back(0);
  ASSERT_TRUE(WriteProtectedPlaintext(directory_, long_record));
  ExpectCorruptAndUntouched("record of 185 bytes");

  std::vector<std::uint8_t> state_three = good;
  state_three[12] = 3;
  ASSERT_TRUE(WriteProtectedPlaintext(directory_, state_three));
  ExpectCorruptAndUntouched("lease state 3");

  // No lease, yet a lease revision: the record's own rule refuses it.
  std::vector<std::uint8_t> idle_with_revision = good;
  idle_with_revision[12] = 0;
  std::memset(&idle_with_revision[40], 0, 16);
  std::memset(&idle_with_revision[152], 0, 32);
  ASSERT_TRUE(WriteProtectedPlaintext(directory_, idle_with_revision));
  ExpectCorruptAndUntouched("no lease with lease revision 5");

  ASSERT_TRUE(WriteProtectedPlaintext(directory_, std::vector<std::uint8_t>(1025, 1)));
  ExpectCorruptAndUntouched("plaintext of 1025 bytes");

  ASSERT_TRUE(WriteFileBytes(directory_.StateFile(), std::vector<std::uint8_t>(4097, 0x5A)));
  ExpectCorruptAndUntouched("file of 4097 bytes");

  ASSERT_TRUE(WriteFileBytes(directory_.StateFile(), {}));
  ExpectCorruptAndUntouched("empty file");

  ASSERT_TRUE(WriteFileBytes(directory_.StateFile(), std::vector<std::uint8_t>(300, 0x5A)));
  ExpectCorruptAndUntouched("not protected at all");
}

// The execution lock is taken before the state file is read: while another
// holder has it, the answer is the lost fence, whatever the file holds.
TEST_F(RevokeCorruptStateTest, AHeldLockFencesBeforeTheStateFileIsRead) {
  ASSERT_TRUE(WriteFileBytes(directory_.StateFile(), std::vector<std::uint8_t>(300, 0x5A)));
  const RevokeStateStore store(directory_.path());
  unique_execution_lock other_holder = store.LockExecution();
  ASSERT_TRUE(other_holder);
  EXPECT_TRUE(Fails(AcquireWith(core_, 1, Block(0xA0)).status, RevokeCode::fence_lost));
  RevokeStateStore::UnlockExecution(other_holder);
  ExpectCorruptAndUntouched("the same file once the lock is free");
}

TEST_F(RevokeCorruptStateTest, AChangedByteInTheEncryptedPartIsCorrupt) {
  const std::vector<std::uint8_t> good = ReadFileBytes(directory_.StateFile());
  ASSERT_GT(good.size(), kStateRecordSize);
  // The record's ciphertext sits in the blob's second half, well after the
  // header fields (provider, key, description, algorithms, salt).
  for (const std::size_t offset : {good.size() / 2, good.size() - 80, good.size() - 1}) {
    SCOPED_TRACE(offset);
    std::vector<std::uint8_t> changed = good;
    changed[offset] ^= 0x01;
    ASSERT_TRUE(WriteFileBytes(directory_.StateFile(), changed));
    ExpectCorruptAndUntouched("changed byte");
  }
}

// Every byte of the protected file in turn: a change must either make the
// file corrupt or leave the same record (an unauthenticated header byte).
// The offsets of the second kind are printed, not asserted.
TEST_F(RevokeCorruptStateTest, NoChangedByteYieldsAnotherRecord) {
  const std::vector<std::uint8_t> good = ReadFileBytes(directory_.StateFile());
  const std::vector<std::uint8_t> plain = EncodedRecord(Record());
  std::string still_opens;
  for (std::size_t offset = 0; offset < good.size(); ++offset) {
    std::vector<std::uint8_t> changed = good;
    changed[offset] ^= 0x01;
    ASSERT_TRUE(WriteFileBytes(directory_.StateFile(), changed));
    StateRecord record;
    const LoadStatus status = RevokeStateStore(directory_.path()).LoadState(record);
    if (status == LoadStatus::corrupt) continue;
    SCOPED_TRACE(offset);
    ASSERT_EQ(status, LoadStatus::loaded);
    EXPECT_EQ(EncodedRecord(record), plain);
    still_opens += " " + std::to_string(offset);
  }
  std::printf("protected file: %zu bytes; a changed byte still opens at offsets:%s\n", good.size(),
              still_opens.empty() ? " none" : still_opens.c_str());
  RecordProperty("unauthenticated_offsets", still_opens.empty() ? "none" : still_opens);
}

}  // namespace
}  // namespace zolmen::revoke
