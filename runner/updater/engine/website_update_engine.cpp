/*
 * Runs the private profile's update cycle: fetch the manifest, advance the anti-rollback high
 * water, download and check a release's package, and hand the checked candidate to the system
 * installer. Each step that reads or changes durable state goes through UnderLock, which takes the
 * store's lock, loads the control record, retries a pending wipe and stores the record only when
 * the step marked it changed. A download runs outside the lock between two locked steps: the first
 * sets the phase to partial for the release, and the second records the candidate as verified only
 * if that phase still names the release. A remote wipe raises stop_download_, waits for
 * DownloadMark to clear downloading_, then deletes.
 */
#include "updater/engine/website_update_engine.h"

#include <windows.h>

#include <chrono>
#include <new>
#include <utility>
#include <vector>

#include <zolmen/lower_hex.h>

#include "system_random.h"
#include "files/whole_file.h"
#include "updater/engine/authorization_header.h"
#include "updater/engine/candidate_file.h"
#include "updater/engine/https_client.h"
#include "updater/engine/installer_handover.h"
#include "updater/engine/package_download.h"
#include "updater/engine/package_checks.h"
#include "updater/engine/package_url.h"

namespace zolmen::windows_updater::engine {
namespace {

constexpr std::wstring_view kManifestPath = L"/private/releases/stable/update-v2.json";
// Caps both the declared Content-Length and the bytes ManifestSink actually collects, so an answer
// that declares no length still cannot grow the body past 1 MiB.
constexpr std::size_t kMaxManifestSize = 1024 * 1024;
// Seconds between the FILETIME epoch and the Unix epoch; NowSeconds subtracts it so expiry times
// compare in Unix seconds.
constexpr std::uint64_t kUnixEpochInFileTimeSeconds = 11644473600ull;

Result Code(std::uint32_t code) noexcept { return Result{code}; }

// FILETIME counts 100-nanosecond ticks, so ticks / 10,000,000 gives whole seconds; a clock reading
// before the Unix epoch returns 0 instead of wrapping the unsigned subtraction.
std::uint64_t NowSeconds() noexcept {
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  const std::uint64_t ticks = (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  const std::uint64_t seconds = ticks / 10000000ull;
  return seconds < kUnixEpochInFileTimeSeconds ? 0 : seconds - kUnixEpochInFileTimeSeconds;
}

// What an answer's status says, before its body is read.
Result JudgeStatus(std::uint32_t status) noexcept {
  // 401 and 403 map to kAuthorization, any 5xx to kNetwork; everything else, such as 204 or 302,
  // falls to kInvalidResponse.
  if (status == 200) return Code(result_code::kOk);
  if (status == 401 || status == 403) return Code(result_code::kAuthorization);
  if (status >= 500 && status <= 599) return Code(result_code::kNetwork);
  // Another success, a redirect (never followed) or another refusal.
  return Code(result_code::kInvalidResponse);
}

// Collects the manifest: a 200 answer of at most 1 MiB.
class ManifestSink final : public ResponseSink {
 public:
  explicit ManifestSink(ManifestResponse& response) : response_(response) {}

  // Runs before any body bytes arrive; a non-200 status or a declared length over the cap ends the
  // transfer before anything is stored in the response.
  Result Head(const ResponseHead& head) noexcept override {
    const Result judged = JudgeStatus(head.status);
    if (!judged.ok()) return judged;
    if (head.content_length.has_value() && *head.content_length > kMaxManifestSize) {
      return Code(result_code::kInvalidResponse);
    }
    try {
      response_.status_code = head.status;
      response_.content_type = head.content_type;
      response_.cache_control = head.cache_control;
      // Reserves the declared length up front; Body still enforces the cap on its own, since the
      // length may be absent.
      if (head.content_length.has_value()) response_.body.reserve(static_cast<std::size_t>(*head.content_length));
    } catch (const std::bad_alloc&) {
      return Code(result_code::kUnavailable);
    }
    return Code(result_code::kOk);
  }

  Result Body(const std::uint8_t* data, std::size_t size) noexcept override {
    // Written as a subtraction so the check cannot overflow, and body.size() never exceeds the
    // cap, so it cannot wrap: with 1,048,500 bytes held the room is 76 bytes, and a 100-byte chunk
    // is refused.
    if (size > kMaxManifestSize - response_.body.size()) return Code(result_code::kInvalidResponse);
    try {
      response_.body.insert(response_.body.end(), data, data + size);
    } catch (const std::bad_alloc&) {
      return Code(result_code::kUnavailable);
    }
    return Code(result_code::kOk);
  }

  // Nothing to finish: the body is already whole in the response.
  Result End() noexcept override { return Code(result_code::kOk); }

 private:
  ManifestResponse& response_;
};

// The three fields CompareAndAdvanceHighWater requires to equal the stored floor exactly.
bool SameHighWater(const HighWater& a, const HighWater& b) noexcept {
  return a.sequence == b.sequence && a.release_id == b.release_id && a.manifest_sha256 == b.manifest_sha256;
}

// Refuses a high water the control record could not hold: both texts must be non-empty and within
// kMaxControlTextUnits, and the sequence must be from 1 to 2147483647, the largest signed 32-bit
// value.
bool FitsTheStore(const HighWater& high_water) noexcept {
  const auto fits = [](const UpdateText& text) { return !text.empty() && text.size() <= kMaxControlTextUnits; };
  return fits(high_water.release_id) && fits(high_water.manifest_sha256) && high_water.sequence >= 1 &&
         high_water.sequence <= 2147483647u;
}

// A fresh name for one verified candidate.
bool NewVerificationId(UpdateText& id) {
  // 16 random bytes become 32 lowercase hex digits after the ver_ prefix; a failed draw fails the
  // recording step instead of producing an id.
  std::uint8_t bytes[16];
  if (!DrawSystemRandom(bytes, sizeof bytes)) return false;
  const std::string hex = LowerHex(bytes, sizeof bytes);
  id = L"ver_" + UpdateText(hex.begin(), hex.end());
  return true;
}

// Compares every field, the verification id included; PresentInstaller uses it against the record
// and against the release with the caller's id copied in.
bool SameCandidate(const VerifiedMsix& a, const VerifiedMsix& b) noexcept {
  return a.verification_id == b.verification_id && a.release_id == b.release_id && a.sequence == b.sequence &&
         a.manifest_sha256 == b.manifest_sha256 && a.size_bytes == b.size_bytes &&
         a.package_sha256 == b.package_sha256 && a.package_identity == b.package_identity &&
         a.package_full_name == b.package_full_name && a.package_version == b.package_version &&
         a.publisher == b.publisher && a.certificate_sha256 == b.certificate_sha256 &&
         a.timestamp_certificate_sha256 == b.timestamp_certificate_sha256;
}

// The candidate that a release record describes, but for its id.
VerifiedMsix CandidateOf(const ReleaseRecord& release) {
  // The verification id stays empty here; DownloadAndVerify fills it with a fresh one, and
  // PresentInstaller copies in the caller's.
  VerifiedMsix candidate;
  candidate.release_id = release.release_id;
  candidate.sequence = release.sequence;
  candidate.manifest_sha256 = release.manifest_sha256;
  candidate.size_bytes = release.size_bytes;
  candidate.package_sha256 = release.package_sha256;
  candidate.package_identity = release.package_identity;
  candidate.package_full_name = release.package_full_name;
  candidate.package_version = release.package_version;
  candidate.publisher = release.publisher;
  candidate.certificate_sha256 = release.certificate_sha256;
  candidate.timestamp_certificate_sha256 = release.timestamp_certificate_sha256;
  return candidate;
}

// True when the durable state still names this release, which tells whether a wipe or another
// download replaced the cycle meanwhile.
bool IsRelease(const DurableState& state, const ReleaseRecord& release) noexcept {
  return state.release_id == release.release_id && state.sequence == release.sequence &&
         state.manifest_sha256 == release.manifest_sha256;
}

// Marks this thread's download as running while it lives.
class DownloadMark {
 public:
  // Set under download_mutex_ so Recover and the remote wipe read it consistently.
  DownloadMark(std::mutex& mutex, std::condition_variable& ended, bool& downloading) noexcept
      : mutex_(mutex), ended_(ended), downloading_(downloading) {
    const std::lock_guard<std::mutex> guard(mutex_);
    downloading_ = true;
  }
  // Clears the flag under the mutex and then wakes the remote wipe's wait; runs on every return
  // path of DownloadAndVerify once the mark exists.
  ~DownloadMark() {
    {
      const std::lock_guard<std::mutex> guard(mutex_);
      downloading_ = false;
    }
    ended_.notify_all();
  }
  DownloadMark(const DownloadMark&) = delete;
  DownloadMark& operator=(const DownloadMark&) = delete;

 private:
  std::mutex& mutex_;
  std::condition_variable& ended_;
  bool& downloading_;
};

// How long a remote wipe waits for a running download to see the stop flag before it deletes
// regardless.
constexpr auto kWipeWaitsForDownload = std::chrono::seconds(5);

}  // namespace

WebsiteUpdateEngine::WebsiteUpdateEngine(EngineConfiguration configuration)
    : configuration_(std::move(configuration)), store_(configuration_.store_directory) {}

// prepare_mutex_ keeps threads of this process from preparing the folder at once; the store's lock
// is taken only afterwards, in TakeStore.
bool WebsiteUpdateEngine::PrepareStore() noexcept {
  const std::lock_guard<std::mutex> guard(prepare_mutex_);
  return store_.Prepare();
}

bool WebsiteUpdateEngine::DeleteEngineFiles() const noexcept {
  try {
    bool all = true;
    // Every removal is attempted even after one fails: `&& all` stands second so the removal
    // always runs.
    for (const wchar_t* name : {kManifestFileName, kPartialFileName, kCheckingFileName, kCandidateFileName}) {
      all = files::RemoveFile(store_.File(name)) && all;
    }
    return all;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

Result WebsiteUpdateEngine::TakeStore(unique_store_lock& lock) noexcept {
  // The folder is prepared before the lock is taken; a lock not granted within store_lock_ms
  // reports kTimeout.
  if (!PrepareStore()) return Code(result_code::kFilesystem);
  lock = store_.Lock(configuration_.store_lock_ms);
  if (!lock) return Code(result_code::kTimeout);
  // Only a process that died between writing and renaming leaves temporary
  // files, and only the host writes here: looking once, at the first use
  // after the start, finds them all.
  if (!temporaries_checked_) {
    store_.RemoveLeftOverTemporaries();
    temporaries_checked_ = true;
  }
  return Code(result_code::kOk);
}

Result WebsiteUpdateEngine::LoadRecord(ControlRecord& record) noexcept {
  switch (store_.Load(record)) {
    case ControlLoad::absent:
    case ControlLoad::loaded:
      return Code(result_code::kOk);
    case ControlLoad::corrupt:
      // Kept as it is: a record that cannot be read is never replaced by one
      // that might lower the high water.
      return Code(result_code::kFilesystem);
    case ControlLoad::unavailable:
      break;
  }
  return Code(result_code::kUnavailable);
}

bool WebsiteUpdateEngine::DeleteUnverifiedFiles() const noexcept {
  try {
    // Both removals always run; the first result is kept so a failed partial removal still lets
    // the checking file be removed.
    const bool partial = files::RemoveFile(store_.File(kPartialFileName));
    return files::RemoveFile(store_.File(kCheckingFileName)) && partial;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool WebsiteUpdateEngine::Stopped(const std::atomic<bool>& cancelled) const noexcept {
  // Either the caller's per-call flag or the engine-wide flag raised by a remote wipe stops the
  // work.
  return cancelled.load(std::memory_order_acquire) || stop_download_.load(std::memory_order_acquire);
}

template <typename Change>
Result WebsiteUpdateEngine::UnderLock(PendingWipe pending, Change&& change) noexcept {
  unique_store_lock lock;
  const Result taken = TakeStore(lock);
  if (!taken.ok()) return taken;
  ControlRecord record;
  const Result loaded = LoadRecord(record);
  if (!loaded.ok()) return loaded;
  // A wipe that could not delete everything left wipe_pending set; each later locked step retries
  // the deletion first and refuses with kWipePending until it succeeds, so no step works over
  // files a wipe meant to remove.
  if (pending == PendingWipe::finish_first && record.wipe_pending) {
    if (!DeleteEngineFiles()) return Code(result_code::kWipePending);
    record.wipe_pending = false;
    if (!store_.Store(record)) return Code(result_code::kFilesystem);
  }
  bool changed = false;
  const Result result = change(record, changed);
  // The record is written whenever change marked it changed, even when change then returns a
  // failure, as Recover and PresentInstaller do when a candidate no longer matches.
  if (changed && !store_.Store(record)) return Code(result_code::kFilesystem);
  return result;
}

Result WebsiteUpdateEngine::FetchManifest(const UpdateAuthorization& authorization,
                                          ManifestResponse& response) noexcept {
  // Cleared first so a failure never leaves a partial response with the caller.
  response = ManifestResponse{};
  // Judged before any traffic: an expired or malformed authorization never
  // leaves the process.
  if (authorization.expires_at <= NowSeconds()) return Code(result_code::kAuthorization);
  SecretWideText header;
  if (!BuildAuthorizationHeader(authorization, header)) return Code(result_code::kAuthorization);

  const OriginEndpoint origin{configuration_.origin_host, configuration_.connection_port,
                              configuration_.origin_key_pin};
  ManifestResponse fetched;
  ManifestSink sink(fetched);
  const Result got = HttpsGet(origin, configuration_.waits, kManifestPath, header, nullptr, sink);
  // The header is wiped as soon as the request returns, before its result is judged.
  header.Wipe();
  if (!got.ok()) return got;

  // The last manifest is kept, replaced whole: a failed fetch leaves the one
  // before it.
  const Result kept = UnderLock(PendingWipe::finish_first, [&](ControlRecord&, bool&) {
    // Only the body is stored, under the lock; response is filled only after the copy is on disk,
    // so the caller never holds a manifest the store lacks.
    return store_.StoreFile(kManifestFileName, fetched.body.data(), fetched.body.size())
               ? Code(result_code::kOk)
               : Code(result_code::kFilesystem);
  });
  if (!kept.ok()) return kept;
  response = std::move(fetched);
  return Code(result_code::kOk);
}

Result WebsiteUpdateEngine::ReadHighWater(HighWater& high_water) noexcept {
  // A fresh record leaves this default value; has_high_water false means
  // CompareAndAdvanceHighWater will not compare against it.
  high_water = HighWater{};
  return UnderLock(PendingWipe::finish_first, [&](ControlRecord& record, bool&) {
    try {
      // Nothing stored yet reads as the empty floor.
      if (record.has_high_water) high_water = record.high_water;
    } catch (const std::bad_alloc&) {
      return Code(result_code::kUnavailable);
    }
    return Code(result_code::kOk);
  });
}

Result WebsiteUpdateEngine::CompareAndAdvanceHighWater(const HighWater& expected, const HighWater& next) noexcept {
  // Checked before the lock, so a value the record could not store is refused as a bad response
  // without touching the store.
  if (!FitsTheStore(next)) return Code(result_code::kInvalidResponse);
  return UnderLock(PendingWipe::finish_first, [&](ControlRecord& record, bool& changed) {
    // With a stored floor, expected must equal it exactly and next must be strictly higher: stored
    // sequence 7 with next 7 or 6 gives kRollback, next 8 with a matching expected is stored. With
    // nothing stored, expected is not consulted.
    if (record.has_high_water &&
        (!SameHighWater(record.high_water, expected) || next.sequence <= record.high_water.sequence)) {
      return Code(result_code::kRollback);
    }
    try {
      record.high_water = next;
    } catch (const std::bad_alloc&) {
      return Code(result_code::kUnavailable);
    }
    record.has_high_water = true;
    changed = true;
    return Code(result_code::kOk);
  });
}

Result WebsiteUpdateEngine::Recover(DurableState& state) noexcept {
  state = DurableState{};
  return UnderLock(PendingWipe::finish_first, [&](ControlRecord& record, bool& changed) {
    try {
      // Both phases mean the candidate file was checked, so it survives the cleanup below.
      const bool checked =
          record.state.phase == durable_phase::kVerified || record.state.phase == durable_phase::kInstallerRequested;
      // Recover and downloads share one worker, so unless a download of
      // this engine runs now, what a cut-short one left goes.
      {
        const std::lock_guard<std::mutex> guard(download_mutex_);
        if (!downloading_) {
          (void)DeleteUnverifiedFiles();
          // In any other phase the cycle never recorded a candidate, so a candidate file is stale.
          if (!checked) (void)files::RemoveFile(store_.File(kCandidateFileName));
        }
      }
      // Verified only while the candidate is there and unchanged.
      if (record.state.phase == durable_phase::kVerified &&
          !FileMatches(store_.File(kCandidateFileName), record.candidate.size_bytes, record.candidate.package_sha256)) {
        (void)files::RemoveFile(store_.File(kCandidateFileName));
        // The release fields stay; only the phase drops to partial and the candidate record is
        // cleared, and changed makes UnderLock store it.
        record.state.phase = durable_phase::kPartial;
        record.candidate = VerifiedMsix{};
        changed = true;
      }
      state = record.state;
    } catch (const std::bad_alloc&) {
      state = DurableState{};
      return Code(result_code::kUnavailable);
    }
    return Code(result_code::kOk);
  });
}

Result WebsiteUpdateEngine::DownloadAndVerify(const ReleaseRecord& release, const UpdateAuthorization& authorization,
                                              const std::atomic<bool>& cancelled, VerifiedMsix& verified) noexcept {
  verified = VerifiedMsix{};
  // Judged before any traffic: a release the engine could not fetch or
  // check as described, or an authorization that would be refused.
  std::wstring path;
  try {
    // The URL must be on the configured origin host, each digest 64 lowercase hex digits (a
    // SHA-256), and the size from 1 byte to 4294967296 bytes (4 GiB) inclusive.
    if (!PackagePathOnOrigin(release.url, configuration_.origin_host, path) ||
        !IsLowerHexText(release.package_sha256, 64) || !IsLowerHexText(release.certificate_sha256, 64) ||
        !IsLowerHexText(release.timestamp_certificate_sha256, 64) || release.size_bytes == 0 ||
        release.size_bytes > 4294967296ull) {
      return Code(result_code::kInvalidResponse);
    }
  } catch (const std::bad_alloc&) {
    return Code(result_code::kUnavailable);
  }
  // A release from another publisher is refused as kPackageIdentity before any traffic;
  // FetchAndCheck's package check relies on this.
  if (release.publisher != configuration_.expected_publisher) return Code(result_code::kPackageIdentity);
  if (authorization.expires_at <= NowSeconds()) return Code(result_code::kAuthorization);
  SecretWideText header;
  if (!BuildAuthorizationHeader(authorization, header)) return Code(result_code::kAuthorization);

  // Made before the first locked step and kept until return, so Recover leaves this download's
  // files alone and a remote wipe waits for it.
  const DownloadMark mark(download_mutex_, download_ended_, downloading_);
  // A stop raised before the mark existed is caught here, before any file changes.
  if (Stopped(cancelled)) return Code(result_code::kCancelled);

  // The cycle for this release begins: whatever an earlier one left goes.
  const Result begun = UnderLock(PendingWipe::finish_first, [&](ControlRecord& record, bool& changed) {
    // The candidate of any earlier cycle goes too, so a candidate file on disk belongs to the
    // recorded state.
    if (!DeleteUnverifiedFiles() || !files::RemoveFile(store_.File(kCandidateFileName)))
      return Code(result_code::kFilesystem);
    try {
      record.state =
          DurableState{durable_phase::kPartial, release.release_id, release.sequence, release.manifest_sha256};
      record.candidate = VerifiedMsix{};
    } catch (const std::bad_alloc&) {
      return Code(result_code::kUnavailable);
    }
    changed = true;
    return Code(result_code::kOk);
  });
  if (!begun.ok()) return begun;

  // Runs without the store's lock, so a long transfer does not hold up the locked steps of other
  // calls.
  const Result checked = FetchAndCheck(release, path, header, cancelled);
  header.Wipe();
  if (!checked.ok()) {
    (void)DeleteUnverifiedFiles();
    return checked;
  }

  // Named and recorded as the candidate only if nothing (a remote wipe,
  // another download) took the cycle over meanwhile.
  VerifiedMsix candidate;
  const Result recorded = UnderLock(PendingWipe::finish_first, [&](ControlRecord& record, bool& changed) {
    // kCancelled covers a stop, a wipe that set the phase to revoked, and another download that
    // rewrote the state for a different release.
    if (Stopped(cancelled) || record.state.phase != durable_phase::kPartial || !IsRelease(record.state, release)) {
      return Code(result_code::kCancelled);
    }
    try {
      candidate = CandidateOf(release);
      if (!NewVerificationId(candidate.verification_id)) return Code(result_code::kUnavailable);
      // Renamed under the lock before the record says verified; if storing the record fails
      // afterwards, the candidate file is removed below.
      if (!::MoveFileExW(store_.File(kCheckingFileName).c_str(), store_.File(kCandidateFileName).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return Code(result_code::kFilesystem);
      }
      record.state.phase = durable_phase::kVerified;
      record.candidate = candidate;
    } catch (const std::bad_alloc&) {
      return Code(result_code::kUnavailable);
    }
    changed = true;
    return Code(result_code::kOk);
  });
  // On any failure the record on disk was not moved to verified, so the candidate file is removed
  // with the unverified ones.
  if (!recorded.ok()) {
    (void)DeleteUnverifiedFiles();
    (void)files::RemoveFile(store_.File(kCandidateFileName));
    return recorded;
  }
  verified = std::move(candidate);
  return Code(result_code::kOk);
}

Result WebsiteUpdateEngine::FetchAndCheck(const ReleaseRecord& release, const std::wstring& path,
                                          const SecretWideText& header, const std::atomic<bool>& cancelled) noexcept {
  try {
    const std::wstring partial = store_.File(kPartialFileName);
    const std::wstring checking = store_.File(kCheckingFileName);
    std::uint8_t digest[32] = {};
    {
      // CREATE_ALWAYS truncates any leftover partial file; FILE_SHARE_READ allows readers but no
      // other writer.
      unique_file file(::CreateFileW(partial.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
      if (!file) return Code(result_code::kFilesystem);
      PackageTransfer transfer;
      transfer.origin =
          OriginEndpoint{configuration_.origin_host, configuration_.connection_port, configuration_.origin_key_pin};
      transfer.waits = configuration_.download_waits;
      transfer.stall_ms = configuration_.download_stall_ms;
      transfer.path = path;
      transfer.headers = &header;
      transfer.size = release.size_bytes;
      transfer.cancelled = &cancelled;
      // stop_download_ lets a remote wipe end the transfer even while the caller's flag stays
      // down.
      transfer.stopped = &stop_download_;
      const Result downloaded = DownloadPackage(transfer, file.get(), digest);
      if (!downloaded.ok()) return downloaded;
      // Flushed so the bytes are on disk, and closed so no handle of ours is open, before the
      // digest is compared and the file renamed.
      if (!::FlushFileBuffers(file.get()) || !::CloseHandle(file.release())) return Code(result_code::kFilesystem);
    }
    // digest was filled by DownloadPackage as the bytes were written; on a mismatch the file keeps
    // its partial name and DownloadAndVerify removes it.
    if (DigestText(digest) != release.package_sha256) return Code(result_code::kHashMismatch);
    // Renamed before the package checks, so the partial name only ever holds bytes not yet matched
    // to the release digest.
    if (!::MoveFileExW(partial.c_str(), checking.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return Code(result_code::kFilesystem);
    }
    if (Stopped(cancelled)) return Code(result_code::kCancelled);

    // The publisher of the release is the configured one (checked before any
    // traffic), so the package must name it too.
    const ExpectedPackage expected{release.package_identity,   release.publisher,
                                   release.package_version,    release.package_full_name,
                                   release.certificate_sha256, release.timestamp_certificate_sha256};
    const Result checked = CheckPackageFile(checking, expected);
    if (!checked.ok()) return checked;
    // The file is not hashed a second time here: every later use of the
    // candidate (present, recover) hashes it again against the release's
    // digest first, so bytes changed on disk after the download are never
    // taken for the checked ones.
    return Stopped(cancelled) ? Code(result_code::kCancelled) : Code(result_code::kOk);
  } catch (const std::bad_alloc&) {
    return Code(result_code::kUnavailable);
  }
}

Result WebsiteUpdateEngine::PresentInstaller(const ReleaseRecord& release, const VerifiedMsix& verified) noexcept {
  return UnderLock(PendingWipe::finish_first, [&](ControlRecord& record, bool& changed) {
    try {
      const bool presentable =
          record.state.phase == durable_phase::kVerified || record.state.phase == durable_phase::kInstallerRequested;
      VerifiedMsix described = CandidateOf(release);
      described.verification_id = verified.verification_id;
      // The phase must hold a checked candidate, the caller's candidate must be the recorded one
      // down to its verification id, and the release must describe exactly that candidate; an id
      // from an earlier cycle fails the second check.
      if (!presentable || !SameCandidate(verified, record.candidate) || !SameCandidate(described, verified)) {
        return Code(result_code::kInvalidConfiguration);
      }
      const std::wstring candidate = store_.File(kCandidateFileName);
      // Hashed again here, under the lock, just before the installer is opened.
      if (!FileMatches(candidate, record.candidate.size_bytes, record.candidate.package_sha256)) {
        // Changed since it was checked: it is no candidate any more.
        (void)files::RemoveFile(candidate);
        record.state.phase = durable_phase::kPartial;
        record.candidate = VerifiedMsix{};
        changed = true;
        return Code(result_code::kHashMismatch);
      }
      const Result opened = OpenInstaller(candidate);
      if (!opened.ok()) return opened;
      // kInstallerRequested keeps the candidate presentable and keeps Recover from removing its
      // file.
      record.state.phase = durable_phase::kInstallerRequested;
      changed = true;
      return Code(result_code::kOk);
    } catch (const std::bad_alloc&) {
      return Code(result_code::kUnavailable);
    }
  });
}

Result WebsiteUpdateEngine::CancelDownload() noexcept {
  // The service raises the running download's flag before it calls here;
  // the download reads it between reads.
  return Code(result_code::kOk);
}

Result WebsiteUpdateEngine::CancelAndDeleteForRemoteWipe() noexcept {
  // A running download stops at its next read (within its read limit) and
  // removes its files; the wipe deletes after it, or what it left.
  stop_download_.store(true, std::memory_order_release);
  {
    std::unique_lock<std::mutex> guard(download_mutex_);
    // Waits at most five seconds; on timeout the wipe goes ahead anyway.
    download_ended_.wait_for(guard, kWipeWaitsForDownload, [this] { return !downloading_; });
  }
  const Result wiped = Wipe();
  // Lowered after the wipe so later downloads are not stopped by it.
  stop_download_.store(false, std::memory_order_release);
  return wiped;
}

Result WebsiteUpdateEngine::Wipe() noexcept {
  // Not through UnderLock: that would refuse on an unreadable record before deleting, and would
  // run a pending wipe's retry first.
  unique_store_lock lock;
  const Result taken = TakeStore(lock);
  if (!taken.ok()) return taken;
  // The files go even when the record cannot be read: a wipe deletes what
  // it can before it reports anything.
  const bool deleted = DeleteEngineFiles();
  ControlRecord record;
  const Result loaded = LoadRecord(record);
  if (!loaded.ok()) return loaded;
  record.state = DurableState{durable_phase::kRevoked, {}, 0, {}};
  record.candidate = VerifiedMsix{};
  // A partial deletion is recorded as pending, so each later locked step with finish_first retries
  // it before its own work.
  record.wipe_pending = !deleted;
  if (!store_.Store(record)) return Code(result_code::kFilesystem);
  return deleted ? Code(result_code::kOk) : Code(result_code::kWipePending);
}

}  // namespace zolmen::windows_updater::engine
