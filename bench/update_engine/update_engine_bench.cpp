// The update engine beside the platform calls it cannot avoid, alternating
// in one run:
//  - compareAndAdvanceHighWater beside a bare DPAPI protect + unprotect of
//    the same record and one write + flush + rename of a file of its size;
//  - fetchManifest of a 64 KiB manifest beside a bare WinHTTP GET of it
//    (a session, a secure connection, the request, the body read).
// Run under the loopback origin: origin/run_with_origin.sh (see README).
#include <windows.h>
#include <dpapi.h>
#include <winhttp.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_timings.h"
#include "engine_test_support.h"
#include "test_origin.h"
#include "updater/engine/control_record.h"
#include "updater/engine/control_store.h"
#include "updater/engine/website_update_engine.h"

namespace engine = zolmen::windows_updater::engine;
using namespace zolmen::windows_updater;
using engine::bench::Clock;
using Figures = engine::bench::Timings;

namespace {

// DPAPI in and out with the same kind of labels, then the blob written to
// a new file, flushed and renamed over the old one.
bool BareRoundTrip(const std::vector<std::uint8_t>& plain, const std::wstring& folder) {
  // The 32 bytes of this text, without its terminating zero, are the entropy given to both DPAPI
  // calls below.
  static const char entropy_text[] = "ZOLMEN_WINDOWS_UPDATER_CONTROL_2";
  DATA_BLOB in{static_cast<DWORD>(plain.size()), const_cast<BYTE*>(plain.data())};
  DATA_BLOB entropy{32, reinterpret_cast<BYTE*>(const_cast<char*>(entropy_text))};
  DATA_BLOB sealed{};
  // CRYPTPROTECT_UI_FORBIDDEN makes the call fail instead of prompting. On failure nothing has
  // been allocated yet, so the function can return at once.
  if (!::CryptProtectData(&in, L"bench", &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &sealed)) return false;
  DATA_BLOB opened{};
  // The unprotected copy is never compared with plain: it is only paid for and freed. Its success
  // still decides the result.
  const bool ok =
      ::CryptUnprotectData(&sealed, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &opened) != FALSE;
  const std::wstring temporary = folder + L"\\bare.tmp";
  const std::wstring target = folder + L"\\bare.dpapi";
  // CREATE_ALWAYS replaces the temporary left by the previous round. Write-through together with
  // the flush below makes every round pay for reaching the disk.
  const HANDLE file =
      ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_FLAG_WRITE_THROUGH, nullptr);
  DWORD written = 0;
  // The && chain stops at the first step that fails, so the rename happens only after the whole
  // blob was written, flushed and closed.
  const bool stored =
      file != INVALID_HANDLE_VALUE && ::WriteFile(file, sealed.pbData, sealed.cbData, &written, nullptr) &&
      ::FlushFileBuffers(file) && ::CloseHandle(file) &&
      ::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  ::LocalFree(sealed.pbData);
  // opened holds data only when the unprotect succeeded, so it is freed only then.
  if (opened.pbData != nullptr) ::LocalFree(opened.pbData);
  return ok && stored;
}

// What the engine's fetch does minus the engine: one GET of the manifest.
bool BareGet(std::uint16_t port, std::size_t& received) {
  // Reset first so that a failed call reports zero bytes, which the caller's 65536 check counts as
  // a failure.
  received = 0;
  const HINTERNET session =
      ::WinHttpOpen(L"bench", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  const HINTERNET connection = ::WinHttpConnect(session, L"localhost", port, 0);
  // WINHTTP_FLAG_SECURE makes this an HTTPS request for the same path the engine's client fetches
  // in main.
  const HINTERNET request =
      ::WinHttpOpenRequest(connection, L"GET", L"/private/releases/stable/update-v2.json", nullptr, WINHTTP_NO_REFERER,
                           WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE);
  bool ok = request != nullptr &&
            ::WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
            ::WinHttpReceiveResponse(request, nullptr);
  std::vector<std::uint8_t> buffer(64 * 1024);
  DWORD read = 0;
  // The loop ends on a read of zero bytes, the end of the body, or on a failed read. The 64 KiB
  // manifest may arrive in one read or in several.
  while (ok && ::WinHttpReadData(request, buffer.data(), static_cast<DWORD>(buffer.size()), &read) && read > 0) {
    received += read;
  }
  ::WinHttpCloseHandle(request);
  ::WinHttpCloseHandle(connection);
  ::WinHttpCloseHandle(session);
  return ok;
}

// The engine's HTTPS client alone, the body counted and dropped.
class CountingSink final : public engine::ResponseSink {
 public:
  Result Head(const engine::ResponseHead&) noexcept override { return Result{}; }
  // Only the byte count is kept, so this figure includes no parsing or copying of the body.
  Result Body(const std::uint8_t*, std::size_t size) noexcept override {
    received += size;
    return Result{};
  }
  Result End() noexcept override { return Result{}; }
  std::size_t received = 0;
};

}  // namespace

