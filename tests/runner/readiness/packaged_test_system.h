#pragma once
// The install-system table of a packaged, non-elevated process whose files
// have only their default data stream: what a real installation shows, and
// what this platform cannot (it has no package identity, reports every
// token as elevated and cannot enumerate streams). Test programs only.
#include <windows.h>

#include <string>

#include "install_system.h"

namespace zolmen::readiness::test {

struct PackagedProcess {
  bool elevated = false;
  // Called with each path whose streams are enumerated, before the answer.
  void (*on_stream_probe)(const wchar_t* path) = nullptr;
};

// The table; `process` is read at every call and must outlive its use.
[[nodiscard]] const InstallSystem& PackagedTestSystem(const PackagedProcess* process);

}  // namespace zolmen::readiness::test
