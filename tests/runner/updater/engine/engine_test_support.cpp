/*
 * Supplies the engine tests' inputs and tools: a configuration on a scratch store, high-water
 * floors and authorizations derived from a number or the clock, whole-file byte reads and writes,
 * a worker process started from the test program's own folder, and a file held open so it cannot
 * be deleted. WorkerProcess and HeldOpen each own one Windows handle, which their destructors end
 * and close.
 */
#include "engine_test_support.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace zolmen::windows_updater::engine::testing {

EngineConfiguration TestConfiguration(const ScratchStore& store, std::uint16_t port) {
  EngineConfiguration configuration;
  configuration.origin_host = L"localhost";
  // A port of 0 becomes 443, so callers with no origin still get a valid port.
  configuration.connection_port = port == 0 ? 443 : port;
  configuration.expected_publisher = L"CN=ZOLMEN Test Publisher, O=ZOLMEN Test, C=DE";
  configuration.store_directory = store.path();
  // Every wait is two seconds, so a stuck step fails a test quickly.
  configuration.waits = WaitLimits{2000, 2000, 2000, 2000};
  configuration.store_lock_ms = 5000;
  return configuration;
}

// Each part of the floor comes from the one number. Floor(7) gives "rel_7", sequence 7 and a
// manifest hash of 64 'b' characters, since 7 % 6 is 1. Sequences that differ by a multiple of 6
// share the hash character.
HighWater Floor(std::uint32_t sequence) {
  HighWater floor;
  floor.release_id = L"rel_" + std::to_wstring(sequence);
  floor.sequence = sequence;
  floor.manifest_sha256 = std::wstring(64, static_cast<wchar_t>(L'a' + sequence % 6));
  return floor;
}

UpdateAuthorization Authorization(bool expired) {
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  const std::uint64_t seconds =
      ((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime) / 10000000ull - 11644473600ull;
  UpdateAuthorization authorization;
  authorization.binding_handle = L"bh_test-0123456789";
  authorization.generation = 3;
  // An hour either side of now, so expiry is clear-cut under any small clock drift.
  authorization.expires_at = expired ? seconds - 3600 : seconds + 3600;
  return authorization;
}

std::vector<std::uint8_t> ReadBytes(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  // A missing or unreadable file yields an empty vector, because the unopened stream gives the end
  // iterator at once.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteBytes(const std::wstring& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // True only if the file opened and every byte was written.
  return static_cast<bool>(out);
}

// Also true for a directory, since any attributes at all count.
bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

namespace {

// Upper bound on every wait for a worker to exit.
constexpr DWORD kExitWaitMs = 60000;

std::wstring WorkerPath() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  const std::wstring self(path);
  return self.substr(0, self.find_last_of(L"\\/")) + L"\\update_store_worker.exe";
}

}  // namespace

WorkerProcess::WorkerProcess(const std::wstring& arguments) {
  // At most three starts, 100 ms apart, and the loop stops as soon as one succeeds.
  for (int attempt = 0; attempt < 3 && process_ == nullptr; ++attempt) {
    if (attempt > 0) ::Sleep(100);
    std::wstring command = L"\"" + WorkerPath() + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
      ::CloseHandle(started.hThread);
      process_ = started.hProcess;
    } else {
      // Holds the last failure's code, and it is not cleared if a later attempt starts the
      // process.
      start_error_ = ::GetLastError();
    }
  }
}

WorkerProcess::~WorkerProcess() {
  if (process_ == nullptr) return;
  ::TerminateProcess(process_, 1);
  ::WaitForSingleObject(process_, kExitWaitMs);
  ::CloseHandle(process_);
}

unsigned long WorkerProcess::Wait() const {
  DWORD code = 0xFFFFFFFF;
  // The code stays 0xFFFFFFFF if the worker has not ended within 60 s.
  if (::WaitForSingleObject(process_, kExitWaitMs) == WAIT_OBJECT_0) ::GetExitCodeProcess(process_, &code);
  return code;
}

// Keeps the handle open, so Wait can still read exit code 1 afterwards and the destructor still
// closes it.
void WorkerProcess::Kill() const {
  ::TerminateProcess(process_, 1);
  ::WaitForSingleObject(process_, kExitWaitMs);
}

HeldOpen::HeldOpen(const std::wstring& path)
    : handle_(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)) {}
HeldOpen::~HeldOpen() { Release(); }
bool HeldOpen::held() const { return handle_ != INVALID_HANDLE_VALUE; }
// Can be called repeatedly; after the first call the handle is marked invalid and later calls do
// nothing.
void HeldOpen::Release() {
  if (held()) ::CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
}

}  // namespace zolmen::windows_updater::engine::testing
