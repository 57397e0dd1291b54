#pragma once
// One running instance per interactive logon.
#include <windows.h>

#include "zolmen/unique_handle.h"

namespace zolmen {

inline constexpr wchar_t kSingleInstanceMutexName[] = L"Local\\ZOLMEN.DorivevAvazoduzi.SingleInstance";

enum class InstanceClaim {
  first,        // this process holds the mutex
  unprotected,  // no mutex could be created; the process runs without the rule
  second,       // another instance holds it
};

struct SingleInstance {
  InstanceClaim claim = InstanceClaim::unprotected;
  unique_kernel_handle mutex;  // held for the life of the first instance
};

// Creates (or opens) the instance mutex, not initially owned.
[[nodiscard]] SingleInstance ClaimSingleInstance() noexcept;

// Asks the running instance to bring its window forward by broadcasting the
// show-existing-window message. True when the broadcast was posted.
[[nodiscard]] bool SignalRunningInstance() noexcept;

}  // namespace zolmen
