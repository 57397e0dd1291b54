// The update engine's download of a 64 MiB signed package from the loopback
// origin, beside a bare WinHTTP read loop of the same URL, alternating in
// one run:
//  - DownloadAndVerify by a new engine on a new store each round (nothing
//    cached): the download hashed and written to the partial file, flushed,
//    then the package's identity, signer, time stamp and trust checked and
//    its bytes hashed once more before it is named the candidate;
//  - a session, a connection, one GET, 64 KiB reads written to a file; no
//    hashing, no checks.
// After each engine round its parts run alone: the checks on the candidate
// it left (the facts, the system's trust check, the second hash), and its
// transfer (DownloadPackage into a file, then the flush), which divides the
// engine's time; a CNG hash of the package in memory gives the platform's
// hash rate.
//
// Usage (under the loopback origin, see README.md):
//   package_download_bench.exe [rounds] [package folder]
// The folder (default: large-package beside this program) holds large.msix
// and facts.txt as make_large_package.sh writes them.
#include <windows.h>
#include <winhttp.h>

#include <zolmen/unique_handle.h>
#include <zolmen/unique_winhttp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench_timings.h"
#include "engine_test_support.h"
#include "packaging_test_support.h"
#include "readiness/sha256.h"
#include "test_origin.h"
#include "updater/engine/authorization_header.h"
#include "updater/engine/candidate_file.h"
#include "updater/engine/control_store.h"
#include "updater/engine/package_download.h"
#include "updater/engine/package_facts.h"
#include "updater/engine/package_trust.h"
#include "updater/engine/website_update_engine.h"
#include "window_test_support.h"

namespace engine = zolmen::windows_updater::engine;
using namespace zolmen::windows_updater;
using engine::bench::Clock;
using engine::bench::Timings;

