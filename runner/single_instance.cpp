#include "single_instance.h"

#include "registered_messages.h"

namespace zolmen {

SingleInstance ClaimSingleInstance() noexcept {
  SingleInstance result;
  const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, kSingleInstanceMutexName);
  const DWORD error = ::GetLastError();  // read before any other call can change it
  if (mutex == nullptr) return result;   // start-up goes on without protection
  result.mutex.reset(mutex);
  result.claim = error == ERROR_ALREADY_EXISTS ? InstanceClaim::second : InstanceClaim::first;
  return result;
}

bool SignalRunningInstance() noexcept {
  const UINT message = ShowExistingWindowMessage();
  if (message == 0) return false;
  // Lets the receiving instance take the foreground, which it could not do
  // on its own while another program is in front.
  ::AllowSetForegroundWindow(ASFW_ANY);
  return ::PostMessageW(HWND_BROADCAST, message, 0, 0) != FALSE;
}

}  // namespace zolmen
