/*
 * Carries the public profile's package work on Windows: reads the running package's identity
 * through the install system's function pointers, downloads a release's package into a private
 * staging folder, checks it and opens the system installer on it. Download writes a partial file,
 * compares its digest with the release's and renames it to the staged name; Verify hashes the
 * staged file again before the package checks, and PresentInstaller opens whatever is staged. Each
 * file step first prepares the staging folder, whose path is settled under staging_mutex_.
 */
#include "updater/engine/windows_public_package_platform.h"

#include <windows.h>
#include <zolmen/secret_text.h>
#include <zolmen/unique_handle.h>

#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "files/private_directory.h"
#include "files/whole_file.h"
#include "updater/release_origin.h"
#include "updater/engine/candidate_file.h"
#include "updater/engine/installer_handover.h"
#include "updater/engine/package_checks.h"
#include "updater/engine/package_download.h"
#include "updater/engine/package_url.h"

namespace zolmen::windows_updater::engine {
namespace {

// Folder name used when no staging directory is configured.
constexpr wchar_t kStagingFolder[] = L"WindowsPublicUpdater";
// Upper bound accepted for the package id buffer size the system reports.
constexpr UINT32 kMaxPackageIdBuffer = 64 * 1024;

Result Code(std::uint32_t code) noexcept { return Result{code}; }

// The two-call form of the package functions: the size first, then the text.
std::optional<UpdateText> ReadText(LONG (*call)(UINT32*, PWSTR) noexcept) {
  if (call == nullptr) return std::nullopt;
  UINT32 length = 0;
  // The first call must ask for a buffer, with a length from 1 to 32768; the length counts the
  // terminating null, so a reported 5 yields 4 characters.
  if (call(&length, nullptr) != ERROR_INSUFFICIENT_BUFFER || length == 0 || length > 32768) return std::nullopt;
  std::vector<wchar_t> buffer(length, L'\0');
  // The second call's length is checked again; zero or more than the buffer holds is refused
  // instead of read.
  if (call(&length, buffer.data()) != ERROR_SUCCESS || length == 0 || length > buffer.size()) return std::nullopt;
  return UpdateText(buffer.data(), length - 1);
}

// A null pointer in the package id reads as empty text.
UpdateText TextAt(PCWSTR text) { return text == nullptr ? UpdateText() : UpdateText(text); }

}  // namespace

WindowsPublicPackagePlatform::WindowsPublicPackagePlatform(PublicPlatformConfiguration configuration,
                                                           const readiness::InstallSystem& system)
    : configuration_(std::move(configuration)), system_(system), staging_(configuration_.staging_directory) {}

// An empty configured directory falls back to the vendor folder on first use and the path is kept
// for later calls; the folder is prepared with the current user's descriptor on every call.
bool WindowsPublicPackagePlatform::PrepareStaging() noexcept {
  const std::lock_guard<std::mutex> guard(staging_mutex_);
  try {
    if (staging_.empty()) staging_ = files::VendorFolder(kStagingFolder);
    const std::wstring descriptor = files::CurrentUserPrivateDescriptor();
    return !staging_.empty() && !descriptor.empty() && files::PreparePrivateDirectory(staging_, descriptor.c_str());
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Relies on PrepareStaging having set staging_; each caller here calls it first.
std::wstring WindowsPublicPackagePlatform::File(const wchar_t* name) const { return staging_ + L"\\" + name; }

Result WindowsPublicPackagePlatform::QueryInstalled(InstalledPackageInfo& installed) noexcept {
  installed = InstalledPackageInfo{};
  try {
    // A process without a package identity stops at the first question.
    const std::optional<UpdateText> family = ReadText(system_.current_package_family_name);
    if (!family.has_value()) return Code(result_code::kPackageIdentity);
    const std::optional<UpdateText> model_id = ReadText(system_.current_application_user_model_id);
    if (!model_id.has_value() || system_.current_package_id == nullptr) return Code(result_code::kPackageIdentity);
    UINT32 length = 0;
    // The first call only sizes the buffer; a size below the PackageIdLayout header or above 64
    // KiB is refused before allocating.
    if (system_.current_package_id(&length, nullptr) != ERROR_INSUFFICIENT_BUFFER ||
        length < sizeof(readiness::PackageIdLayout) || length > kMaxPackageIdBuffer) {
      return Code(result_code::kPackageIdentity);
    }
    // Aligned for the structure at its start.
    std::vector<UINT64> buffer((length + sizeof(UINT64) - 1) / sizeof(UINT64));
    auto* bytes = reinterpret_cast<BYTE*>(buffer.data());
    if (system_.current_package_id(&length, bytes) != ERROR_SUCCESS) return Code(result_code::kPackageIdentity);
    const auto* id = reinterpret_cast<const readiness::PackageIdLayout*>(bytes);
    installed.family_name = *family;
    installed.application_user_model_id = *model_id;
    // The texts are copied out while buffer still holds the structure.
    installed.publisher = TextAt(id->publisher);
    installed.package_name = TextAt(id->name);
    installed.version = id->version;
  } catch (const std::bad_alloc&) {
    // Cleared so a half-filled result never reaches the caller.
    installed = InstalledPackageInfo{};
    return Code(result_code::kUnavailable);
  }
  return Code(result_code::kOk);
}

Result WindowsPublicPackagePlatform::Download(const PublicReleaseRequest& request,
                                              const std::atomic<bool>& cancelled) noexcept {
  const ReleaseRecord& release = request.release;
  try {
    // The statement check already tied the url to the blob location of the
    // release origin; the path is what follows its host.
    PackageTransfer transfer;
    const std::wstring host(kReleaseOriginHost.begin(), kReleaseOriginHost.end());
    // A url off the release origin host reports kInvalidConfiguration before the staging folder is
    // touched.
    if (!PackagePathOnOrigin(release.url, host, transfer.path)) {
      return Code(result_code::kInvalidConfiguration);
    }
    if (!PrepareStaging()) return Code(result_code::kFilesystem);
    const std::wstring partial = File(kPartialName);
    const std::wstring staged = File(kStagedName);
    // The partial and staged files of any earlier attempt go before the transfer; failing to
    // remove either stops here.
    if (!files::RemoveFile(partial) || !files::RemoveFile(staged)) return Code(result_code::kFilesystem);
    // The public profile sends no authorization.
    const SecretWideText no_headers;
    transfer.origin = configuration_.origin;
    transfer.waits = configuration_.download_waits;
    transfer.stall_ms = configuration_.download_stall_ms;
    transfer.headers = &no_headers;
    transfer.size = release.size_bytes;
    transfer.cancelled = &cancelled;
    std::uint8_t digest[32] = {};
    // Failures chain through downloaded so every one ends in the single removal of the partial
    // file below.
    Result downloaded;
    {
      unique_file file(::CreateFileW(partial.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
      if (!file) return Code(result_code::kFilesystem);
      downloaded = DownloadPackage(transfer, file.get(), digest);
      if (downloaded.ok() && (!::FlushFileBuffers(file.get()) || !::CloseHandle(file.release()))) {
        downloaded = Code(result_code::kFilesystem);
      }
    }
    if (downloaded.ok() && DigestText(digest) != release.package_sha256) downloaded = Code(result_code::kHashMismatch);
    if (downloaded.ok() &&
        !::MoveFileExW(partial.c_str(), staged.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      downloaded = Code(result_code::kFilesystem);
    }
    // Only a full, flushed, matching file is renamed to the staged name; anything else leaves no
    // staged file.
    if (!downloaded.ok()) (void)files::RemoveFile(partial);
    return downloaded;
  } catch (const std::bad_alloc&) {
    return Code(result_code::kUnavailable);
  }
}

Result WindowsPublicPackagePlatform::Verify(const PublicReleaseRequest& request) noexcept {
  const ReleaseRecord& release = request.release;
  try {
    if (!PrepareStaging()) return Code(result_code::kFilesystem);
    const std::wstring staged = File(kStagedName);
    // Size and digest are checked again on the staged file, so bytes changed after Download are
    // caught before the package checks.
    if (!FileMatches(staged, release.size_bytes, release.package_sha256)) return Code(result_code::kHashMismatch);
    const ExpectedPackage expected{release.package_identity,   release.publisher,
                                   release.package_version,    release.package_full_name,
                                   release.certificate_sha256, release.timestamp_certificate_sha256};
    return CheckPackageFile(staged, expected);
  } catch (const std::bad_alloc&) {
    return Code(result_code::kUnavailable);
  }
}

Result WindowsPublicPackagePlatform::PresentInstaller() noexcept {
  try {
    if (!PrepareStaging()) return Code(result_code::kFilesystem);
    // Opens the staged file without hashing it again; Verify is the step that checks it.
    return OpenInstaller(File(kStagedName));
  } catch (const std::bad_alloc&) {
    return Code(result_code::kUnavailable);
  }
}

Result WindowsPublicPackagePlatform::Cancel() noexcept {
  // The download reads the service's flag, which is raised before this.
  return Code(result_code::kOk);
}

Result WindowsPublicPackagePlatform::DiscardStaged() noexcept {
  try {
    if (!PrepareStaging()) return Code(result_code::kFilesystem);
    const bool partial = files::RemoveFile(File(kPartialName));
    // Both removals run; kOk only when neither file remains.
    return files::RemoveFile(File(kStagedName)) && partial ? Code(result_code::kOk) : Code(result_code::kFilesystem);
  } catch (const std::bad_alloc&) {
    return Code(result_code::kUnavailable);
  }
}

}  // namespace zolmen::windows_updater::engine
