#pragma once
// Window messages registered by name, each registered once per process on
// first use (thread-safe). 0 means the registration failed; such an
// identifier is never matched.
#include <windows.h>

namespace zolmen {

// "ZOLMEN.DorivevAvazoduzi.ShowExistingWindow": a second start asks the
// running instance to bring its window forward.
UINT ShowExistingWindowMessage() noexcept;

// "TaskbarCreated": the shell re-created the taskbar.
UINT TaskbarCreatedMessage() noexcept;

}  // namespace zolmen
