// One whole readiness verification with a 64 MiB "sqlite3.dll", beside a
// bare baseline that reads the same file, hashes it with CNG and loads it
// once, alternating in one process.
//
// Usage: readiness_bench.exe [iterations]   (default 15)
// It builds an installation in bin/readiness-bench (this program as
// "ZOLMEN.exe", the library padded to 64 MiB, readiness files written by the
// release tool's library) and runs the measurement there, because the
// verification vouches only for the program it runs in. The package
// identity, the token and the stream listing come from the packaged test
// system, as in the install tests; everything else is the real verification.
#include <windows.h>
#include <bcrypt.h>

#include <zolmen/unique_cng.h>
#include <zolmen/unique_handle.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "install_fixture.h"
#include "install_paths.h"
#include "packaged_test_system.h"
#include "readiness_verification.h"
#include "release_configuration.h"
#include "release_signing.h"

namespace {

using namespace zolmen::readiness;

constexpr std::uint64_t kLibrarySize = 64ull * 1024 * 1024;

double NowMs() {
  static const LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    ::QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::wstring SelfPath() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

// The least a program can do with the library: read it whole, hash it with
// CNG in one call, load it from its full path and release it.
bool BareReadHashLoad(const std::wstring& library) {
  zolmen::unique_file file(::CreateFileW(library.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  LARGE_INTEGER size{};
  if (!file || !::GetFileSizeEx(file.get(), &size)) return false;
  std::vector<std::uint8_t> content(static_cast<std::size_t>(size.QuadPart));
  DWORD read = 0;
  if (!::ReadFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &read, nullptr) ||
      read != content.size()) {
    return false;
  }
  zolmen::unique_bcrypt_alg algorithm;
  zolmen::unique_bcrypt_hash hash;
  std::uint8_t digest[32];
  if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(algorithm.put(), BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
      !BCRYPT_SUCCESS(::BCryptCreateHash(algorithm.get(), hash.put(), nullptr, 0, nullptr, 0, 0)) ||
      !BCRYPT_SUCCESS(::BCryptHashData(hash.get(), content.data(), static_cast<ULONG>(content.size()), 0)) ||
      !BCRYPT_SUCCESS(::BCryptFinishHash(hash.get(), digest, sizeof(digest), 0))) {
    return false;
  }
  zolmen::unique_module module(
      ::LoadLibraryExW(library.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
  return static_cast<bool>(module);
}

// Inside the installation: both measurements, alternating.
int Measure(const std::wstring& configuration_path, int iterations) {
  const std::vector<std::uint8_t> bytes = test::ReadBytes(configuration_path);
  const zolmen::release::ConfigurationResult configuration =
      zolmen::release::ReadReleaseConfiguration(std::string(bytes.begin(), bytes.end()));
  if (!configuration.error.empty()) return 3;
  const ReadinessPinSet& pins = configuration.configuration.pins;
  test::PackagedProcess process;
  const InstallSystem& system = test::PackagedTestSystem(&process);
  const std::wstring library = JoinPath(*InstallFolderOf(SelfPath()), L"sqlite3.dll");

  std::vector<double> verification;
  std::vector<double> bare;
  for (int i = 0; i < iterations; ++i) {
    double start = NowMs();
    if (!VerifyReadiness(pins, system)) {
      std::fprintf(stderr, "the verification gave no report\n");
      return 4;
    }
    verification.push_back(NowMs() - start);
    start = NowMs();
    if (!BareReadHashLoad(library)) return 5;
    bare.push_back(NowMs() - start);
  }
  const double verification_median = Median(verification);
  const double bare_median = Median(bare);
  std::printf("readiness verification, 64 MiB sqlite3.dll, %d runs\n", iterations);
  std::printf("  full verification  median %8.2f ms  best %8.2f ms  worst %8.2f ms\n", verification_median,
              *std::min_element(verification.begin(), verification.end()),
              *std::max_element(verification.begin(), verification.end()));
  std::printf("  read+hash+load     median %8.2f ms  best %8.2f ms  worst %8.2f ms\n", bare_median,
              *std::min_element(bare.begin(), bare.end()), *std::max_element(bare.begin(), bare.end()));
  std::printf("  ratio of medians   %.3fx (target at most 1.1x)\n", verification_median / bare_median);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 4 && std::wcscmp(argv[1], L"--measure") == 0) return Measure(argv[2], _wtoi(argv[3]));
  const int iterations = argc > 1 ? std::max(1, _wtoi(argv[1])) : 15;

  const std::wstring self = SelfPath();
  const std::wstring bin = *InstallFolderOf(self);
  const std::wstring root = JoinPath(bin, L"readiness-bench");
  const zolmen::SecureBytes key = zolmen::release::CreateSigningKey();
  const test::InstallationParts parts = {self, L"ZOLMEN.exe", JoinPath(bin, L"sqlite3.dll"), kLibrarySize,
                                         test::EngineFiles::none};
  const ReadinessPinSet pins = test::BuildInstallation(root, parts, key);
  if (!pins.enabled) {
    std::fprintf(stderr, "the installation could not be built\n");
    return 1;
  }
  const std::wstring program = JoinPath(root, L"ZOLMEN.exe");
  std::wstring command = L"\"" + program + L"\" --measure \"" + JoinPath(root, test::kConfigurationFileName) + L"\" " +
                         std::to_wstring(iterations);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, root.c_str(), &startup,
                        &info)) {
    std::fprintf(stderr, "the installed program did not start\n");
    return 1;
  }
  ::WaitForSingleObject(info.hProcess, INFINITE);
  DWORD code = 1;
  ::GetExitCodeProcess(info.hProcess, &code);
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  test::RemoveTree(root);
  return static_cast<int>(code);
}
