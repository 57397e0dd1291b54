// The public profile on the real package platform, in process: the running
// package's identity through the readiness identity seam (a packaged test
// process), the candidate from the loopback origin, the engine's checks,
// the installer hand-over, and a presented candidate left to the installer.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "engine_test_support.h"
#include "fixture_facts.h"
#include "packaged_test_system.h"
#include "packaging_test_support.h"
#include "test_origin.h"
#include "updater/engine/windows_public_package_platform.h"
#include "updater/public_floor_updater.h"
#include "updater/release_origin.h"

namespace zolmen::windows_updater::engine {
namespace {

using namespace testing;
using test_fixtures::kGoodMsix;

// Appended to the package name in Profile to form the expected family name; SetUp writes the same
// suffix into the packaged process's names.
constexpr wchar_t kPublisherId[] = L"cg4cpzsx4bdbw";  // of the test publisher, as in the good package's full name

// Each wchar_t is cast to char, which suits only ASCII text such as the staged path in the
// expected URI.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Unix seconds, used to place the statement's publication a minute back and its expiry an hour
// ahead.
std::int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The profile must agree with the good package's signer and publisher and with the family name
// SetUp gives the process. Its seed matches the one Statement sends.
PublicProfileConfiguration Profile() {
  PublicProfileConfiguration profile;
  profile.seed_sha256 = std::wstring(64, L'5');
  profile.certificate_sha256 = kGoodMsix.signer_sha256;
  profile.publisher = kGoodMsix.publisher;
  profile.package_family_name = std::wstring(L"Zolmen.DorivevAvazoduzi_") + kPublisherId;
  return profile;
}

// The statement for the good package at the release origin's blob location.
PublicReleaseRequest Statement() {
  // Every size, hash and identity field is taken from the good fixture so an unchanged statement
  // passes all checks. Tests change a single field to cause one refusal.
  PublicReleaseRequest request;
  ReleaseRecord& release = request.release;
  const std::wstring sha = kGoodMsix.sha256;
  release.release_id = L"rel_2026.12-a_1";
  release.sequence = 2;
  release.manifest_sha256 = std::wstring(64, L'b');
  // Location prefix, then the package hash, then ".msix", the same hash under which SetUp serves
  // the package.
  release.url = std::wstring(kBlobLocationPrefix.begin(), kBlobLocationPrefix.end()) + sha + L".msix";
  // A quoted entity tag built from the package hash, e.g. "sha256-<hash>".
  release.http_etag = L"\"sha256-" + sha + L"\"";
  release.size_bytes = kGoodMsix.size;
  release.package_sha256 = sha;
  release.package_identity = kGoodMsix.name;
  release.package_full_name = kGoodMsix.full_name;
  release.application_id = L"ZolmenClosed";
  release.publisher = kGoodMsix.publisher;
  release.package_version = kGoodMsix.version;
  release.display_version = L"0.5.1";
  release.certificate_sha256 = kGoodMsix.signer_sha256;
  release.timestamp_certificate_sha256 = kGoodMsix.timestamp_sha256;
  request.seed_sha256 = std::wstring(64, L'5');
  // Published a minute ago and expiring in an hour, so now falls between the two.
  request.published_at = NowSeconds() - 60;
  request.expires_at = NowSeconds() + 3600;
  return request;
}

class PublicPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    // Without the loopback origin the test is skipped, with the reason reported.
    if (!TestOrigin::Available(why)) GTEST_SKIP() << why;
    ASSERT_TRUE(TestOrigin::ReadyForPackages());
    // Serves the good package under its hash, matching the url in Statement.
    ASSERT_TRUE(TestOrigin::ServePackage(kGoodMsix.sha256, kGoodMsix.file));
    process_.package_family_name = "Zolmen.DorivevAvazoduzi_cg4cpzsx4bdbw";
    process_.application_user_model_id = "Zolmen.DorivevAvazoduzi_cg4cpzsx4bdbw!ZolmenClosed";
    process_.package_name = "Zolmen.DorivevAvazoduzi";
    process_.package_publisher = "CN=ZOLMEN Test Publisher, O=ZOLMEN Test, C=DE";
    process_.package_version = (0ull << 48) | (5ull << 32) | (0ull << 16) | 42;
  }
  // Clears served packages, faults and received requests so that a stall fault cannot leak into
  // the next test.
  void TearDown() override { TestOrigin::Reset(); }

  std::unique_ptr<PublicFloorUpdater> Updater() {
    PublicPlatformConfiguration configuration;
    configuration.origin = TestOrigin::Endpoint();
    configuration.download_waits = WaitLimits{2000, 2000, 2000, 500};
    configuration.download_stall_ms = 2000;
    configuration.staging_directory = staging_.path();
    auto platform =
        std::make_unique<WindowsPublicPackagePlatform>(configuration, readiness::test::PackagedTestSystem(&process_));
    return std::make_unique<PublicFloorUpdater>(Profile(), std::move(platform));
  }

  readiness::test::PackagedProcess process_;
  ScratchStore staging_;
  // Cancel flag given to each download. Only the stalled-download test raises it.
  std::atomic<bool> flag_{false};
};

