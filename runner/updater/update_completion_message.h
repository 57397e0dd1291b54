#pragma once
// The window message by which the updater's workers tell the main window
// that completions wait to be delivered on the platform thread. It carries
// no data (both parameters 0).
#include <windows.h>

namespace zolmen {

inline constexpr UINT kUpdateCompletionMessage = WM_APP + 0x5A2;  // 0x85A2
static_assert(kUpdateCompletionMessage == 0x85A2);

}  // namespace zolmen
