// The revoke authority across processes: a second host on the same state
// directory, a restart of the host, and two hosts racing for one lease.
#include <gtest/gtest.h>

#include <windows.h>

#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "revoke/revoke_authority_core.h"
#include "revoke_test_support.h"

namespace zolmen::revoke {
namespace {

using namespace zolmen::revoke::testing;

// This bound applies to every wait on the helper, its exit or its events, so a stuck helper fails
// a test instead of hanging it.
constexpr DWORD kExitTimeoutMs = 30000;
// The exit code the helper returns on a grant; any other exit is a RevokeCode cast to DWORD.
constexpr DWORD kGranted = 100;

// The helper executable is expected in the same folder as the running test executable.
std::wstring HelperPath() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  return folder.substr(0, folder.find_last_of(L"\\/")) + L"\\revoke_lease_holder.exe";
}

// A named event private to this test process.
class Event {
 public:
  // The name joins the process id, the role and a per-process counter, so events of one test, and
  // of test processes running side by side, do not share a name. The event is manual-reset and
  // starts unset, so once Set, every waiter sees it.
  explicit Event(const wchar_t* role)
      : name_(L"Local\\zolmen-revoke-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + role + L"-" +
              std::to_wstring(++count_)),
        handle_(::CreateEventW(nullptr, TRUE, FALSE, name_.c_str())) {}
  ~Event() { ::CloseHandle(handle_); }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  const std::wstring& name() const { return name_; }
  HANDLE get() const { return handle_; }
  void Set() const { ::SetEvent(handle_); }

