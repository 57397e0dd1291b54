#include "updater/engine/website_update_engine.h"

#include <windows.h>

#include <new>
#include <utility>
#include <vector>

#include "updater/engine/authorization_header.h"
#include "updater/engine/https_client.h"

namespace zolmen::windows_updater::engine {
namespace {

constexpr std::wstring_view kManifestPath = L"/private/releases/stable/update-v2.json";
constexpr std::size_t kMaxManifestSize = 1024 * 1024;
constexpr std::uint64_t kUnixEpochInFileTimeSeconds = 11644473600ull;

Result Code(std::uint32_t code) noexcept { return Result{code}; }

std::uint64_t NowSeconds() noexcept {
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  const std::uint64_t ticks = (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  const std::uint64_t seconds = ticks / 10000000ull;
  return seconds < kUnixEpochInFileTimeSeconds ? 0 : seconds - kUnixEpochInFileTimeSeconds;
}

// What an answer's status says, before its body is read.
Result JudgeStatus(std::uint32_t status) noexcept {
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
      if (head.content_length.has_value()) response_.body.reserve(static_cast<std::size_t>(*head.content_length));
    } catch (const std::bad_alloc&) {
      return Code(result_code::kUnavailable);
    }
    return Code(result_code::kOk);
  }

  Result Body(const std::uint8_t* data, std::size_t size) noexcept override {
    if (size > kMaxManifestSize - response_.body.size()) return Code(result_code::kInvalidResponse);
    try {
      response_.body.insert(response_.body.end(), data, data + size);
    } catch (const std::bad_alloc&) {
      return Code(result_code::kUnavailable);
    }
    return Code(result_code::kOk);
  }

  Result End() noexcept override { return Code(result_code::kOk); }

 private:
  ManifestResponse& response_;
};

bool SameHighWater(const HighWater& a, const HighWater& b) noexcept {
  return a.sequence == b.sequence && a.release_id == b.release_id && a.manifest_sha256 == b.manifest_sha256;
}

bool FitsTheStore(const HighWater& high_water) noexcept {
  const auto fits = [](const UpdateText& text) { return !text.empty() && text.size() <= kMaxControlTextUnits; };
  return fits(high_water.release_id) && fits(high_water.manifest_sha256) && high_water.sequence >= 1 &&
         high_water.sequence <= 2147483647u;
}

// Deleted, or never there.
bool Gone(const std::wstring& path) noexcept {
  return ::DeleteFileW(path.c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND;
}

}  // namespace

WebsiteUpdateEngine::WebsiteUpdateEngine(EngineConfiguration configuration)
    : configuration_(std::move(configuration)), store_(configuration_.store_directory) {}

bool WebsiteUpdateEngine::PrepareStore() noexcept {
  const std::lock_guard<std::mutex> guard(prepare_mutex_);
  return store_.Prepare();
}

bool WebsiteUpdateEngine::DeleteEngineFiles() const noexcept {
  try {
    bool all = true;
    for (const wchar_t* name : {kManifestFileName, kPartialFileName, kCandidateFileName}) {
      all = Gone(store_.File(name)) && all;
    }
    return all;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

Result WebsiteUpdateEngine::TakeStore(unique_store_lock& lock) noexcept {
  if (!PrepareStore()) return Code(result_code::kFilesystem);
  lock = store_.Lock(configuration_.store_lock_ms);
  if (!lock) return Code(result_code::kTimeout);
  store_.RemoveLeftOverTemporaries();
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

template <typename Change>
Result WebsiteUpdateEngine::UnderLock(PendingWipe pending, Change&& change) noexcept {
  unique_store_lock lock;
  const Result taken = TakeStore(lock);
  if (!taken.ok()) return taken;
  ControlRecord record;
  const Result loaded = LoadRecord(record);
  if (!loaded.ok()) return loaded;
  if (pending == PendingWipe::finish_first && record.wipe_pending) {
    if (!DeleteEngineFiles()) return Code(result_code::kWipePending);
    record.wipe_pending = false;
    if (!store_.Store(record)) return Code(result_code::kFilesystem);
  }
  bool changed = false;
  const Result result = change(record, changed);
  if (changed && !store_.Store(record)) return Code(result_code::kFilesystem);
  return result;
}

Result WebsiteUpdateEngine::FetchManifest(const UpdateAuthorization& authorization,
                                          ManifestResponse& response) noexcept {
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
  header.Wipe();
  if (!got.ok()) return got;

  // The last manifest is kept, replaced whole: a failed fetch leaves the one
  // before it.
  const Result kept = UnderLock(PendingWipe::finish_first, [&](ControlRecord&, bool&) {
    return store_.StoreFile(kManifestFileName, fetched.body.data(), fetched.body.size())
               ? Code(result_code::kOk)
               : Code(result_code::kFilesystem);
  });
  if (!kept.ok()) return kept;
  response = std::move(fetched);
  return Code(result_code::kOk);
}

Result WebsiteUpdateEngine::ReadHighWater(HighWater& high_water) noexcept {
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
  if (!FitsTheStore(next)) return Code(result_code::kInvalidResponse);
  return UnderLock(PendingWipe::finish_first, [&](ControlRecord& record, bool& changed) {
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
  return UnderLock(PendingWipe::finish_first, [&](ControlRecord& record, bool&) {
    try {
      state = record.state;
    } catch (const std::bad_alloc&) {
      state = DurableState{};
      return Code(result_code::kUnavailable);
    }
    return Code(result_code::kOk);
  });
}

Result WebsiteUpdateEngine::DownloadAndVerify(const ReleaseRecord&, const UpdateAuthorization&,
                                              const std::atomic<bool>&, VerifiedMsix& verified) noexcept {
  verified = VerifiedMsix{};
  return Code(result_code::kUnavailable);
}

Result WebsiteUpdateEngine::PresentInstaller(const ReleaseRecord&, const VerifiedMsix&) noexcept {
  return Code(result_code::kUnavailable);
}

Result WebsiteUpdateEngine::CancelDownload() noexcept {
  // The service raises the running download's flag before it calls here;
  // the download reads it between reads.
  return Code(result_code::kOk);
}

Result WebsiteUpdateEngine::CancelAndDeleteForRemoteWipe() noexcept {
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
  record.wipe_pending = !deleted;
  if (!store_.Store(record)) return Code(result_code::kFilesystem);
  return deleted ? Code(result_code::kOk) : Code(result_code::kWipePending);
}

}  // namespace zolmen::windows_updater::engine
