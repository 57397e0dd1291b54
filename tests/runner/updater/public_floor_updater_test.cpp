// The public profile's operations against a recording package platform:
// floor and identity checks, the one-time ticket, the operation mutex,
// cancellation, and cleanup of the staged candidate after every failure.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "public_profile_support.h"
#include "updater/public_floor_updater.h"

namespace zolmen::windows_updater {
namespace {

using namespace std::chrono_literals;
using namespace result_code;
using test_support::FakePackagePlatform;
using test_support::FakePlatformState;
using test_support::Gate;
using test_support::InstalledAt;
using test_support::Now;
using test_support::Packed;
using test_support::TestConfiguration;
using test_support::ValidRequest;

using Calls = std::vector<std::string>;

// A random source that has nothing to give.
bool NoRandomBytes(std::uint8_t*, std::size_t) noexcept { return false; }

// A platform change that a table case makes, and the result it expects;
// random, when set, replaces the system's generator.
struct FailureCase {
  const char* name;
  void (*arrange)(FakePlatformState&);
  Result expected;
  PublicFloorUpdater::RandomSource random = nullptr;
};

// Each test gets a fresh fixture: a shared FakePlatformState that the test reads and changes,
// while the updater owns the FakePackagePlatform built on that state.
class PublicFloorUpdaterTest : public testing::Test {
 protected:
  PublicFloorUpdaterTest() { Rebuild(); }

  // A fresh platform (installed at 2.0.0.0) and updater.
  void Rebuild(PublicFloorUpdater::RandomSource random = nullptr) {
    state_ = std::make_shared<FakePlatformState>();
    state_->installed = InstalledAt(Packed(2, 0, 0, 0));
    // The fake's verify can raise this same flag through service_flag, which is how the tests make
    // a cancel arrive during a verify.
    state_->service_flag = &flag_;
    // Cleared on every rebuild so that a flag raised in one table case does not carry over to the
    // next updater.
    flag_ = false;
    auto platform = std::make_unique<FakePackagePlatform>(state_);
    updater_ = random == nullptr
                   ? std::make_unique<PublicFloorUpdater>(TestConfiguration(), std::move(platform))
                   : std::make_unique<PublicFloorUpdater>(TestConfiguration(), std::move(platform), random);
  }

  // Every download uses the fixture's flag_ as its cancel flag, so raising flag_ cancels the
  // running download.
  Result Download(const PublicReleaseRequest& request, std::wstring& ticket) {
    return updater_->DownloadAndVerify(request, flag_, ticket);
  }

  // A verified candidate with its ticket; the recorded calls start afresh.
  std::wstring Verified() {
    std::wstring ticket;
    // EXPECT rather than ASSERT because this helper returns a value; a failed download still hands
    // back its empty ticket.
    EXPECT_EQ(Download(ValidRequest(Now()), ticket), Result{kOk});
    // After this Clear, later call lists start after the query, discard, download and verify of
    // this download.
    state_->Clear();
    return ticket;
  }