 private:
  // The counter is shared by all Events in the process and raised once per construction.
  static inline unsigned count_ = 0;
  std::wstring name_;
  HANDLE handle_;
};

// One run of the lease holder; terminated if a test leaves it running.
class Holder {
 public:
  // The command line quotes the helper path and the directory. Events the run does not use are
  // passed as "-".
  Holder(const StateDirectory& directory, std::uint64_t instance, std::uint64_t revision, unsigned value_fill,
         const std::wstring& go, const std::wstring& held, const std::wstring& stop) {
    // The fill is read as hexadecimal by the helper.
    wchar_t fill_hex[8];
    // For example, 0xA0 is written as "a0", which the helper reads back as 0xA0.
    swprintf(fill_hex, 8, L"%x", value_fill);
    std::wstring command = L"\"" + HelperPath() + L"\" \"" + directory.path() + L"\" " + std::to_wstring(instance) +
                           L" " + std::to_wstring(revision) + L" " + fill_hex + L" " + go + L" " + held + L" " + stop;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // started_ stays false when CreateProcessW fails, and the destructor then does nothing.
    started_ = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                &info_) != FALSE;
  }
  ~Holder() {
    if (!started_) return;
    // A helper still running is terminated with 99 and then waited for, so a failed assertion does
    // not leave it holding a lease for the next test.
    if (::WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) ::TerminateProcess(info_.hProcess, 99);
    ::WaitForSingleObject(info_.hProcess, kExitTimeoutMs);
    ::CloseHandle(info_.hThread);
    ::CloseHandle(info_.hProcess);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  bool started() const { return started_; }
  HANDLE process() const { return info_.hProcess; }
  // This returns nullopt if the helper has not ended within the timeout, and its exit code
  // otherwise.
  std::optional<DWORD> WaitExit() const {
    if (::WaitForSingleObject(info_.hProcess, kExitTimeoutMs) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    ::GetExitCodeProcess(info_.hProcess, &code);
    return code;
  }

 private:
  bool started_ = false;
  PROCESS_INFORMATION info_{};
};

TEST(RevokeProcesses, ALeaseHeldByAnotherProcessFencesThisOneUntilThatProcessEnds) {
  if (!StateDirectoriesUsable()) GTEST_SKIP() << kUnusableStateDirectory;
  StateDirectory directory;
  ASSERT_TRUE(Provision(directory));
  Event held(L"held");
  Event stop(L"stop");
  Holder holder(directory, 21, 1, 0xA0, L"-", held.name(), stop.name());
  ASSERT_TRUE(holder.started());
  const HANDLE either[] = {held.get(), holder.process()};
  // The wait returns index 0 only when the helper signalled held. If the process ended first,
  // without a lease, the result is index 1 and the assertion fails.
  ASSERT_EQ(::WaitForMultipleObjects(2, either, FALSE, kExitTimeoutMs), WAIT_OBJECT_0) << "no lease in the helper";

  // A core in this process with another instance number than the helper's 21, on the same
  // directory.
  RevokeAuthorityCore core(directory.path(), 11);
  const AcquireResult fenced = AcquireWith(core, 1, Block(0xA0));
  EXPECT_FALSE(fenced.status.succeeded);
  EXPECT_EQ(fenced.status.code, RevokeCode::fence_lost);

  stop.Set();
  // The stop event lets the helper return kGranted with its lease still running.
  EXPECT_EQ(holder.WaitExit(), std::optional<DWORD>(kGranted));
  // The other process is gone, so its lock went with it; its running lease
  // is taken over with the same revision and authorisation.
  const AcquireResult taken = AcquireWith(core, 1, Block(0xA0));
  EXPECT_TRUE(taken.status.succeeded) << static_cast<int>(taken.status.code);
}

TEST(RevokeProcesses, ARunningLeaseIsAcquiredAgainAfterARestart) {
  if (!StateDirectoriesUsable()) GTEST_SKIP() << kUnusableStateDirectory;
  StateDirectory directory;
  ASSERT_TRUE(Provision(directory));
  {
    Holder first_run(directory, 21, 4, 0xA0, L"-", L"-", L"-");
    ASSERT_TRUE(first_run.started());
    // The first run exits while its lease is running, which is what the record must show below.
    ASSERT_EQ(first_run.WaitExit(), std::optional<DWORD>(kGranted));
  }
  StateRecord record;
  ASSERT_TRUE(ReadRecord(directory, record));
  ASSERT_EQ(record.lease_state, LeaseState::running);
  ASSERT_EQ(record.lease_instance, 21u);
  // The token is kept to show that the takeover issues a new one.
  const std::uint64_t old_token = record.fencing_token;

  // The next run: another authorisation value is not the lease's; a later
  // revision is stale; the same ones take the lease over.
  Holder wrong_value(directory, 22, 4, 0xB0, L"-", L"-", L"-");
  // The runs go in this order so that both refusals happen before the lease is taken over, against
  // the first run's record.
  EXPECT_EQ(wrong_value.WaitExit(), std::optional<DWORD>(static_cast<DWORD>(RevokeCode::invalid_native_proof)));
  Holder later(directory, 22, 5, 0xA0, L"-", L"-", L"-");
  EXPECT_EQ(later.WaitExit(), std::optional<DWORD>(static_cast<DWORD>(RevokeCode::stale_revision)));
  Holder second_run(directory, 22, 4, 0xA0, L"-", L"-", L"-");
  EXPECT_EQ(second_run.WaitExit(), std::optional<DWORD>(kGranted));

  ASSERT_TRUE(ReadRecord(directory, record));
  EXPECT_EQ(record.lease_state, LeaseState::running);
  EXPECT_EQ(record.lease_revision, 4u);
  // The count is 3 here and 2 in the race test, which starts from the same Provision with one
  // grant fewer, so the two refused runs added no write.
  EXPECT_EQ(record.write_counter, 3u);
  EXPECT_EQ(record.lease_instance, 22u);
  // A takeover with the same revision and authorisation still gets a fresh fencing token.
  EXPECT_NE(record.fencing_token, old_token);
}

// The race runs for three rounds, each on a fresh directory, with both helpers released by one go
// event.
TEST(RevokeProcesses, TwoProcessesRacingForOneDirectoryGetExactlyOneLease) {
  if (!StateDirectoriesUsable()) GTEST_SKIP() << kUnusableStateDirectory;
  constexpr int kRounds = 3;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    StateDirectory directory;
    ASSERT_TRUE(Provision(directory));
    Event go(L"go");
    Event stop(L"stop");
    Holder first(directory, 31, 1, 0xA0, go.name(), L"-", stop.name());
    Holder second(directory, 32, 1, 0xA0, go.name(), L"-", stop.name());
    ASSERT_TRUE(first.started() && second.started());
    ::Sleep(200);  // both are waiting for the start signal
    go.Set();

    // The loser ends at once; the winner holds its lease until stopped.
    const HANDLE both[] = {first.process(), second.process()};
    // The first process to end is the loser, since the winner waits for stop before exiting.
    const DWORD ended = ::WaitForMultipleObjects(2, both, FALSE, kExitTimeoutMs);
    ASSERT_TRUE(ended == WAIT_OBJECT_0 || ended == WAIT_OBJECT_0 + 1);
    const Holder& loser = ended == WAIT_OBJECT_0 ? first : second;
    const Holder& winner = ended == WAIT_OBJECT_0 ? second : first;
    EXPECT_EQ(loser.WaitExit(), std::optional<DWORD>(static_cast<DWORD>(RevokeCode::fence_lost)));
    stop.Set();
    EXPECT_EQ(winner.WaitExit(), std::optional<DWORD>(kGranted));

    StateRecord record;
    ASSERT_TRUE(ReadRecord(directory, record));
    EXPECT_EQ(record.write_counter, 2u);
    // The winner's instance is in the record: if first (31) ended first, second (32) won.
    EXPECT_EQ(record.lease_instance, ended == WAIT_OBJECT_0 ? 32u : 31u);
  }
}

}  // namespace
}  // namespace zolmen::revoke
