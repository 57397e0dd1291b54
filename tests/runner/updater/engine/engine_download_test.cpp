// Downloads and their checks against the loopback origin: a whole cycle
// (download and verify, present, recover after a restart), each wrong
// package or record with its code and nothing left staged, package URLs
// refused without traffic, a stalled download cancelled promptly, a remote
// wipe during a download, and presenting what does not match.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <future>
#include <string>
#include <thread>

#include "engine_test_support.h"
#include "fixture_facts.h"
#include "packaging_test_support.h"
#include "test_origin.h"
#include "updater/engine/control_store.h"
#include "updater/engine/website_update_engine.h"

namespace zolmen::windows_updater::engine {
namespace {

using namespace testing;
using test_fixtures::MsixFixture;

// The path every package URL must carry before "<sha256>.msix".
constexpr wchar_t kBlobPrefix[] = L"/zolmen-closed/windows/blobs/sha256/";

// Keeps the low byte of each unit, which is exact only for ASCII. It is used for traces and for
// building the expected URI.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The record a manifest would give for the fixture, served at its blob path.
ReleaseRecord ReleaseFor(const MsixFixture& fixture) {
  ReleaseRecord release;
  release.release_id = L"rel_2026.12-a_1";
  release.sequence = 2;
  release.manifest_sha256 = std::wstring(64, L'b');
  // The URL names no port; the URL test below shows that even the origin's own port written out is
  // refused.
  release.url = std::wstring(L"https://localhost") + kBlobPrefix + fixture.sha256 + L".msix";
  // The entity tag is the quoted text "sha256-" followed by the digest.
  release.http_etag = std::wstring(L"\"sha256-") + fixture.sha256 + L"\"";
  // The size, digest, identity, publisher, version and certificate digests all come from the
  // fixture's facts, so every check DownloadAndVerify makes has a value to match.
  release.size_bytes = fixture.size;
  release.package_sha256 = fixture.sha256;
  release.package_identity = test_fixtures::kGoodMsix.name;
  release.package_full_name = test_fixtures::kGoodMsix.full_name;
  release.application_id = L"ZolmenClosed";
  release.publisher = test_fixtures::kGoodMsix.publisher;
  release.package_version = test_fixtures::kGoodMsix.version;
  release.display_version = L"0.5.1";
  release.certificate_sha256 = test_fixtures::kGoodMsix.signer_sha256;
  release.timestamp_certificate_sha256 = test_fixtures::kGoodMsix.timestamp_sha256;
  return release;
}

// Serves the fixture file at the blob path named by its digest.
bool Serve(const MsixFixture& fixture) { return TestOrigin::ServePackage(fixture.sha256, fixture.file); }

class EngineDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    // Skips rather than fails when the loopback origin cannot be used on this machine.
    if (!TestOrigin::Available(why)) GTEST_SKIP() << why;
    ASSERT_TRUE(TestOrigin::ReadyForPackages());
  }
  void TearDown() override { TestOrigin::Reset(); }

  EngineConfiguration Configuration() {
    EngineConfiguration configuration = TestConfiguration(store_, TestOrigin::MainPort());
    // Short waits keep the failing cases quick; tests that need a long stall raise
    // download_stall_ms themselves.
    configuration.download_waits = WaitLimits{2000, 2000, 2000, 500};
    configuration.download_stall_ms = 2000;
    return configuration;
  }
  // Nothing but the record (and the manifest copy, if any) in the folder.
  void ExpectNothingStaged() { ExpectNothingStagedBut(kControlFileName); }
  // Only the control record, the manifest copy and the named file may be present; any other name
  // is reported through Narrow.
  void ExpectNothingStagedBut(const wchar_t* also) {
    for (const std::wstring& name : store_.Files()) {
      EXPECT_TRUE(name == kControlFileName || name == kManifestFileName || name == also) << Narrow(name);
    }
  }

  ScratchStore store_;
  std::atomic<bool> never_{false};
};

