// Entry point of ZOLMEN.exe: hardening, the single-instance rule, COM, the
// Flutter project, the main window and the message loop.
#include <windows.h>
#include <objbase.h>

#include <flutter/dart_project.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channels/access_link.h"
#include "command_line.h"
#include "debug_console.h"
#include "flutter_window.h"
#include "process_hardening.h"
#include "single_instance.h"

namespace {

constexpr wchar_t kDataFolder[] = L"data";
constexpr wchar_t kWindowTitle[] = L"ZOLMEN";
constexpr zolmen::Win32Window::Point kWindowOrigin{10, 10};
constexpr zolmen::Win32Window::Size kWindowSize{1280, 800};
constexpr int kMinimumClientWidth = 720;
constexpr int kMinimumClientHeight = 520;

// Leaves the apartment on every path out of the run, after the window is gone.
class ComApartment {
 public:
  ComApartment() noexcept : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComApartment() {
    if (SUCCEEDED(result_)) ::CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  [[nodiscard]] bool entered() const noexcept { return SUCCEEDED(result_); }

 private:
  HRESULT result_;
};

// Runs the message loop until WM_QUIT; the exit code it carries, or 1 when
// the loop itself fails.
int RunMessageLoop() noexcept {
  MSG message{};
  for (;;) {
    const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(static_cast<DWORD>(message.wParam));
    if (got == -1) {
      ::OutputDebugStringW(L"ZOLMEN: the Windows message loop failed.\n");
      return 1;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

int RunWindow(zolmen::SingleInstance& instance) {
  if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::IsDebuggerPresent()) zolmen::AttachDebugConsole();

  const ComApartment apartment;
  if (!apartment.entered()) {
    ::OutputDebugStringW(L"ZOLMEN: COM initialization failed; startup was stopped.\n");
    instance.mutex.reset();
    return 1;
  }

  flutter::DartProject project(kDataFolder);
  std::vector<std::string> arguments = zolmen::ReadUtf8CommandLine();
  // Link text never reaches the application through its arguments.
  std::optional<zolmen::SecretText> initial_link =
      zolmen::channels::ExtractInitialAccessLink(arguments, zolmen::channels::LinkScreening::kRemoveAll);
  project.set_dart_entrypoint_arguments(std::move(arguments));

  int exit_code = 1;
  {
    zolmen::FlutterWindow window(project, std::move(initial_link));
    window.SetMinimumSize(kMinimumClientWidth, kMinimumClientHeight);
    if (window.Create(kWindowTitle, kWindowOrigin, kWindowSize)) {
      window.SetQuitOnDestroy(true);
      exit_code = RunMessageLoop();
    }
  }
  return exit_code;
}

}  // namespace

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
  // First: the policies govern every library loaded from here on.
  if (!zolmen::ApplyProcessHardening()) return 1;

  zolmen::SingleInstance instance = zolmen::ClaimSingleInstance();
  if (instance.claim == zolmen::InstanceClaim::second) {
    (void)zolmen::SignalRunningInstance();
    return 0;
  }

  // The first instance's mutex stays held until the process ends.
  const int exit_code = RunWindow(instance);
  (void)instance.mutex.release();
  return exit_code;
}
