/*
 * Routes the tray's shell, flash and clock calls through a function table: the real calls by
 * default, or a table a test installs in an atomic pointer read on every use.
 */
#include "windows_tray_system.h"

#include <atomic>

namespace zolmen::channels {
namespace {

BOOL RealNotifyIcon(DWORD message, NOTIFYICONDATAW* data) noexcept { return ::Shell_NotifyIconW(message, data); }

BOOL RealFlashWindow(FLASHWINFO* info) noexcept { return ::FlashWindowEx(info); }

ULONGLONG RealTickCount() noexcept { return ::GetTickCount64(); }

constexpr TraySystem kRealSystem{&RealNotifyIcon, &RealFlashWindow, &RealTickCount};

std::atomic<const TraySystem*> installed_system{nullptr};

}  // namespace

const TraySystem& RealTraySystem() noexcept { return kRealSystem; }

const TraySystem& CurrentTraySystem() noexcept {
  // Acquire pairs with the release store, so a table filled before installation is seen whole.
  const TraySystem* system = installed_system.load(std::memory_order_acquire);
  return system != nullptr ? *system : kRealSystem;
}

void SetTraySystemForTesting(const TraySystem* system) noexcept {
  installed_system.store(system, std::memory_order_release);
}

}  // namespace zolmen::channels