  std::shared_ptr<FakePlatformState> state_;
  std::unique_ptr<PublicFloorUpdater> updater_;
  std::atomic<bool> flag_{false};
};

TEST_F(PublicFloorUpdaterTest, AVerifiedDownloadIssuesAFreshTicketAndKeepsTheCandidate) {
  std::wstring ticket;
  ASSERT_EQ(Download(ValidRequest(Now()), ticket), Result{kOk});
  // The ticket is 44 units long: the 12-character prefix public_msix_ followed by 32 lower-case
  // hex digits.
  ASSERT_EQ(ticket.size(), 44u);
  EXPECT_EQ(ticket.substr(0, 12), L"public_msix_");
  for (const wchar_t unit : ticket.substr(12)) {
    EXPECT_TRUE((unit >= L'0' && unit <= L'9') || (unit >= L'a' && unit <= L'f'));
  }
  // A download queries the installed package, discards any earlier staged candidate, then
  // downloads and verifies, and the candidate stays staged afterwards.
  EXPECT_EQ(state_->Calls(), (Calls{"query", "discard", "download", "verify"}));
  EXPECT_TRUE(state_->Staged());

  std::wstring second;
  ASSERT_EQ(Download(ValidRequest(Now()), second), Result{kOk});
  // Two downloads of the same request receive different tickets.
  EXPECT_NE(second, ticket);
}

TEST_F(PublicFloorUpdaterTest, TheInstalledVersionIsTheFloor) {
  struct Case {
    const char* name;
    std::uint64_t installed;
    Result expected;
  };
  const std::vector<Case> cases = {
      {"equal", Packed(2, 0, 0, 1), {kRollback}},
      {"installed newer", Packed(2, 0, 1, 0), {kRollback}},
      {"one part above", Packed(2, 0, 0, 0), {kOk}},
      {"major above", Packed(1, 65535, 65535, 65535), {kOk}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state_->installed = InstalledAt(c.installed);
    state_->Clear();
    std::wstring ticket;
    EXPECT_EQ(Download(ValidRequest(Now()), ticket), c.expected);
    // A refused floor stops right after the query, so nothing is discarded or downloaded.
    if (!c.expected.ok()) {
      EXPECT_EQ(state_->Calls(), Calls{"query"});
    }
  }
}

TEST_F(PublicFloorUpdaterTest, AnotherInstalledIdentityIsRefused) {
  struct Case {
    const char* name;
    void (*change)(InstalledPackageInfo&);
  };
  // The model id cases show that only the family name followed by !ZolmenClosed is accepted; any
  // other suffix, or the suffix without the family, is refused.
  const std::vector<Case> cases = {
      {"family name", [](InstalledPackageInfo& i) { i.family_name = L"Zolmen.DorivevAvazoduzi_0000000000000"; }},
      {"model id", [](InstalledPackageInfo& i) { i.application_user_model_id = i.family_name + L"!App"; }},
      {"model id without family", [](InstalledPackageInfo& i) { i.application_user_model_id = L"!ZolmenClosed"; }},
      {"publisher", [](InstalledPackageInfo& i) { i.publisher = L"CN=Someone Else"; }},
      {"package name", [](InstalledPackageInfo& i) { i.package_name = L"Zolmen.Dorivevavazoduzi"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state_->installed = InstalledAt(Packed(1, 0, 0, 0));
    c.change(state_->installed);
    std::wstring ticket;
    EXPECT_EQ(Download(ValidRequest(Now()), ticket), Result{kPackageIdentity});
  }
  // The query's own failure passes through unchanged.
  state_->installed = InstalledAt(Packed(1, 0, 0, 0));
  // An arbitrary code from the query comes back as it is, not turned into kPackageIdentity.
  state_->query_result = {77};
  std::wstring ticket;
  EXPECT_EQ(Download(ValidRequest(Now()), ticket), Result{77});
}

TEST_F(PublicFloorUpdaterTest, NothingIsTouchedBeforeTheStatementAndTheFlagPass) {
  // The ticket starts non-empty to show that a refused call clears it.
  std::wstring ticket = L"left over";
  PublicReleaseRequest stale = ValidRequest(Now());
  // One second past expiry fails the statement check with kInvalidConfiguration before any
  // platform call.
  stale.expires_at = Now() - 1;
  EXPECT_EQ(Download(stale, ticket), Result{kInvalidConfiguration});
  // A flag already raised refuses the download with kCancelled, also before the query.
  flag_ = true;
  EXPECT_EQ(Download(ValidRequest(Now()), ticket), Result{kCancelled});
  EXPECT_TRUE(ticket.empty());
  EXPECT_TRUE(state_->Calls().empty());
}

TEST_F(PublicFloorUpdaterTest, ATicketOpensTheInstallerOnce) {
  const std::wstring ticket = Verified();
  EXPECT_EQ(updater_->PresentInstaller(ticket), Result{kOk});
  // Presenting queries the package, verifies the staged file again and queries once more before
  // the installer opens.
  EXPECT_EQ(state_->Calls(), (Calls{"query", "verify", "query", "present"}));
  EXPECT_TRUE(state_->Staged());  // the installer's now
  // A successful present uses up the ticket, so the same ticket is refused a second time.
  EXPECT_EQ(updater_->PresentInstaller(ticket), Result{kInvalidConfiguration});

  // A cancel (a later public cancel, or the one of shutdown) leaves the
  // presented candidate to the installer; the next download discards it.
  state_->Clear();
  EXPECT_EQ(updater_->Cancel(), Result{kOk});
  EXPECT_EQ(state_->Calls(), (Calls{"cancel"}));
  EXPECT_TRUE(state_->Staged());
  std::wstring next;
  EXPECT_EQ(Download(ValidRequest(Now()), next), Result{kOk});
  // The cancel leaves the staged file in place; the next download's discard is what removes it.
  EXPECT_EQ(state_->Calls(), (Calls{"cancel", "query", "discard", "download", "verify"}));
}

TEST_F(PublicFloorUpdaterTest, AnUnknownTicketIsRefusedAndTheRightOneStillWorks) {
  const std::wstring ticket = Verified();
  std::wstring other = ticket;
  // Changing the last hex digit keeps the ticket's shape right but makes its value wrong.
  other.back() = other.back() == L'0' ? L'1' : L'0';
  EXPECT_EQ(updater_->PresentInstaller(other), Result{kInvalidConfiguration});
  EXPECT_EQ(updater_->PresentInstaller(L""), Result{kInvalidConfiguration});
  // Refused tickets cause no platform call and do not use up the valid ticket.
  EXPECT_TRUE(state_->Calls().empty());
  EXPECT_EQ(updater_->PresentInstaller(ticket), Result{kOk});
}

TEST_F(PublicFloorUpdaterTest, EveryFailureAfterTheDownloadStartedDiscardsTheCandidate) {
  // Once the download has begun, each failure ends with a discard and an empty ticket. A raised
  // flag wins over a verify failure, giving kCancelled rather than kAuthenticode. Without random
  // bytes no ticket can be made, and the result is kFilesystem.
  const std::vector<FailureCase> cases = {
      {"download fails", [](FakePlatformState& s) { s.download_result = {kNetwork}; }, {kNetwork}},
      {"verify fails", [](FakePlatformState& s) { s.verify_result = {kHashMismatch}; }, {kHashMismatch}},
      {"flag raised during verify", [](FakePlatformState& s) { s.verify_raises_service_flag = true; }, {kCancelled}},
      {"flag raised and verify fails",
       [](FakePlatformState& s) {
         s.verify_raises_service_flag = true;
         s.verify_result = {kAuthenticode};
       },
       {kCancelled}},
      {"no random bytes for the ticket", [](FakePlatformState&) {}, {kFilesystem}, NoRandomBytes},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Rebuilt for each case so that the random source, the flag and the recorded calls all start
    // fresh.
    Rebuild(c.random);
    c.arrange(*state_);
    std::wstring ticket;
    EXPECT_EQ(Download(ValidRequest(Now()), ticket), c.expected);
    EXPECT_TRUE(ticket.empty());
    EXPECT_FALSE(state_->Staged());
    // Only the last call is checked because the calls before the discard differ from case to case.
    EXPECT_EQ(state_->Calls().back(), "discard");
  }
}

TEST_F(PublicFloorUpdaterTest, AStatementThatExpiresDuringTheDownloadDiscardsTheCandidate) {
  // Start on a fresh second, so the statement surely holds when the download
  // begins and surely has expired a second later.
  const std::int64_t before = Now();
  while (Now() == before) std::this_thread::sleep_for(5ms);
  const std::int64_t now = Now();
  PublicReleaseRequest request = ValidRequest(now);
  // Publishing 604799 s back and expiring 1 s ahead spans exactly 604800 s, the longest lifetime
  // allowed, and the statement holds only until now + 1.
  request.published_at = now - 604799;
  request.expires_at = now + 1;
  // The gate keeps the download open until the clock thread sees expires_at pass; with
  // download_stops_on_cancel false, nothing else ends it.
  state_->download_gate = std::make_shared<Gate>();
  state_->download_stops_on_cancel = false;
  std::thread clock_watch([this, expires_at = request.expires_at] {
    while (Now() <= expires_at) std::this_thread::sleep_for(20ms);
    state_->download_gate->Open();
  });
  std::wstring ticket;
  // The statement is checked again after the verify: by then it has expired, so the result is
  // kInvalidConfiguration and the candidate is discarded.
  EXPECT_EQ(Download(request, ticket), Result{kInvalidConfiguration});
  clock_watch.join();
  EXPECT_FALSE(state_->Staged());
  EXPECT_EQ(state_->Calls(), (Calls{"query", "discard", "download", "verify", "discard"}));
}

TEST_F(PublicFloorUpdaterTest, PresentFailuresDiscardTheCandidateAndUseUpTheTicket) {
  const std::vector<FailureCase> cases = {
      {"verify fails again", [](FakePlatformState& s) { s.verify_result = {kAuthenticode}; }, {kAuthenticode}},
      {"installer fails", [](FakePlatformState& s) { s.present_result = {kInstaller}; }, {kInstaller}},
      {"installed meanwhile", [](FakePlatformState& s) { s.installed.version = Packed(2, 0, 0, 1); }, {kRollback}},
      {"identity changed", [](FakePlatformState& s) { s.installed.publisher = L"CN=Other"; }, {kPackageIdentity}},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rebuild();
    const std::wstring ticket = Verified();
    c.arrange(*state_);
    EXPECT_EQ(updater_->PresentInstaller(ticket), c.expected);
    EXPECT_FALSE(state_->Staged());
    EXPECT_EQ(state_->Calls().back(), "discard");
    // A failed present uses up the ticket just as a successful one does.
    EXPECT_EQ(updater_->PresentInstaller(ticket), Result{kInvalidConfiguration});
  }
}

// Checked again before anything is asked of the platform: a ticket whose
// statement has expired since the download only discards the candidate.
TEST_F(PublicFloorUpdaterTest, AStatementThatExpiredSinceTheDownloadIsRefusedBeforeAnythingElse) {
  const std::int64_t before = Now();
  while (Now() == before) std::this_thread::sleep_for(5ms);
  const std::int64_t now = Now();
  PublicReleaseRequest request = ValidRequest(now);
  // This is the same exact seven-day window as above, expiring one second after now.
  request.published_at = now - 604799;
  request.expires_at = now + 1;
  std::wstring ticket;
  // The download succeeds inside the window, and the loop below then waits until the clock passes
  // expires_at.
  ASSERT_EQ(Download(request, ticket), Result{kOk});
  while (Now() <= request.expires_at) std::this_thread::sleep_for(20ms);
  state_->Clear();
  EXPECT_EQ(updater_->PresentInstaller(ticket), Result{kInvalidConfiguration});
  // Only the discard runs: an expired statement causes no query or verify.
  EXPECT_EQ(state_->Calls(), Calls{"discard"});
  EXPECT_FALSE(state_->Staged());
}

// A cancel that arrives while the installer request is being checked stops
// it before the installer opens.
TEST_F(PublicFloorUpdaterTest, CancelDuringPresentStopsItBeforeTheInstaller) {
  const std::wstring ticket = Verified();
  state_->verify_gate = std::make_shared<Gate>();
  // The platform's cancel answers kTimeout, and Cancel is expected to pass that result back.
  state_->cancel_result = {kTimeout};
  std::future<Result> present =
      std::async(std::launch::async, [this, ticket] { return updater_->PresentInstaller(ticket); });
  // Bounded: the present has reached the platform's verify when it shows.
  for (int i = 0; i < 500 && state_->Calls() != Calls{"query", "verify"}; ++i) std::this_thread::sleep_for(10ms);
  // The loop above polls for at most 500 × 10 ms, about 5 s; failing here means the present never
  // reached its verify.
  ASSERT_EQ(state_->Calls(), (Calls{"query", "verify"}));
  EXPECT_EQ(updater_->Cancel(), Result{kTimeout});  // the present holds the operation: nothing discarded yet
  EXPECT_TRUE(state_->Staged());
  state_->verify_gate->Open();
  // Once released, the present sees the cancel before presenting: it queries, discards and returns
  // kCancelled, and present never appears in the log.
  EXPECT_EQ(present.get(), Result{kCancelled});
  EXPECT_EQ(state_->Calls(), (Calls{"query", "verify", "cancel", "query", "discard"}));
  EXPECT_FALSE(state_->Staged());
}

TEST_F(PublicFloorUpdaterTest, ASecondOperationWhileOneRunsIsUnavailable) {
  // The gate holds the first download inside the platform, so that download keeps the operation.
  state_->download_gate = std::make_shared<Gate>();
  state_->download_stops_on_cancel = false;
  std::future<Result> first = std::async(std::launch::async, [this] {
    std::wstring ticket;
    return Download(ValidRequest(Now()), ticket);
  });
  ASSERT_TRUE(state_->download_started.WaitFor(5s));
  std::wstring ticket;
  std::atomic<bool> other_flag{false};
  // While the first download runs, a second download with its own flag and a present with a
  // well-formed ticket are both refused with kUnavailable.
  EXPECT_EQ(updater_->DownloadAndVerify(ValidRequest(Now()), other_flag, ticket), Result{kUnavailable});
  EXPECT_EQ(updater_->PresentInstaller(std::wstring(L"public_msix_") + std::wstring(32, L'0')), Result{kUnavailable});
  state_->download_gate->Open();
  // The refused calls do not disturb the first download, which then completes normally.
  EXPECT_EQ(first.get(), Result{kOk});
}

TEST_F(PublicFloorUpdaterTest, CancelDuringADownloadAnswersAtOnceAndTheDownloadEndsCancelled) {
  state_->download_gate = std::make_shared<Gate>();
  state_->download_stops_on_cancel = false;  // the download goes on until the gate opens
  // An arbitrary code, used to show that Cancel returns the platform's cancel result unchanged.
  state_->cancel_result = {42};
  std::future<Result> download = std::async(std::launch::async, [this] {
    std::wstring ticket;
    const Result result = Download(ValidRequest(Now()), ticket);
    EXPECT_TRUE(ticket.empty());
    return result;
  });
  ASSERT_TRUE(state_->download_started.WaitFor(5s));
  EXPECT_EQ(updater_->Cancel(), Result{42});
  // Cancel has already returned while the download is still held at the gate, so it does not wait
  // for the operation to end.
  EXPECT_EQ(download.wait_for(0ms), std::future_status::timeout);
  state_->download_gate->Open();
  EXPECT_EQ(download.get(), Result{kCancelled});
  EXPECT_FALSE(state_->Staged());
  const Calls calls = state_->Calls();
  // The cancel falls between download and verify because it ran while the download was held; the
  // verify still runs once the download returns, and the discard follows it.
  EXPECT_EQ(calls, (Calls{"query", "discard", "download", "cancel", "verify", "discard"}));
}

TEST_F(PublicFloorUpdaterTest, CancelWhenIdleDropsTheTicketAndTheCandidate) {
  const std::wstring ticket = Verified();
  // With no operation running, Cancel calls the platform's cancel and then discards the staged
  // candidate.
  state_->discard_result = {kFilesystem};
  state_->cancel_result = {kOk};
  EXPECT_EQ(updater_->Cancel(), Result{kFilesystem});  // the discard's failure wins over the cancel's success
  EXPECT_EQ(state_->Calls(), (Calls{"cancel", "discard"}));
  EXPECT_FALSE(state_->Staged());
  // The idle cancel also dropped the ticket.
  EXPECT_EQ(updater_->PresentInstaller(ticket), Result{kInvalidConfiguration});

  // A cancel before a download does not outlive the next one.
  state_->discard_result = {kOk};
  std::wstring next;
  // The earlier cancel does not leave the next download cancelled.
  EXPECT_EQ(Download(ValidRequest(Now()), next), Result{kOk});
}

TEST_F(PublicFloorUpdaterTest, AFailedFloorCheckLeavesTheEarlierTicket) {
  const std::wstring ticket = Verified();
  state_->installed.version = Packed(3, 0, 0, 0);
  std::wstring refused;
  EXPECT_EQ(Download(ValidRequest(Now()), refused), Result{kRollback});
  EXPECT_TRUE(state_->Staged());
  state_->installed.version = Packed(2, 0, 0, 0);
  EXPECT_EQ(updater_->PresentInstaller(ticket), Result{kOk});
}

}  // namespace
}  // namespace zolmen::windows_updater
