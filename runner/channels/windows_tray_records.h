#pragma once
// Plain building blocks of the tray icon: the notification-area records, the
// fixed texts, the meaning of icon events and the balloon interval. Nothing
// here calls the system.
#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <string_view>

namespace zolmen::channels {

inline constexpr UINT kTrayIconId = 1;
inline constexpr WORD kTrayIconResourceId = 101;
inline constexpr std::uint64_t BalloonInterval = 10000;  // ms between new-message balloons

inline constexpr UINT kMenuCommandOpen = 1;
inline constexpr UINT kMenuCommandExit = 2;

inline constexpr wchar_t kTrayTooltip[] = L"ZOLMEN";
inline constexpr wchar_t kMenuOpenText[] = L"Открыть";
inline constexpr wchar_t kMenuExitText[] = L"Выйти";
inline constexpr wchar_t kFirstHideTitle[] = L"ZOLMEN работает в фоне";
inline constexpr wchar_t kFirstHideText[] =
    L"Новые сообщения придут сюда. Чтобы выйти, нажмите на значок правой кнопкой и выберите «Выйти».";
inline constexpr wchar_t kNewMessageTitle[] = L"ZOLMEN";
inline constexpr wchar_t kNewMessageText[] = L"Новое сообщение";

// Every record names the main window as owner and the one icon identifier.
[[nodiscard]] NOTIFYICONDATAW MakeAddRecord(HWND window, HICON icon) noexcept;
[[nodiscard]] NOTIFYICONDATAW MakeVersionRecord(HWND window) noexcept;
// Title and text are cut to what the record holds (63 and 255 characters).
[[nodiscard]] NOTIFYICONDATAW MakeBalloonRecord(HWND window, std::wstring_view title, std::wstring_view text) noexcept;
[[nodiscard]] NOTIFYICONDATAW MakeDeleteRecord(HWND window) noexcept;

// Flash caption and taskbar button until the window comes to the foreground.
[[nodiscard]] FLASHWINFO MakeFlashRecord(HWND window) noexcept;

// What a callback of the version-4 icon asks for.
enum class IconEvent { ignore, restore, context_menu };
[[nodiscard]] IconEvent ClassifyIconEvent(LPARAM lparam) noexcept;

// New-message balloons are spaced by BalloonInterval; 0 means none shown yet.
[[nodiscard]] bool IsMessageBalloonDue(std::uint64_t last_balloon_tick, std::uint64_t now) noexcept;

[[nodiscard]] UINT TrayMenuFlags(bool menus_drop_right_aligned) noexcept;

}  // namespace zolmen::channels