// The narrow process fields come back as wide strings, and the version keeps its packed form.
TEST_F(PublicPlatformTest, TheInstalledPackageIsReadThroughTheIdentitySeam) {
  PublicPlatformConfiguration configuration;
  configuration.staging_directory = staging_.path();
  WindowsPublicPackagePlatform platform(configuration, readiness::test::PackagedTestSystem(&process_));
  InstalledPackageInfo installed;
  ASSERT_EQ(platform.QueryInstalled(installed).code, result_code::kOk);
  EXPECT_EQ(installed.family_name, L"Zolmen.DorivevAvazoduzi_cg4cpzsx4bdbw");
  EXPECT_EQ(installed.application_user_model_id, L"Zolmen.DorivevAvazoduzi_cg4cpzsx4bdbw!ZolmenClosed");
  EXPECT_EQ(installed.package_name, L"Zolmen.DorivevAvazoduzi");
  EXPECT_EQ(installed.publisher, std::wstring(kGoodMsix.publisher));
  EXPECT_EQ(installed.version, (5ull << 32) | 42);

  // Without a package identity (what this platform's real calls answer).
  WindowsPublicPackagePlatform unpackaged(configuration, readiness::RealInstallSystem());
  EXPECT_EQ(unpackaged.QueryInstalled(installed).code, result_code::kPackageIdentity);
}

TEST_F(PublicPlatformTest, APublicCycleDownloadsChecksAndPresentsAndLeavesThePresentedCandidate) {
  // Registers an installer handler whose log records each URI it is given.
  ASSERT_TRUE(test_support::RegisterAppInstallerHandler());
  test_support::AppInstallerLog installer;
  auto updater = Updater();
  UpdateText ticket;
  ASSERT_EQ(updater->DownloadAndVerify(Statement(), flag_, ticket).code, result_code::kOk);
  // The ticket names what was staged, and its prefix marks the public MSIX kind.
  EXPECT_EQ(ticket.substr(0, 12), L"public_msix_");
  const std::wstring staged = staging_.File(WindowsPublicPackagePlatform::kStagedName);
  // Exactly one file, under the platform's fixed staged name, is all that staging leaves.
  EXPECT_EQ(staging_.Files(), std::vector<std::wstring>{WindowsPublicPackagePlatform::kStagedName});
  // The public profile sends no authorization.
  for (const ReceivedRequest& request : TestOrigin::Received()) EXPECT_FALSE(request.authorization.has_value());

  ASSERT_EQ(updater->PresentInstaller(ticket).code, result_code::kOk);
  std::vector<std::string> uris;
  // Polls up to 100 times at 50 ms (about 5 s), since the URI may reach the log after
  // PresentInstaller returns.
  for (int i = 0; i < 100 && uris.empty(); ++i, ::Sleep(50)) uris = installer.Uris();
  ASSERT_EQ(uris.size(), 1u);
  std::string expected = "ms-appinstaller:?source=file:///" + Narrow(staged);
  for (char& c : expected) {
    if (c == '\\') c = '/';
  }
  EXPECT_EQ(uris[0], expected);

  // Shutdown cancels: the installer keeps what it was given.
  EXPECT_EQ(updater->Cancel().code, result_code::kOk);
  // Cancelling after hand-over must not delete the file the installer was pointed at.
  EXPECT_TRUE(Exists(staged));
}

TEST_F(PublicPlatformTest, WrongPackagesAreRefusedWithTheirCodeAndNothingStaged) {
  auto updater = Updater();
  // Each case is the good statement with one field changed.
  const std::pair<const char*, PublicReleaseRequest> cases[] = {
      {"another timestamp certificate",
       [] {
         PublicReleaseRequest request = Statement();
         request.release.timestamp_certificate_sha256 = std::wstring(64, L'0');
         return request;
       }()},
      {"one byte more announced",
       [] {
         PublicReleaseRequest request = Statement();
         request.release.size_bytes += 1;
         return request;
       }()},
  };
  // Codes in the same order as the cases: another time stamp certificate gives kTimestamp, and an
  // announced size one byte off gives kHashMismatch.
  const std::uint32_t codes[] = {result_code::kTimestamp, result_code::kHashMismatch};
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(cases[i].first);
    UpdateText ticket;
    EXPECT_EQ(updater->DownloadAndVerify(cases[i].second, flag_, ticket).code, codes[i]);
    // A refusal yields no ticket. Because the same updater serves both cases, the second case also
    // shows the first left nothing behind.
    EXPECT_TRUE(ticket.empty());
    EXPECT_TRUE(staging_.Files().empty());
  }
}

TEST_F(PublicPlatformTest, ACancelDuringAStalledPublicDownloadEndsItPromptly) {
  // The origin holds back the response body, so the download stalls mid-transfer.
  ASSERT_TRUE(TestOrigin::SetFault("stall-body"));
  auto updater = Updater();
  UpdateText ticket;
  auto download =
      std::async(std::launch::async, [&] { return updater->DownloadAndVerify(Statement(), flag_, ticket); });
  ::Sleep(700);
  flag_ = true;  // the service raises its flag, then calls cancel
  EXPECT_EQ(updater->Cancel().code, result_code::kOk);
  // Bounds the wait so a download that ignores the cancel fails the test instead of hanging it.
  ASSERT_EQ(download.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // The result is the cancel code, not a timeout or transfer error, and the partial download is
  // removed.
  EXPECT_EQ(download.get().code, result_code::kCancelled);
  EXPECT_TRUE(staging_.Files().empty());
}

}  // namespace
}  // namespace zolmen::windows_updater::engine