TEST_F(EngineDownloadTest, AWholeCycleDownloadsVerifiesPresentsAndRecovers) {
  ASSERT_TRUE(Serve(test_fixtures::kGoodMsix));
  const ReleaseRecord release = ReleaseFor(test_fixtures::kGoodMsix);
  VerifiedMsix verified;
  {
    WebsiteUpdateEngine engine(Configuration());
    // Recover runs later in the same block, so the verified state is read back before this engine
    // is destroyed.
    ASSERT_EQ(engine.DownloadAndVerify(release, Authorization(), never_, verified).code, result_code::kOk);
    EXPECT_EQ(verified.verification_id.substr(0, 4), L"ver_");
    // 36 units in all, counting the "ver_" prefix.
    EXPECT_EQ(verified.verification_id.size(), 36u);
    EXPECT_EQ(verified.release_id, release.release_id);
    EXPECT_EQ(verified.sequence, release.sequence);
    EXPECT_EQ(verified.manifest_sha256, release.manifest_sha256);
    EXPECT_EQ(verified.size_bytes, release.size_bytes);
    EXPECT_EQ(verified.package_sha256, release.package_sha256);
    EXPECT_EQ(verified.package_identity, release.package_identity);
    EXPECT_EQ(verified.package_full_name, release.package_full_name);
    EXPECT_EQ(verified.package_version, release.package_version);
    EXPECT_EQ(verified.publisher, release.publisher);
    EXPECT_EQ(verified.certificate_sha256, release.certificate_sha256);
    EXPECT_EQ(verified.timestamp_certificate_sha256, release.timestamp_certificate_sha256);
    // Exactly the candidate and the control record remain, with no partial or temporary file
    // beside them.
    EXPECT_EQ(store_.Files(), (std::vector<std::wstring>{kCandidateFileName, kControlFileName}));
    EXPECT_EQ(ReadBytes(store_.File(kCandidateFileName)),
              ReadBytes(test_support::FixturePath(std::wstring(L"msix\\") + test_fixtures::kGoodMsix.file)));
    const std::vector<ReceivedRequest> received = TestOrigin::Received();
    ASSERT_FALSE(received.empty());
    // The last request the origin saw carried an authorization header.
    EXPECT_TRUE(received.back().authorization.has_value());

    DurableState state;
    ASSERT_EQ(engine.Recover(state).code, result_code::kOk);
    EXPECT_EQ(state.phase, durable_phase::kVerified);
    EXPECT_EQ(state.release_id, release.release_id);
  }
  // Registered only after verification, and the log is created before the engine that presents.
  ASSERT_TRUE(test_support::RegisterAppInstallerHandler());
  test_support::AppInstallerLog installer;
  ASSERT_TRUE(installer.ready());
  {
    // A new engine presents from the state that the first one wrote.
    WebsiteUpdateEngine engine(Configuration());
    ASSERT_EQ(engine.PresentInstaller(release, verified).code, result_code::kOk);
  }
  std::vector<std::string> uris;
  // Polls up to 100 times at 50 ms, about five seconds, for the handler to start and write.
  for (int i = 0; i < 100 && uris.empty(); ++i, ::Sleep(50)) uris = installer.Uris();
  ASSERT_EQ(uris.size(), 1u);
  std::string expected = "ms-appinstaller:?source=file:///" + Narrow(store_.File(kCandidateFileName));
  for (char& c : expected) {
    if (c == '\\') c = '/';
  }
  EXPECT_EQ(uris[0], expected);

  // After a restart the phase is installer-requested, with the candidate still on disk.
  WebsiteUpdateEngine restarted(Configuration());
  DurableState state;
  ASSERT_EQ(restarted.Recover(state).code, result_code::kOk);
  EXPECT_EQ(state.phase, durable_phase::kInstallerRequested);
  EXPECT_EQ(state.sequence, 2u);
  EXPECT_TRUE(Exists(store_.File(kCandidateFileName)));
}

