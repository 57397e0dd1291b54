// Holds a store's named mutex or its fence file for a lock test.
// Usage: sealvault_lock_holder mutex|fence|abandon NAME-OR-PATH READY-EVENT RELEASE-EVENT
//   mutex:   owns the named mutex until RELEASE-EVENT is set
//   fence:   opens the fence file, locks its whole range, waits likewise
//   abandon: owns the named mutex and exits without releasing it
#include <windows.h>
#include <shellapi.h>

#include <cwchar>

namespace {

int hold(const wchar_t* kind, const wchar_t* target, HANDLE ready, HANDLE release) {
  HANDLE held = nullptr;
  if (std::wcscmp(kind, L"fence") == 0) {
    held = ::CreateFileW(target, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
    if (held == INVALID_HANDLE_VALUE) return 3;
    OVERLAPPED whole{};
    if (!::LockFileEx(held, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
      return 4;
    }
  } else {
    held = ::CreateMutexW(nullptr, FALSE, target);
    if (held == nullptr || ::WaitForSingleObject(held, 5000) != WAIT_OBJECT_0) return 5;
    if (std::wcscmp(kind, L"abandon") == 0) {
      ::SetEvent(ready);
      return 0;  // the system marks the mutex abandoned
    }
  }
  ::SetEvent(ready);
  ::WaitForSingleObject(release, 30000);
  return 0;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argv == nullptr || argc != 5) return 2;
  HANDLE ready = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[3]);
  HANDLE release = ::OpenEventW(SYNCHRONIZE, FALSE, argv[4]);
  if (ready == nullptr || release == nullptr) return 2;
  return hold(argv[1], argv[2], ready, release);
}