namespace {

constexpr wchar_t kBlobPrefix[] = L"/zolmen-closed/windows/blobs/sha256/";
constexpr std::size_t kReadChunk = 64 * 1024;

// The "large.<field>=value" lines of facts.txt.
std::map<std::string, std::wstring> ReadFacts(const std::wstring& folder) {
  std::map<std::string, std::wstring> facts;
  std::ifstream file(std::filesystem::path(folder + L"\\facts.txt"));
  std::string line;
  while (std::getline(file, line)) {
    const std::size_t equals = line.find('=');
    if (line.rfind("large.", 0) != 0 || equals == std::string::npos) continue;
    facts[line.substr(6, equals - 6)] =
        std::wstring(line.begin() + static_cast<std::ptrdiff_t>(equals) + 1, line.end());
  }
  return facts;
}

ReleaseRecord ReleaseFor(std::map<std::string, std::wstring>& facts) {
  ReleaseRecord release;
  release.release_id = L"rel_2026.12-a_1";
  release.sequence = 2;
  release.manifest_sha256 = std::wstring(64, L'b');
  release.url = std::wstring(L"https://localhost") + kBlobPrefix + facts["sha256"] + L".msix";
  release.http_etag = L"\"sha256-" + facts["sha256"] + L"\"";
  release.size_bytes = std::wcstoull(facts["size"].c_str(), nullptr, 10);
  release.package_sha256 = facts["sha256"];
  release.package_identity = facts["name"];
  release.package_full_name = facts["full_name"];
  release.application_id = L"ZolmenClosed";
  release.publisher = facts["publisher"];
  release.package_version = facts["version"];
  release.display_version = L"0.5.1";
  release.certificate_sha256 = facts["signer_sha256"];
  release.timestamp_certificate_sha256 = facts["timestamp_sha256"];
  return release;
}

// The least a program can do to fetch the package: one GET on a new
// session, the body read in 64 KiB chunks and written to a file.
bool BareDownload(std::uint16_t port, const std::wstring& path, const std::wstring& target, std::uint64_t& received) {
  received = 0;
  zolmen::unique_hinternet session(
      ::WinHttpOpen(L"bench", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return false;
  zolmen::unique_hinternet connection(::WinHttpConnect(session.get(), L"localhost", port, 0));
  if (!connection) return false;
  zolmen::unique_hinternet request(::WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr,
                                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                        WINHTTP_FLAG_SECURE));
  if (!request ||
      !::WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !::WinHttpReceiveResponse(request.get(), nullptr)) {
    return false;
  }
  zolmen::unique_file file(
      ::CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  std::vector<std::uint8_t> buffer(kReadChunk);
  for (;;) {
    DWORD read = 0;
    if (!::WinHttpReadData(request.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read)) return false;
    if (read == 0) return true;
    DWORD written = 0;
    if (!::WriteFile(file.get(), buffer.data(), read, &written, nullptr) || written != read) return false;
    received += read;
  }
}

// The engine's transfer alone, as its download runs it (the same reads,
// hash and writes into a file opened the same way), then the flush that
// follows it, timed apart.
bool EngineTransfer(std::uint16_t port, const std::wstring& path, const ReleaseRecord& release,
                    const std::wstring& target, Clock::duration& transfer, Clock::duration& flush) {
  zolmen::SecretWideText header;
  if (!engine::BuildAuthorizationHeader(engine::testing::Authorization(), header)) return false;
  zolmen::unique_file file(::CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) return false;
  engine::PackageTransfer request;
  request.origin = engine::OriginEndpoint{L"localhost", port, std::nullopt};
  request.waits = engine::WaitLimits{};
  request.path = path;
  request.headers = &header;
  request.size = release.size_bytes;
  std::uint8_t digest[32];
  const auto a = Clock::now();
  const bool ok = engine::DownloadPackage(request, file.get(), digest).ok();
  const auto b = Clock::now();
  const bool flushed = ::FlushFileBuffers(file.get()) != FALSE;
  const auto c = Clock::now();
  transfer = b - a;
  flush = c - b;
  return ok && flushed && engine::DigestText(digest) == release.package_sha256;
}

// The platform's hash alone: the package in memory through the same CNG
// stream the engine uses, in the engine's read chunks.
bool HashInMemory(const std::vector<std::uint8_t>& bytes) {
  zolmen::readiness::Sha256Stream hash;
  for (std::size_t at = 0; at < bytes.size(); at += kReadChunk) {
    hash.Update(bytes.data() + at, std::min(kReadChunk, bytes.size() - at));
  }
  std::uint8_t digest[32];
  return hash.Finish(digest);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::wstring folder = argc > 2 ? std::wstring(argv[2], argv[2] + std::strlen(argv[2]))
                                       : zolmen::test_support::BinFolder() + L"\\large-package";
  std::map<std::string, std::wstring> facts = ReadFacts(folder);
  if (facts["sha256"].size() != 64 || facts["size"].empty()) {
    std::printf("no package facts in the folder: run make_large_package.sh first (see README.md)\n");
    return 1;
  }
  std::string why;
  if (!engine::testing::TestOrigin::Available(why)) {
    std::printf("no loopback origin: %s\n", why.c_str());
    return 1;
  }
  if (!zolmen::test_support::TrustTestRoot() || !zolmen::test_support::RegisterPackagingStandIns() ||
      !engine::testing::TestOrigin::Reset()) {
    std::printf("the test prefix could not be prepared\n");
    return 1;
  }
  const ReleaseRecord release = ReleaseFor(facts);
  const std::wstring url_path = kBlobPrefix + facts["sha256"] + L".msix";
  if (!engine::testing::TestOrigin::ServeFile(std::string(url_path.begin(), url_path.end()),
                                              folder + L"\\large.msix")) {
    std::printf("the origin refused to serve the package\n");
    return 1;
  }
  const std::uint16_t port = engine::testing::TestOrigin::MainPort();
  const std::vector<std::uint8_t> package = engine::testing::ReadBytes(folder + L"\\large.msix");

  Timings engine_total;
  Timings bare;
  Timings facts_alone;
  Timings trust_alone;
  Timings rehash_alone;
  Timings hash_in_memory;
  Timings transfer_alone;
  Timings flush_alone;
  int failures = 0;
  const std::atomic<bool> never{false};
  // One round of each first, not counted: libraries loaded, the file in
  // the origin's page cache.
  for (int i = -1; i < rounds; ++i) {
    engine::testing::ScratchStore store;
    engine::EngineConfiguration configuration = engine::testing::TestConfiguration(store, port);
    configuration.download_waits = engine::WaitLimits{};
    VerifiedMsix verified;
    const auto a = Clock::now();
    {
      engine::WebsiteUpdateEngine updater(configuration);
      if (updater.DownloadAndVerify(release, engine::testing::Authorization(), never, verified).code !=
          result_code::kOk) {
        ++failures;
      }
    }
    const auto b = Clock::now();

    const std::wstring candidate = store.File(engine::kCandidateFileName);
    PackageFacts read;
    const auto c = Clock::now();
    if (!ReadPackageFacts(candidate, read).ok() || read.full_name != release.package_full_name) ++failures;
    const auto d = Clock::now();
    if (!CheckPackageTrust(candidate).ok()) ++failures;
    const auto e = Clock::now();
    if (!engine::FileMatches(candidate, release.size_bytes, release.package_sha256)) ++failures;
    const auto f = Clock::now();
    if (!HashInMemory(package)) ++failures;
    const auto g = Clock::now();

    const std::wstring target = store.File(L"bare.msix");
    std::uint64_t received = 0;
    const auto h = Clock::now();
    if (!BareDownload(port, url_path, target, received) || received != release.size_bytes) ++failures;
    const auto j = Clock::now();
    ::DeleteFileW(target.c_str());

    Clock::duration transfer{};
    Clock::duration flush{};
    if (!EngineTransfer(port, url_path, release, target, transfer, flush)) ++failures;
    ::DeleteFileW(target.c_str());
    if (i < 0) continue;
    engine_total.Add(b - a);
    facts_alone.Add(d - c);
    trust_alone.Add(e - d);
    rehash_alone.Add(f - e);
    hash_in_memory.Add(g - f);
    bare.Add(j - h);
    transfer_alone.Add(transfer);
    flush_alone.Add(flush);
  }

  const double mib = static_cast<double>(release.size_bytes) / (1024.0 * 1024.0);
  std::printf("package download from the loopback origin (%.1f MiB; ms; %d rounds, alternating)\n", mib, rounds);
  std::printf("%-56s %9s %9s %9s\n", "", "median", "best", "worst");
  const auto row = [](const char* name, Timings& t) {
    std::printf("%-56s %9.1f %9.1f %9.1f\n", name, t.Median(), t.Best(), t.Worst());
  };
  row("DownloadAndVerify (new engine, new store)", engine_total);
  row("bare WinHTTP read loop into a file", bare);
  std::printf("%-56s %9.2f (target at most 1.15)\n", "ratio of medians", engine_total.Median() / bare.Median());
  std::printf("how the engine's time divides (each part timed alone after the round)\n");
  row("  transfer: download + hash + write (DownloadPackage)", transfer_alone);
  row("  FlushFileBuffers of the downloaded file", flush_alone);
  row("  ReadPackageFacts", facts_alone);
  row("  CheckPackageTrust", trust_alone);
  row("  the second hash of the file (FileMatches)", rehash_alone);
  const double parts = transfer_alone.Median() + flush_alone.Median() + facts_alone.Median() + trust_alone.Median() +
                       rehash_alone.Median();
  std::printf("%-56s %9.1f\n", "  the rest (records, renames, run-to-run spread)", engine_total.Median() - parts);
  std::printf("%-56s %9.1f (%.0f MB/s)\n", "CNG SHA-256 of the package in memory", hash_in_memory.Median(),
              static_cast<double>(release.size_bytes) / 1e3 / hash_in_memory.Median());
  std::printf("%-56s %9.0f MB/s\n", "bare loop throughput",
              static_cast<double>(release.size_bytes) / 1e3 / bare.Median());
  std::printf("failures: %d\n", failures);
  return failures == 0 ? 0 : 1;
}
