#pragma once
// A valid public release statement and configuration, and a package platform
// that records its calls and can hold a download until the test lets it go.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "public_profile_fixture.h"
#include "update_test_support.h"
#include "updater/public_package_platform.h"
#include "updater/release_statement.h"

namespace zolmen::windows_updater::test_support {

inline std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Published a minute before now, valid for an hour, version 2.0.0.1.
inline PublicReleaseRequest ValidRequest(std::int64_t now) {
  PublicReleaseRequest request;
  ReleaseRecord& release = request.release;
  release.release_id = L"rel_2026.12-a_1";
  release.sequence = 12;
  release.manifest_sha256 = std::wstring(64, L'a');
  release.url = L"https://releases.zolmen.app/zolmen-closed/windows/blobs/sha256/" + kPackageSha256 + L".msix";
  release.http_etag = L"\"sha256-" + kPackageSha256 + L"\"";
  release.size_bytes = 1 << 20;
  release.package_sha256 = kPackageSha256;
  release.package_identity = L"Zolmen.DorivevAvazoduzi";
  release.package_version = L"2.0.0.1";
  release.package_full_name = FullNameFor(release.package_version);
  release.application_id = L"ZolmenClosed";
  release.publisher = TestConfiguration().publisher;
  release.display_version = L"2.0";
  release.certificate_sha256 = TestConfiguration().certificate_sha256;
  release.timestamp_certificate_sha256 = std::wstring(64, L'd');
  request.seed_sha256 = TestConfiguration().seed_sha256;
  request.published_at = now - 60;
  request.expires_at = now + 3600;
  return request;
}

inline constexpr std::uint64_t Packed(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d) {
  return a << 48 | b << 32 | c << 16 | d;
}

// What the fake platform answers and what it saw; shared between the test
// and the platform the updater owns.
struct FakePlatformState : CallLog {
  std::mutex mutex;
  InstalledPackageInfo installed;
  Result query_result, download_result, verify_result, present_result, cancel_result, discard_result;
  bool staged = false;
  // When set, a download waits here (and for nothing else) once it started.
  std::shared_ptr<Gate> download_gate;
  // When true, a download also ends as soon as the platform's cancel runs.
  bool download_stops_on_cancel = true;
  Gate download_started;
  // Whether the caller's flag was raised when the download returned.
  std::atomic<bool> download_saw_flag{false};
  // When set, a verify waits here once it started (and was recorded).
  std::shared_ptr<Gate> verify_gate;
  std::atomic<bool> platform_cancelled{false};
  std::atomic<bool> verify_raises_service_flag{false};
  std::atomic<bool>* service_flag = nullptr;

  bool Staged() {
    std::lock_guard<std::mutex> lock(mutex);
    return staged;
  }
};

inline InstalledPackageInfo InstalledAt(std::uint64_t version) {
  InstalledPackageInfo installed;
  installed.family_name = TestConfiguration().package_family_name;
  installed.application_user_model_id = installed.family_name + L"!ZolmenClosed";
  installed.publisher = TestConfiguration().publisher;
  installed.package_name = L"Zolmen.DorivevAvazoduzi";
  installed.version = version;
  return installed;
}

class FakePackagePlatform : public PublicPackagePlatform {
 public:
  explicit FakePackagePlatform(std::shared_ptr<FakePlatformState> state) : state_(std::move(state)) {}

  Result QueryInstalled(InstalledPackageInfo& installed) noexcept override {
    state_->Record("query");
    std::lock_guard<std::mutex> lock(state_->mutex);
    installed = state_->installed;
    return state_->query_result;
  }
  Result Download(const PublicReleaseRequest&, const std::atomic<bool>& cancelled) noexcept override {
    state_->Record("download");
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      state_->staged = true;
    }
    state_->download_started.Open();
    if (state_->download_gate) {
      while (!state_->download_gate->WaitFor(std::chrono::milliseconds(5))) {
        if (state_->download_stops_on_cancel && (cancelled.load() || state_->platform_cancelled.load())) break;
      }
    }
    state_->download_saw_flag = cancelled.load();
    return state_->download_result;
  }
  Result Verify(const PublicReleaseRequest&) noexcept override {
    state_->Record("verify");
    if (state_->verify_gate) state_->verify_gate->Wait();
    if (state_->verify_raises_service_flag.load() && state_->service_flag != nullptr) *state_->service_flag = true;
    return state_->verify_result;
  }
  Result PresentInstaller() noexcept override {
    state_->Record("present");
    return state_->present_result;
  }
  Result Cancel() noexcept override {
    state_->Record("cancel");
    state_->platform_cancelled = true;
    return state_->cancel_result;
  }
  Result DiscardStaged() noexcept override {
    state_->Record("discard");
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->staged = false;
    return state_->discard_result;
  }

 private:
  std::shared_ptr<FakePlatformState> state_;
};

}  // namespace zolmen::windows_updater::test_support
