// A second process on the engine's store, for the tests that need several:
//   store_worker race DIR EVENT EXPECTED NEXT
//     waits for the named event, then advances the floor from EXPECTED to
//     NEXT (sequences of testing::Floor); the exit code is the result code.
//   store_worker write DIR JOURNAL
//     advances the floor one sequence at a time and wipes every fourth step,
//     writing "B <floor after the step> <advance|wipe>" before and "E" after
//     each step to JOURNAL (flushed), until it is killed or has made 100000
//     steps.
//   store_worker download DIR PORT URL SIZE SHA256 SIGNER TIMESTAMP ...
//     downloads and verifies from the loopback origin on PORT, over and
//     over until it is killed, alternately the package the arguments
//     describe and one whose last check fails (the same package named with
//     another signer), so that a kill can land in any step of either.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cwchar>
#include <string>

#include "engine_test_support.h"
#include "updater/engine/control_store.h"
#include "updater/engine/website_update_engine.h"

namespace engine = zolmen::windows_updater::engine;
using zolmen::windows_updater::HighWater;

namespace {

engine::EngineConfiguration On(const wchar_t* directory) {
  engine::EngineConfiguration configuration;
  configuration.origin_host = L"localhost";
  configuration.store_directory = directory;
  configuration.store_lock_ms = 20000;
  return configuration;
}

int Race(const wchar_t* directory, const wchar_t* event_name, std::uint32_t expected, std::uint32_t next) {
  const HANDLE event = ::OpenEventW(SYNCHRONIZE, FALSE, event_name);
  if (event == nullptr || ::WaitForSingleObject(event, 30000) != WAIT_OBJECT_0) return 200;
  ::CloseHandle(event);
  engine::WebsiteUpdateEngine updater(On(directory));
  return static_cast<int>(
      updater.CompareAndAdvanceHighWater(engine::testing::Floor(expected), engine::testing::Floor(next)).code);
}

void Journal(HANDLE journal, const std::string& line) {
  DWORD written = 0;
  ::WriteFile(journal, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  ::FlushFileBuffers(journal);
}

int Write(const wchar_t* directory, const wchar_t* journal_path) {
  const HANDLE journal = ::CreateFileW(journal_path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
  if (journal == INVALID_HANDLE_VALUE) return 201;
  // Ends a line an earlier writer's kill may have cut short.
  Journal(journal, "\n");
  engine::WebsiteUpdateEngine updater(On(directory));
  for (int step = 0; step < 100000; ++step) {
    HighWater floor;
    if (!updater.ReadHighWater(floor).ok()) return 202;
    const bool wipe = step % 4 == 3;
    const std::uint32_t after = wipe ? floor.sequence : floor.sequence + 1;
    Journal(journal, "B " + std::to_string(after) + (wipe ? " wipe\n" : " advance\n"));
    if (wipe) {
      engine::testing::WriteBytes(std::wstring(directory) + L"\\" + engine::kManifestFileName, {1, 2, 3});
      if (!updater.CancelAndDeleteForRemoteWipe().ok()) return 203;
    } else {
      const HighWater expected = floor.sequence == 0 ? engine::testing::Floor(1) : floor;
      if (!updater.CompareAndAdvanceHighWater(expected, engine::testing::Floor(after)).ok()) return 204;
    }
    Journal(journal, "E\n");
  }
  return 0;
}

int Download(wchar_t** argv) {
  engine::EngineConfiguration configuration = On(argv[2]);
  configuration.connection_port = static_cast<std::uint16_t>(std::wcstoul(argv[3], nullptr, 10));
  configuration.expected_publisher = argv[9];
  engine::WebsiteUpdateEngine updater(configuration);
  zolmen::windows_updater::ReleaseRecord release;
  release.release_id = L"rel_2026.12-a_1";
  release.sequence = 2;
  release.manifest_sha256 = std::wstring(64, L'b');
  release.url = argv[4];
  release.size_bytes = std::wcstoull(argv[5], nullptr, 10);
  release.package_sha256 = argv[6];
  release.certificate_sha256 = argv[7];
  release.timestamp_certificate_sha256 = argv[8];
  release.publisher = argv[9];
  release.package_identity = argv[10];
  release.package_full_name = argv[11];
  release.package_version = argv[12];
  std::atomic<bool> never{false};
  for (int round = 0; round < 100000; ++round) {
    zolmen::windows_updater::ReleaseRecord attempt = release;
    if (round % 2 == 1) attempt.certificate_sha256 = std::wstring(64, L'0');
    zolmen::windows_updater::VerifiedMsix verified;
    // A pause after each attempt, so that kills also find a finished one.
    if (updater.DownloadAndVerify(attempt, engine::testing::Authorization(), never, verified).ok()) ::Sleep(200);
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 6 && std::wcscmp(argv[1], L"race") == 0) {
    return Race(argv[2], argv[3], static_cast<std::uint32_t>(std::wcstoul(argv[4], nullptr, 10)),
                static_cast<std::uint32_t>(std::wcstoul(argv[5], nullptr, 10)));
  }
  if (argc == 4 && std::wcscmp(argv[1], L"write") == 0) return Write(argv[2], argv[3]);
  if (argc == 13 && std::wcscmp(argv[1], L"download") == 0) return Download(argv);
  return 100;
}
