/*
 * Streams one package into a file through HttpsGet. A sink checks the response head, writes each
 * body chunk to disk, and feeds the same bytes to one SHA-256 stream. DownloadPackage runs
 * attempts in a loop, and every attempt after the first asks for a Range starting at the bytes
 * already received. The sink must be given that same offset through StartAt before each request,
 * so its head check expects the matching 206 answer.
 */
#include "updater/engine/package_download.h"

#include <new>
#include <string>

#include "sha256.h"

namespace zolmen::windows_updater::engine {
namespace {

Result Code(std::uint32_t code) noexcept { return Result{code}; }

bool Raised(const std::atomic<bool>* flag) noexcept { return flag != nullptr && flag->load(std::memory_order_acquire); }

std::wstring Number(std::uint64_t value) { return std::to_wstring(value); }

class PackageSink final : public ResponseSink {
 public:
  PackageSink(const PackageTransfer& transfer, HANDLE file, readiness::Sha256Stream& hash)
      : transfer_(transfer), file_(file), hash_(hash) {}

  std::uint64_t received() const noexcept { return received_; }
  void StartAt(std::uint64_t offset) noexcept { offset_ = offset; }

  // Authorization refusals and server errors are checked before the offset is looked at, so they
  // keep their own codes on a resumed attempt too.
  Result Head(const ResponseHead& head) noexcept override {
    if (head.status == 401 || head.status == 403) return Code(result_code::kAuthorization);
    if (head.status >= 500 && head.status <= 599) return Code(result_code::kNetwork);
    try {
      if (offset_ == 0) {
        if (head.status != 200) return Code(result_code::kInvalidResponse);
      } else {
        // A resumed transfer must continue exactly where it stopped.
        const UpdateText expected =
            L"bytes " + Number(offset_) + L"-" + Number(transfer_.size - 1) + L"/" + Number(transfer_.size);
        if (head.status != 206 || head.content_range != expected) return Code(result_code::kHashMismatch);
      }
    } catch (const std::bad_alloc&) {
      return Code(result_code::kUnavailable);
    }
    // offset_ never exceeds size, because Body refuses bytes beyond it, so the remaining count
    // cannot wrap.
    if (head.content_length.has_value() && *head.content_length != transfer_.size - offset_) {
      return Code(result_code::kHashMismatch);
    }
    return Code(result_code::kOk);
  }

  Result Body(const std::uint8_t* data, std::size_t size) noexcept override {
    if (Raised(transfer_.stopped)) return Code(result_code::kCancelled);
    // The test is written as the room that remains, not as received_ + size, so the sum cannot
    // overflow.
    if (size > transfer_.size - received_) return Code(result_code::kHashMismatch);
    std::size_t done = 0;
    while (done < size) {
      DWORD written = 0;
      // WriteFile may write only part of a chunk, so the loop continues. A write of zero bytes
      // counts as a failure so the loop cannot spin.
      if (!::WriteFile(file_, data + done, static_cast<DWORD>(size - done), &written, nullptr) || written == 0) {
        return Code(result_code::kFilesystem);
      }
      done += written;
    }
    // The chunk is hashed only once all of it is on disk, so the digest covers exactly what the
    // file holds.
    hash_.Update(data, size);
    received_ += size;
    return Code(result_code::kOk);
  }

  Result End() noexcept override { return Code(result_code::kOk); }

 private:
  const PackageTransfer& transfer_;
  HANDLE file_;
  readiness::Sha256Stream& hash_;
  std::uint64_t offset_ = 0;
  std::uint64_t received_ = 0;
};

}  // namespace

Result DownloadPackage(const PackageTransfer& transfer, HANDLE file, std::uint8_t* digest) noexcept {
  try {
    if (transfer.headers == nullptr || transfer.size == 0) return Code(result_code::kInvalidConfiguration);
    readiness::Sha256Stream hash;
    PackageSink sink(transfer, file, hash);
    ULONGLONG last_progress = ::GetTickCount64();
    std::uint64_t progress_mark = 0;
    for (;;) {
      if (Raised(transfer.cancelled) || Raised(transfer.stopped)) return Code(result_code::kCancelled);
      sink.StartAt(sink.received());
      // Room for the range first, so the copy of the authorization never
      // moves and leaves no copy behind.
      std::wstring request;
      request.reserve(transfer.headers->str().size() + 64);
      request.append(transfer.headers->str());
      // The open-ended form "bytes=N-" asks for everything from byte N to the end.
      if (sink.received() != 0) request.append(L"Range: bytes=").append(Number(sink.received())).append(L"-\r\n");
      const SecretWideText headers(std::move(request));
      const Result got = HttpsGet(transfer.origin, transfer.waits, transfer.path, headers, transfer.cancelled, sink);
      if (got.ok()) break;
      if (Raised(transfer.cancelled) || Raised(transfer.stopped)) return Code(result_code::kCancelled);
      // Only a stalled read is resumed, and only while bytes keep coming.
      if (got.code != result_code::kTimeout) return got;
      // The stall timer restarts whenever an attempt added bytes. With stall_ms at 30000, timeouts
      // that each bring new bytes keep resuming, and the download ends 30 s after the last byte
      // arrived.
      if (sink.received() != progress_mark) {
        progress_mark = sink.received();
        last_progress = ::GetTickCount64();
      }
      if (::GetTickCount64() - last_progress >= transfer.stall_ms) return got;
    }
    // HttpsGet can succeed with a short body when the origin announces no length, so the exact
    // count is checked here before the digest is finished.
    if (sink.received() != transfer.size) return Code(result_code::kHashMismatch);
    return hash.Finish(digest) ? Code(result_code::kOk) : Code(result_code::kUnavailable);
  } catch (const std::bad_alloc&) {
    return Code(result_code::kUnavailable);
  }
}

}  // namespace zolmen::windows_updater::engine
