// A second host for the revoke tests: builds its own authority core on a
// state directory, registers one authorisation of the test binding and
// acquires with it, optionally after a start signal and holding the lease
// until told to stop. Exit code: 100 when granted, else the result code.
//
//   revoke_lease_holder <directory> <instance> <revision> <value fill> <go event|-> <held event|-> <stop event|->
#include <windows.h>

#include <cstdlib>
#include <string>

#include "revoke/revoke_authority_core.h"
#include "revoke/revoke_crypto.h"
#include "revoke_test_support.h"

namespace {

constexpr int kGranted = 100;
constexpr int kUsage = 64;
constexpr DWORD kWaitMs = 30000;

HANDLE OpenNamedEvent(const wchar_t* name) {
  if (std::wstring(name) == L"-") return nullptr;
  return ::OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, name);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  using namespace zolmen::revoke;
  if (argc != 8) return kUsage;
  const std::uint64_t instance = std::wcstoull(argv[2], nullptr, 10);
  const std::uint64_t revision = std::wcstoull(argv[3], nullptr, 10);
  const auto fill = static_cast<std::uint8_t>(std::wcstoul(argv[4], nullptr, 16));
  const HANDLE go = OpenNamedEvent(argv[5]);
  const HANDLE held = OpenNamedEvent(argv[6]);
  const HANDLE stop = OpenNamedEvent(argv[7]);

  RevokeAuthorityCore core(argv[1], instance);
  if (go != nullptr && ::WaitForSingleObject(go, kWaitMs) != WAIT_OBJECT_0) return kUsage;
  const AcquireResult acquired = testing::AcquireWith(core, revision, testing::Block(fill));
  if (!acquired.status.succeeded) return static_cast<int>(acquired.status.code);
  if (held != nullptr) ::SetEvent(held);
  if (stop != nullptr) ::WaitForSingleObject(stop, kWaitMs);
  // The lease is left to the end of the process, as a host that stops would.
  return kGranted;
}