TEST_F(EngineDownloadTest, EachWrongPackageOrRecordHasItsCodeAndLeavesNothingStaged) {
  using test_fixtures::kGoodMsix;
  const std::wstring other_digest(64, L'0');
  struct Case {
    const char* name;
    const MsixFixture* served;
    const char* fault;
    std::function<void(ReleaseRecord&)> change;
    std::uint32_t code;
  };
  // Each case serves one fixture, sets one origin fault and changes the record before downloading.
  // The fault "none" serves the package unchanged.
  const Case cases[] = {
      {"one byte short", &kGoodMsix, "none", [](ReleaseRecord& r) { r.size_bytes -= 1; }, result_code::kHashMismatch},
      {"one byte long", &kGoodMsix, "none", [](ReleaseRecord& r) { r.size_bytes += 1; }, result_code::kHashMismatch},
      {"another digest", &kGoodMsix, "none", [&](ReleaseRecord& r) { r.package_sha256 = other_digest; },
       result_code::kHashMismatch},
      {"more bytes than announced", &kGoodMsix, "extra-bytes", [](ReleaseRecord&) {}, result_code::kHashMismatch},
      {"another name", &test_fixtures::kWrongNameMsix, "none", [](ReleaseRecord&) {}, result_code::kPackageIdentity},
      {"another publisher", &test_fixtures::kWrongPublisherMsix, "none", [](ReleaseRecord&) {},
       result_code::kPackageIdentity},
      {"another version", &test_fixtures::kWrongVersionMsix, "none", [](ReleaseRecord&) {},
       result_code::kPackageIdentity},
      {"x86", &test_fixtures::kX86Msix, "none", [](ReleaseRecord&) {}, result_code::kPackageIdentity},
      {"another signer digest", &kGoodMsix, "none", [&](ReleaseRecord& r) { r.certificate_sha256 = other_digest; },
       result_code::kAuthenticode},
      {"another timestamp digest", &kGoodMsix, "none",
       [&](ReleaseRecord& r) { r.timestamp_certificate_sha256 = other_digest; }, result_code::kTimestamp},
      {"unsigned", &test_fixtures::kUnsignedMsix, "none", [](ReleaseRecord&) {}, result_code::kAuthenticode},
      {"signed under an untrusted root", &test_fixtures::kUntrustedMsix, "none",
       [](ReleaseRecord& r) { r.certificate_sha256 = test_fixtures::kUntrustedMsix.signer_sha256; },
       result_code::kAuthenticode},
      {"no timestamp", &test_fixtures::kNoTimestampMsix, "none", [](ReleaseRecord&) {}, result_code::kTimestamp},
      {"refused by the origin", &kGoodMsix, "status-401", [](ReleaseRecord&) {}, result_code::kAuthorization},
      {"cut short", &kGoodMsix, "truncate", [](ReleaseRecord&) {}, result_code::kNetwork},
  };
  // One engine runs every case, so each case also shows that a failed download leaves the engine
  // ready for the next.
  WebsiteUpdateEngine engine(Configuration());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset first, so that a fault or package from the previous case cannot affect this one.
    ASSERT_TRUE(TestOrigin::Reset());
    ASSERT_TRUE(Serve(*c.served));
    ASSERT_TRUE(TestOrigin::SetFault(c.fault));
    ReleaseRecord release = ReleaseFor(*c.served);
    c.change(release);
    VerifiedMsix verified;
    EXPECT_EQ(engine.DownloadAndVerify(release, Authorization(), never_, verified).code, c.code);
    // A failed download leaves the output record without an id.
    EXPECT_TRUE(verified.verification_id.empty());
    // Only the record and the manifest copy may remain, whatever step failed.
    ExpectNothingStaged();
    DurableState state;
    ASSERT_EQ(engine.Recover(state).code, result_code::kOk);
    // A failure never leaves the verified phase behind.
    EXPECT_NE(state.phase, durable_phase::kVerified);
  }
}

