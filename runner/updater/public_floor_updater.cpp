#include "public_floor_updater.h"

#include <zolmen/lower_hex.h>

#include <chrono>
#include <cstdint>
#include <utility>

#include "public_ticket.h"

namespace zolmen::windows_updater {
namespace {

using namespace result_code;

constexpr std::wstring_view kApplicationSuffix = L"!ZolmenClosed";

std::int64_t SecondsSince1970() noexcept {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// "public_msix_" and 16 random bytes as 32 lower-case hex digits; false when
// the source has no random bytes to give.
bool MakeTicket(PublicFloorUpdater::RandomSource draw, UpdateText& ticket) noexcept {
  std::uint8_t random[kPublicTicketRandomBytes];
  if (!draw(random, sizeof random)) return false;
  try {
    const std::string hex = LowerHex(random, sizeof random);
    ticket.assign(kPublicTicketPrefix);
    ticket.append(hex.begin(), hex.end());
  } catch (...) {
    ticket.clear();
    return false;
  }
  return true;
}

}  // namespace

PublicFloorUpdater::PublicFloorUpdater(PublicProfileConfiguration configuration,
                                       std::unique_ptr<PublicPackagePlatform> platform, RandomSource random)
    : configuration_(std::move(configuration)), platform_(std::move(platform)), random_(random) {}

bool PublicFloorUpdater::StatementHolds(const PublicReleaseRequest& request) const noexcept {
  return CheckReleaseStatement(request, configuration_, SecondsSince1970());
}

Result PublicFloorUpdater::CheckInstalledPackage(const PublicReleaseRequest& request) noexcept {
  InstalledPackageInfo installed;
  const Result queried = platform_->QueryInstalled(installed);
  if (!queried.ok()) return queried;
  const std::wstring_view family = configuration_.package_family_name;
  const std::wstring_view model_id = installed.application_user_model_id;
  const bool model_id_matches = model_id.size() == family.size() + kApplicationSuffix.size() &&
                                model_id.substr(0, family.size()) == family &&
                                model_id.substr(family.size()) == kApplicationSuffix;
  if (installed.family_name != family || !model_id_matches || installed.publisher != configuration_.publisher ||
      installed.package_name != kPublicPackageName) {
    return {kPackageIdentity};
  }
  // The installed version is the floor: only a strictly higher one passes.
  const std::optional<std::uint64_t> candidate = ParseDottedVersion(request.release.package_version);
  if (!candidate || *candidate <= installed.version) return {kRollback};
  return {kOk};
}

Result PublicFloorUpdater::Discarding(Result result) noexcept {
  (void)platform_->DiscardStaged();
  return result;
}

Result PublicFloorUpdater::DownloadAndVerify(const PublicReleaseRequest& request, const std::atomic<bool>& cancelled,
                                             UpdateText& ticket) noexcept {
  std::unique_lock<std::mutex> operation(operation_mutex_, std::try_to_lock);
  if (!operation.owns_lock()) return {kUnavailable};
  if (!StatementHolds(request)) return {kInvalidConfiguration};
  ticket.clear();
  if (cancelled.load()) return {kCancelled};
  cancelled_.store(false);
  // A failed floor check leaves an earlier ticket and its candidate alone.
  const Result installed = CheckInstalledPackage(request);
  if (!installed.ok()) return installed;

  stored_ticket_.clear();
  presented_ = false;
  Result result = platform_->DiscardStaged();
  if (result.ok()) result = platform_->Download(request, cancelled);
  if (result.ok() && !cancelled.load()) result = platform_->Verify(request);
  // From here on every failure leaves nothing staged.
  if (cancelled.load() || cancelled_.load()) return Discarding({kCancelled});
  if (!result.ok()) return Discarding(result);
  // The download may have taken long enough for the statement to expire.
  if (!StatementHolds(request)) return Discarding({kInvalidConfiguration});

  UpdateText issued;
  if (!MakeTicket(random_, issued)) return Discarding({kFilesystem});
  try {
    stored_request_ = request;
    ticket = issued;
  } catch (...) {
    ticket.clear();
    return Discarding({kFilesystem});
  }
  stored_ticket_ = std::move(issued);
  // The staged candidate stays for the installer.
  return {kOk};
}

Result PublicFloorUpdater::PresentInstaller(const UpdateText& ticket) noexcept {
  std::unique_lock<std::mutex> operation(operation_mutex_, std::try_to_lock);
  if (!operation.owns_lock()) return {kUnavailable};
  if (stored_ticket_.empty() || stored_ticket_ != ticket) return {kInvalidConfiguration};
  // A ticket is good for one attempt, whatever the attempt's outcome.
  stored_ticket_.clear();
  if (cancelled_.load()) return Discarding({kCancelled});
  if (!StatementHolds(stored_request_)) return Discarding({kInvalidConfiguration});

  Result result = CheckInstalledPackage(stored_request_);
  if (result.ok()) result = platform_->Verify(stored_request_);
  if (result.ok()) result = CheckInstalledPackage(stored_request_);
  if (result.ok() && !StatementHolds(stored_request_)) {
    result = {kInvalidConfiguration};
  } else if (result.ok() && cancelled_.load()) {
    result = {kCancelled};
  } else if (result.ok()) {
    result = platform_->PresentInstaller();
  }
  // On success the candidate is the installer's now.
  if (result.ok()) {
    presented_ = true;
    return result;
  }
  return Discarding(result);
}

Result PublicFloorUpdater::Cancel() noexcept {
  cancelled_.store(true);
  const Result cancelled = platform_->Cancel();
  std::unique_lock<std::mutex> operation(operation_mutex_, std::try_to_lock);
  // A running operation sees the flag and cleans up after itself.
  if (!operation.owns_lock()) return cancelled;
  stored_ticket_.clear();
  // The installer may be reading a presented candidate right now.
  if (presented_) return cancelled;
  const Result discarded = platform_->DiscardStaged();
  operation.unlock();
  return discarded.ok() ? cancelled : discarded;
}

}  // namespace zolmen::windows_updater
