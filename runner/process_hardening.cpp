#include "process_hardening.h"

#include <windows.h>

namespace zolmen {
namespace {

void ReportHardeningFailure(const wchar_t* step) noexcept {
  ::OutputDebugStringW(L"ZOLMEN: Windows process hardening failed: ");
  ::OutputDebugStringW(step);
  ::OutputDebugStringW(L".\n");
}

}  // namespace

bool ApplyProcessHardening() noexcept {
  // Application folder and System32 only: no current directory, no PATH.
  if (!::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    ReportHardeningFailure(L"DLL search policy");
    return false;
  }

  // No images from remote shares and none labelled low integrity. System32
  // is deliberately not preferred: the engine and plug-ins live beside the
  // executable.
  PROCESS_MITIGATION_IMAGE_LOAD_POLICY policy{};
  policy.NoRemoteImages = 1;
  policy.NoLowMandatoryLabelImages = 1;
  if (!::SetProcessMitigationPolicy(ProcessImageLoadPolicy, &policy, sizeof(policy))) {
    ReportHardeningFailure(L"image load policy");
    return false;
  }
  return true;
}

}  // namespace zolmen