TEST_F(EngineDownloadTest, PackageUrlsOffTheOriginAreRefusedWithoutTraffic) {
  ASSERT_TRUE(Serve(test_fixtures::kGoodMsix));
  const std::wstring sha = test_fixtures::kGoodMsix.sha256;
  // Each URL differs from the accepted form in one way. The differences are another host, an
  // explicit port, a query, a fragment, plain http, user information, a lookalike host, dot
  // segments, or an upper-case host.
  const std::wstring urls[] = {
      L"https://elsewhere.example" + std::wstring(kBlobPrefix) + sha + L".msix",
      L"https://localhost:" + std::to_wstring(TestOrigin::MainPort()) + kBlobPrefix + sha + L".msix",
      L"https://localhost" + std::wstring(kBlobPrefix) + sha + L".msix?x=1",
      L"https://localhost" + std::wstring(kBlobPrefix) + sha + L".msix#part",
      L"http://localhost" + std::wstring(kBlobPrefix) + sha + L".msix",
      L"https://user@localhost" + std::wstring(kBlobPrefix) + sha + L".msix",
      L"https://localhost.example" + std::wstring(kBlobPrefix) + sha + L".msix",
      L"https://localhost/zolmen-closed/../blobs/" + sha + L".msix",
      L"https://LOCALHOST" + std::wstring(kBlobPrefix) + sha + L".msix",
  };
  WebsiteUpdateEngine engine(Configuration());
  for (const std::wstring& url : urls) {
    SCOPED_TRACE(Narrow(url));
    ReleaseRecord release = ReleaseFor(test_fixtures::kGoodMsix);
    release.url = url;
    VerifiedMsix verified;
    EXPECT_EQ(engine.DownloadAndVerify(release, Authorization(), never_, verified).code, result_code::kInvalidResponse);
  }
  // The refusal comes before any request, since the origin received nothing.
  EXPECT_TRUE(TestOrigin::Received().empty());
  // Not even the control record is written.
  EXPECT_TRUE(store_.Files().empty());
}