int main(int argc, char** argv) {
  // With no argument there are 200 rounds. A non-numeric argument gives 0, so no advance round
  // runs, and fetches below is still 1.
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
  std::string why;
  if (!engine::testing::TestOrigin::Available(why) || !engine::testing::TestOrigin::TrustTestRoot()) {
    std::printf("no loopback origin: %s\n", why.c_str());
    return 1;
  }
  engine::testing::ScratchStore store;
  engine::EngineConfiguration configuration =
      engine::testing::TestConfiguration(store, engine::testing::TestOrigin::MainPort());
  // These are the default wait limits, the same ones the direct HttpsGet below receives, so both
  // are measured under equal limits.
  configuration.waits = engine::WaitLimits{};
  engine::WebsiteUpdateEngine updater(configuration);

  // The record the advance writes, for the baseline of the same size.
  engine::ControlRecord record;
  // A record holding Floor(2), the shape the advance writes, is encoded only so that the bare
  // baseline protects and writes a payload of the same size.
  record.has_high_water = true;
  record.high_water = engine::testing::Floor(2);
  zolmen::SecureBytes encoded;
  if (!engine::EncodeControlRecord(record, encoded)) {
    std::printf("the control record could not be encoded\n");
    return 1;
  }
  const std::vector<std::uint8_t> plain(encoded.begin(), encoded.end());

  Figures advance;
  Figures bare_store;
  int failures = 0;
  // The first advance, from Floor(1) to Floor(1), is not timed. Round i then expects Floor(i + 1)
  // and writes Floor(i + 2): round 0 moves 1 to 2 and round 1 moves 2 to 3, so each compare should
  // find what the previous round wrote.
  if (!updater.CompareAndAdvanceHighWater(engine::testing::Floor(1), engine::testing::Floor(1)).ok()) ++failures;
  for (int i = 0; i < rounds; ++i) {
    const auto a = Clock::now();
    if (!updater.CompareAndAdvanceHighWater(engine::testing::Floor(i + 1), engine::testing::Floor(i + 2)).ok()) {
      ++failures;
    }
    // The engine and the baseline run back to back in each round, so drift in disk or system load
    // falls on both figures alike.
    const auto b = Clock::now();
    if (!BareRoundTrip(plain, store.path())) ++failures;
    const auto c = Clock::now();
    advance.Add(b - a);
    bare_store.Add(c - b);
  }

  // The manifest is 65536 bytes of one letter. Every fetch path below counts a failure unless
  // exactly this size comes back.
  const std::string manifest(64 * 1024, 'm');
  engine::testing::TestOrigin::SetManifest(std::vector<std::uint8_t>(manifest.begin(), manifest.end()));
  Figures fetch;
  Figures bare_get;
  Figures client;
  // There are half as many fetch rounds as advance rounds, but at least one: 200 gives 100, and 1
  // gives 1.
  const int fetches = rounds / 2 > 0 ? rounds / 2 : 1;
  for (int i = 0; i < fetches; ++i) {
    ManifestResponse response;
    std::size_t received = 0;
    const auto a = Clock::now();
    if (!updater.FetchManifest(engine::testing::Authorization(), response).ok() || response.body.size() != 65536) {
      ++failures;
    }
    const auto b = Clock::now();
    if (!BareGet(engine::testing::TestOrigin::MainPort(), received) || received != 65536) ++failures;
    const auto c = Clock::now();
    // A fresh sink each round makes received count only this round's body.
    CountingSink sink;
    const engine::OriginEndpoint origin{L"localhost", engine::testing::TestOrigin::MainPort(), std::nullopt};
    if (!engine::HttpsGet(origin, engine::WaitLimits{}, L"/private/releases/stable/update-v2.json", {}, nullptr, sink)
             .ok() ||
        sink.received != 65536) {
      ++failures;
    }
    const auto d = Clock::now();
    fetch.Add(b - a);
    bare_get.Add(c - b);
    client.Add(d - c);
  }

  std::printf("update engine beside the platform calls it cannot avoid (ms; %d and %d rounds, alternating)\n", rounds,
              fetches);
  std::printf("%-44s %9s %9s\n", "", "median", "p99");
  std::printf("%-44s %9.3f %9.3f\n", "compareAndAdvanceHighWater", advance.Median(), advance.Percentile(0.99));
  std::printf("%-44s %9.3f %9.3f\n", "bare DPAPI round trip + write/flush/rename", bare_store.Median(),
              bare_store.Percentile(0.99));
  // The targets are only printed. The exit code depends on failures alone.
  std::printf("%-44s %9.2f (target at most 1.30)\n", "ratio of medians", advance.Median() / bare_store.Median());
  std::printf("%-44s %9.3f %9.3f\n", "fetchManifest (64 KiB)", fetch.Median(), fetch.Percentile(0.99));
  std::printf("%-44s %9.3f %9.3f\n", "bare WinHTTP GET (64 KiB)", bare_get.Median(), bare_get.Percentile(0.99));
  std::printf("%-44s %9.2f (target at most 1.10)\n", "ratio of medians", fetch.Median() / bare_get.Median());
  std::printf("%-44s %9.3f %9.3f\n", "  of which the engine's HTTPS client alone", client.Median(),
              client.Percentile(0.99));
  std::printf("failures: %d\n", failures);
  return failures == 0 ? 0 : 1;
}