TEST_F(EngineDownloadTest, ACancelDuringAStalledDownloadEndsItPromptly) {
  ASSERT_TRUE(Serve(test_fixtures::kGoodMsix));
  ASSERT_TRUE(TestOrigin::SetFault("stall-body"));
  EngineConfiguration configuration = Configuration();
  configuration.download_stall_ms = 60000;  // only the cancel can end it soon
  // A receive wait of 1000 ms, within the 2500 ms the test allows after the cancel.
  configuration.download_waits.receive_ms = 1000;
  WebsiteUpdateEngine engine(configuration);
  std::atomic<bool> cancelled{false};
  VerifiedMsix verified;
  auto download = std::async(std::launch::async, [&] {
    return engine.DownloadAndVerify(ReleaseFor(test_fixtures::kGoodMsix), Authorization(), cancelled, verified);
  });
  ::Sleep(700);
  // The 700 ms sleep before this point lets the download start and reach the stalled body.
  const auto raised = std::chrono::steady_clock::now();
  cancelled = true;
  ASSERT_EQ(download.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // The download must end within 2.5 s of the flag being raised.
  EXPECT_LT(std::chrono::steady_clock::now() - raised, std::chrono::milliseconds(2500));
  EXPECT_EQ(download.get().code, result_code::kCancelled);
  // A cancelled download leaves nothing staged.
  ExpectNothingStaged();
}

TEST_F(EngineDownloadTest, AStalledDownloadResumesWhereItStopped) {
  ASSERT_TRUE(Serve(test_fixtures::kGoodMsix));
  // The "stall-once" fault stops the body once, partway through.
  ASSERT_TRUE(TestOrigin::SetFault("stall-once"));
  WebsiteUpdateEngine engine(Configuration());
  VerifiedMsix verified;
  ASSERT_EQ(engine.DownloadAndVerify(ReleaseFor(test_fixtures::kGoodMsix), Authorization(), never_, verified).code,
            result_code::kOk);
  const std::vector<ReceivedRequest> received = TestOrigin::Received();
  // Two requests: the first for the whole package, the second resuming with a range.
  ASSERT_EQ(received.size(), 2u);
  EXPECT_FALSE(received[0].range.has_value());
  ASSERT_TRUE(received[1].range.has_value());
  // The resume starts at half the package; for a package of 1000 bytes the header would be
  // bytes=500-.
  EXPECT_EQ(*received[1].range, "bytes=" + std::to_string(test_fixtures::kGoodMsix.size / 2) + "-");
  // The resumed request carries authorization too.
  EXPECT_TRUE(received[1].authorization.has_value());
  // The two pieces join into exactly the fixture's bytes.
  EXPECT_EQ(ReadBytes(store_.File(kCandidateFileName)),
            ReadBytes(test_support::FixturePath(std::wstring(L"msix\\") + test_fixtures::kGoodMsix.file)));
}

TEST_F(EngineDownloadTest, ARemoteWipeDuringADownloadStopsItAndLeavesNothing) {
  ASSERT_TRUE(Serve(test_fixtures::kGoodMsix));
  ASSERT_TRUE(TestOrigin::SetFault("stall-body"));
  EngineConfiguration configuration = Configuration();
  configuration.download_stall_ms = 60000;
  WebsiteUpdateEngine engine(configuration);
  VerifiedMsix verified;
  auto download = std::async(std::launch::async, [&] {
    return engine.DownloadAndVerify(ReleaseFor(test_fixtures::kGoodMsix), Authorization(), never_, verified);
  });
  ::Sleep(700);
  // Called from this thread while the download runs on another.
  EXPECT_EQ(engine.CancelAndDeleteForRemoteWipe().code, result_code::kOk);
  ASSERT_EQ(download.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(download.get().code, result_code::kCancelled);
  // Only the control record survives the wipe.
  EXPECT_EQ(store_.Files(), std::vector<std::wstring>{kControlFileName});
  DurableState state;
  ASSERT_EQ(engine.Recover(state).code, result_code::kOk);
  // The wipe is recorded durably as revoked.
  EXPECT_EQ(state.phase, durable_phase::kRevoked);
}

TEST_F(EngineDownloadTest, PresentingWhatWasNotVerifiedIsRefused) {
  ASSERT_TRUE(Serve(test_fixtures::kGoodMsix));
  ASSERT_TRUE(test_support::RegisterAppInstallerHandler());
  test_support::AppInstallerLog installer;
  WebsiteUpdateEngine engine(Configuration());
  const ReleaseRecord release = ReleaseFor(test_fixtures::kGoodMsix);
  VerifiedMsix verified;
  // Nothing verified yet.
  EXPECT_EQ(engine.PresentInstaller(release, verified).code, result_code::kInvalidConfiguration);
  ASSERT_EQ(engine.DownloadAndVerify(release, Authorization(), never_, verified).code, result_code::kOk);

  VerifiedMsix other_id = verified;
  // Swaps one character of the id between '0' and '1', so the id differs in exactly one position.
  other_id.verification_id[10] = other_id.verification_id[10] == L'0' ? L'1' : L'0';
  ReleaseRecord other_release = release;
  other_release.sequence = 3;
  ReleaseRecord other_size = release;
  other_size.size_bytes += 1;
  // A different id, sequence or size each makes presenting refuse, and the candidate stays for the
  // next step.
  EXPECT_EQ(engine.PresentInstaller(release, other_id).code, result_code::kInvalidConfiguration);
  EXPECT_EQ(engine.PresentInstaller(other_release, verified).code, result_code::kInvalidConfiguration);
  EXPECT_EQ(engine.PresentInstaller(other_size, verified).code, result_code::kInvalidConfiguration);

  // One byte of the candidate changed on disk: refused, and no candidate.
  std::vector<std::uint8_t> bytes = ReadBytes(store_.File(kCandidateFileName));
  // Flips one bit in the middle byte of the candidate.
  bytes[bytes.size() / 2] ^= 0x01;
  ASSERT_TRUE(WriteBytes(store_.File(kCandidateFileName), bytes));
  EXPECT_EQ(engine.PresentInstaller(release, verified).code, result_code::kHashMismatch);
  // The changed candidate is deleted, and the state falls back to partial.
  EXPECT_FALSE(Exists(store_.File(kCandidateFileName)));
  DurableState state;
  ASSERT_EQ(engine.Recover(state).code, result_code::kOk);
  EXPECT_EQ(state.phase, durable_phase::kPartial);
  ::Sleep(300);
  // After a short wait the handler has logged nothing, so a refused present starts no installer.
  EXPECT_TRUE(installer.Uris().empty());
}

TEST_F(EngineDownloadTest, AVerifiedCandidateThatChangedOnDiskIsNoLongerReportedVerified) {
  ASSERT_TRUE(Serve(test_fixtures::kGoodMsix));
  WebsiteUpdateEngine engine(Configuration());
  VerifiedMsix verified;
  ASSERT_EQ(engine.DownloadAndVerify(ReleaseFor(test_fixtures::kGoodMsix), Authorization(), never_, verified).code,
            result_code::kOk);
  std::vector<std::uint8_t> bytes = ReadBytes(store_.File(kCandidateFileName));
  // Drops the last byte, so the candidate no longer has its verified size.
  bytes.pop_back();
  ASSERT_TRUE(WriteBytes(store_.File(kCandidateFileName), bytes));
  DurableState state;
  // Recover in a fresh engine checks the candidate on disk rather than relying on the record
  // alone.
  ASSERT_EQ(WebsiteUpdateEngine(Configuration()).Recover(state).code, result_code::kOk);
  EXPECT_EQ(state.phase, durable_phase::kPartial);
  // The release stays recorded as partial, and the shortened candidate is removed.
  EXPECT_EQ(state.release_id, L"rel_2026.12-a_1");
  ExpectNothingStaged();
}

TEST_F(EngineDownloadTest, AKillDuringDownloadOrChecksNeverLeavesAnUncheckedCandidate) {
  using test_fixtures::kGoodMsix;
  ASSERT_TRUE(Serve(kGoodMsix));
  const ReleaseRecord release = ReleaseFor(kGoodMsix);
  // ZOLMEN_ENGINE_KILLS sets the number of rounds, 30 when it is unset; text that atoi cannot read
  // gives 0 rounds.
  const char* rounds_text = std::getenv("ZOLMEN_ENGINE_KILLS");
  const int rounds = rounds_text != nullptr ? std::atoi(rounds_text) : 30;
  // Seeded from the tick count, so each run kills at different moments.
  std::mt19937 random(static_cast<unsigned>(::GetTickCount64()));
  std::uniform_int_distribution<int> delay_ms(50, 1500);
  // The worker process downloads with the same store, origin port and release facts that the
  // engine tests use.
  const std::wstring arguments =
      L"download \"" + store_.path() + L"\" " + std::to_wstring(TestOrigin::MainPort()) + L" \"" + release.url +
      L"\" " + std::to_wstring(release.size_bytes) + L" " + release.package_sha256 + L" " + release.certificate_sha256 +
      L" " + release.timestamp_certificate_sha256 + L" \"" + release.publisher + L"\" " + release.package_identity +
      L" " + release.package_full_name + L" " + release.package_version;
  int verified_seen = 0;
  for (int round = 1; round <= rounds; ++round) {
    SCOPED_TRACE(round);
    {
      WorkerProcess worker(arguments);
      ASSERT_TRUE(worker.started()) << "cannot start the worker: error " << worker.start_error();
      ::Sleep(static_cast<DWORD>(delay_ms(random)));
      // The worker is killed somewhere in its download or checks, between 50 and 1500 ms after it
      // starts.
      worker.Kill();
    }
    // Before anything tidies up: a file named as the candidate is a checked
    // one, whatever step the kill cut short.
    if (Exists(store_.File(kCandidateFileName))) {
      EXPECT_EQ(ReadBytes(store_.File(kCandidateFileName)),
                ReadBytes(test_support::FixturePath(std::wstring(L"msix\\") + kGoodMsix.file)));
    }
    // A fresh engine recovers whatever the killed worker left.
    WebsiteUpdateEngine engine(Configuration());
    DurableState state;
    ASSERT_EQ(engine.Recover(state).code, result_code::kOk);
    if (state.phase == durable_phase::kVerified) ++verified_seen;
    // After recovery the candidate exists exactly when the phase is verified.
    EXPECT_EQ(Exists(store_.File(kCandidateFileName)), state.phase == durable_phase::kVerified);
    // Only the record, the manifest copy and, when verified, the candidate may remain.
    ExpectNothingStagedBut(kCandidateFileName);
  }
  // Reports how many rounds ended verified, since the random delays make that count vary.
  std::printf("kills during download and checks: %d rounds, %d left a verified candidate\n", rounds, verified_seen);
}

}  // namespace
}  // namespace zolmen::windows_updater::engine
