// The tray icon against a real top-level window: what it asks of the shell,
// what happens to the window, the balloon clock and the context menu.
#include <gtest/gtest.h>

#include <cwchar>
#include <memory>
#include <string>

#include "channels/windows_tray_icon.h"
#include "tray_recorder.h"

namespace zolmen::channels {
namespace {

using testing::TrayRecorder;

// One window class serves every test window in this file, the fixture's own and the second window
// that takes the foreground away from it.
constexpr wchar_t kClassName[] = L"ZolmenTrayIconTestWindow";

// Counts WM_CLOSE messages that reach any test window. It is global because a window procedure has
// nowhere else to report. It is never reset between tests, so the exit test zeroes it before
// counting.
int close_requests = 0;
int deactivations = 0;  // times a test window lost the foreground

// Returning 0 for WM_CLOSE skips DefWindowProcW, which would destroy the window, so a test can see
// that a close was asked for while the window lives on. WM_ACTIVATE is counted and then still gets
// the default handling.
LRESULT CALLBACK TestWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CLOSE) {
    ++close_requests;
    return 0;
  }
  if (message == WM_ACTIVATE && LOWORD(wparam) == WA_INACTIVE) ++deactivations;
  return DefWindowProcW(window, message, wparam, lparam);
}

// Returns nullptr if either registration or creation failed, and callers assert on that.
HWND CreateTestWindow(const wchar_t* title) {
  // Local static: the class is registered once per process, although SetUp calls this for every
  // test and a second RegisterClassW of the same name would fail. A failed registration stays 0,
  // so every later call returns nullptr.
  static const ATOM registered = [] {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = TestWindowProc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = kClassName;
    return RegisterClassW(&window_class);
  }();
  if (registered == 0) return nullptr;
  HWND window = CreateWindowExW(0, kClassName, title, WS_OVERLAPPEDWINDOW, 20, 20, 400, 300, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  if (window != nullptr) {
    // The window is shown and brought forward because the tests read IsWindowVisible and the
    // foreground. The system may refuse SetForegroundWindow, which the flash test checks for and
    // skips on.
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
  }
  return window;
}

// Drains this thread's queue without blocking. Posted messages, such as the close request that
// RequestExit causes, only reach TestWindowProc when something dispatches them.
void Pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

class TrayIconTest : public ::testing::Test {
 protected:
  // recorder_ is a member and already exists here, so the tray is built while the recording system
  // is installed and all of its shell requests are seen.
  void SetUp() override {
    window_ = CreateTestWindow(L"tray icon test");
    ASSERT_NE(window_, nullptr);
    tray_ = std::make_unique<WindowsTrayIcon>(window_);
  }
  // The tray is released first, while its window still exists and the recorder still records the
  // removal. Pump then delivers whatever the destruction queued.
  void TearDown() override {
    tray_.reset();
    if (window_ != nullptr) DestroyWindow(window_);
    Pump();
  }

  bool Visible() const { return IsWindowVisible(window_) != FALSE; }

  // Declared before tray_, so it is constructed before the tray and destroyed after it; the
  // recording system covers the tray's whole life.
  TrayRecorder recorder_;
  HWND window_ = nullptr;
  std::unique_ptr<WindowsTrayIcon> tray_;
};

// Reads the fixed array up to its first null character.
std::wstring Text(const wchar_t* field) { return std::wstring(field); }

TEST_F(TrayIconTest, EnablingAddsTheIconWithVersion4AndDisablingRemovesIt) {
  // Disabling an icon that does not exist answers false and sends nothing to the shell.
  EXPECT_FALSE(tray_->SetEnabled(false)) << "disabling what is off";
  EXPECT_TRUE(recorder_.shell.empty());

  // A successful enable sends exactly two requests in order: the add, then the version request for
  // the same uID.
  EXPECT_TRUE(tray_->SetEnabled(true));
  ASSERT_EQ(recorder_.shell.size(), 2u);
  const auto& add = recorder_.shell[0];
  EXPECT_EQ(add.message, static_cast<DWORD>(NIM_ADD));
  // These fields are compared as raw numbers, so any change to the record's size, flags or
  // callback message shows up here.
  EXPECT_EQ(add.record.cbSize, 976u);
  EXPECT_EQ(add.record.hWnd, window_);
  EXPECT_EQ(add.record.uID, 1u);
  EXPECT_EQ(add.record.uFlags, 0x87u);
  EXPECT_EQ(add.record.uCallbackMessage, 0x8051u);
  EXPECT_NE(add.record.hIcon, nullptr) << "the system icon stands in for a missing resource";
  EXPECT_EQ(Text(add.record.szTip), L"ZOLMEN");
  const auto& version = recorder_.shell[1];
  EXPECT_EQ(version.message, static_cast<DWORD>(NIM_SETVERSION));
  EXPECT_EQ(version.record.uID, 1u);
  EXPECT_EQ(version.record.uVersion, 4u);

  // The answer reads as "an icon is shown after this call": true while it exists, false after
  // disabling or after a refused add.
  EXPECT_TRUE(tray_->SetEnabled(true)) << "enabling again keeps the icon";
  EXPECT_EQ(recorder_.Requests(NIM_ADD).size(), 1u);

  EXPECT_FALSE(tray_->SetEnabled(false));
  const auto deletes = recorder_.Requests(NIM_DELETE);
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].record.hWnd, window_);
  EXPECT_EQ(deletes[0].record.uID, 1u);
}

TEST_F(TrayIconTest, ClosingHidesOnlyWhileEnabledAndShowsTheFirstHideBalloonOnce) {
  // With the tray off, HideToTray answers false and leaves the window shown, so the caller's close
  // goes on.
  EXPECT_FALSE(tray_->HideToTray()) << "disabled: the window closes normally";
  EXPECT_TRUE(Visible());

  ASSERT_TRUE(tray_->SetEnabled(true));
  EXPECT_TRUE(tray_->HideToTray());
  EXPECT_FALSE(Visible());
  auto balloons = recorder_.Balloons();
  ASSERT_EQ(balloons.size(), 1u);
  // The balloon travels as a NIM_MODIFY whose flags are the info flag alone, which is how
  // recorder_.Balloons() picks it out.
  EXPECT_EQ(balloons[0].record.uFlags, static_cast<UINT>(NIF_INFO));
  EXPECT_EQ(balloons[0].record.dwInfoFlags, 0x81u);
  EXPECT_EQ(balloons[0].record.uID, 1u);
  EXPECT_EQ(Text(balloons[0].record.szInfoTitle), L"ZOLMEN работает в фоне");
  EXPECT_EQ(Text(balloons[0].record.szInfo),
            L"Новые сообщения придут сюда. Чтобы выйти, нажмите на значок правой кнопкой и "
            L"выберите «Выйти».");

  // Restoring and hiding again sends no second balloon: the first-hide balloon appears once within
  // this tray object's life.
  tray_->RestoreWindow();
  EXPECT_TRUE(Visible());
  EXPECT_TRUE(tray_->HideToTray());
  EXPECT_FALSE(Visible());
  EXPECT_EQ(recorder_.Balloons().size(), 1u) << "no second first-hide balloon";
}

TEST_F(TrayIconTest, NewMessageBalloonsWhileHiddenAreTenSecondsApart) {
  ASSERT_TRUE(tray_->SetEnabled(true));
  ASSERT_TRUE(tray_->HideToTray());
  // Clear drops the add, version and first-hide requests, so the balloon count starts at zero.
  recorder_.Clear();

  struct Step {
    std::uint64_t now;
    bool balloon;
  };
  // The first balloon at 5 s; 3 s later nothing; 9.999 s later nothing;
  // 11 s after the first, the next one; then exactly 10 s after that.
  const Step steps[] = {{5000, true}, {8000, false}, {14999, false}, {16000, true}, {26000, true}};
  // Worked check: the gaps are 3000 and 9999 ms (no balloon), 11000 ms (balloon), then exactly
  // 10000 ms, which still gives one, so the limit is inclusive. The first balloon at 5000 comes
  // 4000 ms after hiding at the recorder's starting time of 1000, so the first-hide balloon does
  // not hold it back.
  std::size_t expected = 0;
  for (const auto& step : steps) {
    recorder_.now = step.now;
    // A held-back balloon still answers true, because the notification was handled.
    EXPECT_TRUE(tray_->NotifyNewMessage()) << "at " << step.now;
    if (step.balloon) ++expected;
    const auto balloons = recorder_.Balloons();
    ASSERT_EQ(balloons.size(), expected) << "at " << step.now;
    EXPECT_EQ(Text(balloons.back().record.szInfoTitle), L"ZOLMEN");
    EXPECT_EQ(Text(balloons.back().record.szInfo), L"Новое сообщение");
    EXPECT_EQ(balloons.back().record.dwInfoFlags, 0x81u);
  }
  EXPECT_TRUE(recorder_.flashes.empty()) << "a hidden window is not flashed";
}

TEST_F(TrayIconTest, NewMessageFlashesAVisibleWindowOnlyOutsideTheForeground) {
  ASSERT_TRUE(SetForegroundWindow(window_));
  // The window is asked for the foreground again because the first check must see it in front. If
  // the system refuses, the rest proves nothing.
  if (GetForegroundWindow() != window_) GTEST_SKIP() << "this display cannot give a window the foreground";
  EXPECT_TRUE(tray_->NotifyNewMessage());
  EXPECT_TRUE(recorder_.flashes.empty()) << "the foreground window is not flashed";

  // A second window takes the foreground, leaving the tray's window visible but in the background.
  HWND other = CreateTestWindow(L"other window");
  ASSERT_NE(other, nullptr);
  SetForegroundWindow(other);
  ASSERT_EQ(GetForegroundWindow(), other);
  EXPECT_TRUE(tray_->NotifyNewMessage());
  ASSERT_EQ(recorder_.flashes.size(), 1u);
  const FLASHWINFO& flash = recorder_.flashes[0];
  // These are the exact values passed to the flash call; a zero count and a zero timeout are part
  // of what is expected.
  EXPECT_EQ(flash.cbSize, 32u);
  EXPECT_EQ(flash.hwnd, window_);
  EXPECT_EQ(flash.dwFlags, 15u);
  EXPECT_EQ(flash.uCount, 0u);
  EXPECT_EQ(flash.dwTimeout, 0u);

  // Minimising still takes the flash path: flashes grows to 2 and no balloon is sent.
  ShowWindow(window_, SW_MINIMIZE);
  EXPECT_TRUE(tray_->NotifyNewMessage()) << "a minimised window counts as visible";
  EXPECT_EQ(recorder_.flashes.size(), 2u);
  EXPECT_TRUE(recorder_.Balloons().empty());
  DestroyWindow(other);
}

TEST_F(TrayIconTest, DisablingWhileHiddenRestoresTheWindowAndRemovesTheIcon) {
  ASSERT_TRUE(tray_->SetEnabled(true));
  ASSERT_TRUE(tray_->HideToTray());
  // Disabling while hidden answers false, shows the window again and sends one delete.
  EXPECT_FALSE(tray_->SetEnabled(false));
  EXPECT_TRUE(Visible());
  EXPECT_EQ(recorder_.Requests(NIM_DELETE).size(), 1u);
  EXPECT_FALSE(tray_->HideToTray()) << "after disabling, closing closes";
}

TEST_F(TrayIconTest, RefusedIconKeepsTheWindowClosableAndAnswersFalse) {
  recorder_.refuse_add = true;
  EXPECT_FALSE(tray_->SetEnabled(true));
  // The add is refused again, yet the tray stays enabled, which is why the later ReAddIcon tries
  // once more.
  EXPECT_FALSE(tray_->SetEnabled(true)) << "still enabled, still no icon";
  EXPECT_FALSE(tray_->HideToTray());
  EXPECT_TRUE(Visible());
  // The window is hidden by hand to reach the hidden branch, since HideToTray refuses without an
  // icon.
  ShowWindow(window_, SW_HIDE);
  EXPECT_FALSE(tray_->NotifyNewMessage()) << "hidden with no icon";
  EXPECT_TRUE(recorder_.Balloons().empty());
  // A version request is only sent after an add succeeds, so none appears while adds are refused.
  EXPECT_TRUE(recorder_.Requests(NIM_SETVERSION).empty());

  recorder_.refuse_add = false;
  // The shell accepts again, and ReAddIcon adds because the tray is still enabled. The version
  // request is the sign the add succeeded, and a balloon becomes possible again.
  tray_->ReAddIcon();
  EXPECT_EQ(recorder_.Requests(NIM_SETVERSION).size(), 1u) << "a taskbar restart tries again";
  EXPECT_TRUE(tray_->NotifyNewMessage());
}

TEST_F(TrayIconTest, TaskbarRestartReAddsOnlyWhenEnabled) {
  // While disabled, a taskbar restart sends nothing.
  tray_->ReAddIcon();
  EXPECT_TRUE(recorder_.shell.empty());
  ASSERT_TRUE(tray_->SetEnabled(true));
  // Drops the requests from enabling, so only the re-add is counted.
  recorder_.Clear();
  tray_->ReAddIcon();
  EXPECT_EQ(recorder_.Requests(NIM_ADD).size(), 1u);
}

TEST_F(TrayIconTest, RequestExitRemovesTheIconDisablesAndAsksTheWindowToClose) {
  ASSERT_TRUE(tray_->SetEnabled(true));
  // The counter is global and outlives each test.
  close_requests = 0;
  tray_->RequestExit();
  EXPECT_EQ(recorder_.Requests(NIM_DELETE).size(), 1u);
  // The close reaches the window through the queue, so Pump must run before counting. The window
  // survives because TestWindowProc swallows WM_CLOSE.
  Pump();
  EXPECT_EQ(close_requests, 1);
  EXPECT_FALSE(tray_->HideToTray()) << "no longer enabled";
}

TEST_F(TrayIconTest, DestructionRemovesTheIcon) {
  ASSERT_TRUE(tray_->SetEnabled(true));
  // Destroying the tray while it is enabled, without disabling it first, still sends exactly one
  // delete.
  tray_.reset();
  EXPECT_EQ(recorder_.Requests(NIM_DELETE).size(), 1u);
}

TEST_F(TrayIconTest, IconEventsRestoreOrIgnore) {
  struct Case {
    const char* name;
    WORD event;
    WORD icon_id;
    TrayAction action;
  };
  const Case cases[] = {
      {"double click", WM_LBUTTONDBLCLK, 1, TrayAction::restore},
      {"select", NIN_SELECT, 1, TrayAction::restore},
      {"key select", NIN_KEYSELECT, 1, TrayAction::restore},
      {"balloon click", NIN_BALLOONUSERCLICK, 1, TrayAction::restore},
      {"another icon's double click", WM_LBUTTONDBLCLK, 2, TrayAction::none},
      {"another icon's context menu", WM_CONTEXTMENU, 0, TrayAction::none},
      {"mouse move", WM_MOUSEMOVE, 1, TrayAction::none},
      {"left button up", WM_LBUTTONUP, 1, TrayAction::none},
      {"balloon shown", NIN_BALLOONSHOW, 1, TrayAction::none},
  };
  for (const auto& c : cases) {
    // The event goes in the low word of lparam and the icon id in the high word, as MAKELPARAM
    // builds them; wparam is 0. Ids other than 1 give none whatever the event. WM_CONTEXTMENU on
    // id 1 is left out here because it opens a modal menu, which the menu test drives.
    EXPECT_EQ(tray_->InterpretIconEvent(0, MAKELPARAM(c.event, c.icon_id)), c.action) << c.name;
  }
}

TEST_F(TrayIconTest, RestoreShowsUnminimisesAndBringsForward) {
  ShowWindow(window_, SW_HIDE);
  // Restoring a hidden window shows it.
  tray_->RestoreWindow();
  EXPECT_TRUE(Visible());
  ShowWindow(window_, SW_MINIMIZE);
  // Restoring a minimised window also un-minimises it and brings it to the foreground.
  tray_->RestoreWindow();
  EXPECT_FALSE(IsIconic(window_));
  EXPECT_EQ(GetForegroundWindow(), window_);
}

// The menu runs its own modal loop; a timer on this thread acts for the user.
// It waits until this thread's menu window is shown, then moves the
// highlight one item per tick until it rests on the chosen item, and only
// then presses Enter: what it does follows the menu's state, not the time
// the menu took to appear or to take a key.
constexpr int kDismiss = -1;
// Limits the ticks spent on one menu. The tick that makes steps 21 ends the menu without a choice,
// and done stays false, so the test fails instead of hanging.
constexpr int kMaxMenuSteps = 20;

// Global because a TIMERPROC receives no user data; the test resets it before each attempt.
struct MenuScript {
  int item = kDismiss;  // position to choose; kDismiss: close without a choice
  int steps = 0;
  // Set only when Enter was posted on the wanted item, or when a dismissal closed the menu. The
  // test treats false as failure.
  bool done = false;
};
MenuScript menu_script;

// Enumeration callback. It stops at the first visible window of the menu class on this thread,
// writes it through found and returns FALSE to end enumeration; TRUE means keep looking. A class
// name longer than the 16-character buffer is cut off and cannot match.
BOOL CALLBACK FindThreadMenu(HWND window, LPARAM found) {
  wchar_t name[16] = {};
  if (GetClassNameW(window, name, 16) == 0 || std::wcscmp(name, L"#32768") != 0 || !IsWindowVisible(window)) {
    return TRUE;
  }
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

// Returns kDismiss when no item is highlighted, as right after the menu opens. If GetMenuItemCount
// fails with -1, the loop does not run.
int HighlightedItem(HMENU menu) {
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    if (GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_HILITE) return i;
  }
  return kDismiss;
}

void CALLBACK DriveMenu(HWND, UINT, UINT_PTR, DWORD) {
  HWND window = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), FindThreadMenu, reinterpret_cast<LPARAM>(&window));
  // With no menu yet the tick waits for the next one. Once done is set, later ticks do nothing, so
  // they cannot disturb the posted choice.
  if (window == nullptr || menu_script.done) return;
  // MN_GETHMENU asks the menu window for its menu handle, so item states can be read.
  const auto menu = reinterpret_cast<HMENU>(SendMessageW(window, MN_GETHMENU, 0, 0));
  // Three ways out: a dismissal, a menu handle that cannot be read, or too many steps. Only the
  // dismissal sets done, so the other two fail the test.
  if (menu_script.item == kDismiss || menu == nullptr || ++menu_script.steps > kMaxMenuSteps) {
    menu_script.done = menu_script.item == kDismiss;
    EndMenu();
    return;
  }
  // Only one key per tick, and the highlight is read again on the next tick, so the script follows
  // where the key actually landed rather than counting presses.
  if (HighlightedItem(menu) != menu_script.item) {
    PostMessageW(window, WM_KEYDOWN, VK_DOWN, 0);
    return;
  }
  // done is set before Enter, because Enter closes the menu and no later tick would see it.
  menu_script.done = true;
  PostMessageW(window, WM_KEYDOWN, VK_RETURN, 0);
}

TEST_F(TrayIconTest, ContextMenuChoosesOpenExitOrNothing) {
  struct Case {
    const char* name;
    int item;
    TrayAction action;
  };
  // "Открыть", the separator, "Выйти".
  const Case cases[] = {
      {"open", 0, TrayAction::restore}, {"exit", 2, TrayAction::exit}, {"dismissed", kDismiss, TrayAction::none}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A menu closes when its window loses the foreground; an attempt during
    // which another program took it says nothing and is made again.
    TrayAction action = TrayAction::none;
    // Up to three attempts. Only an attempt that lost the foreground is retried; the other checks
    // run once, after the loop.
    for (int attempt = 0; attempt < 3; ++attempt) {
      // Each attempt starts from a fresh script and a zero counter, so a stale done flag or step
      // count from the previous attempt cannot carry over.
      menu_script = MenuScript{c.item, 0, false};
      deactivations = 0;
      // The menu needs its window in front, otherwise it closes as soon as it opens.
      SetForegroundWindow(window_);
      // A thread timer with no window: InterpretIconEvent blocks in the menu's modal loop, and
      // that loop dispatches DriveMenu every 50 ms.
      const UINT_PTR timer = SetTimer(nullptr, 0, 50, DriveMenu);
      ASSERT_NE(timer, 0u);
      // Returns only after the menu has closed, with the action for the chosen item.
      action = tray_->InterpretIconEvent(0, MAKELPARAM(WM_CONTEXTMENU, 1));
      // The timer is killed before Pump so that no further tick runs against later code.
      KillTimer(nullptr, timer);
      Pump();
      if (deactivations == 0) break;
    }
    EXPECT_EQ(deactivations, 0) << "the window lost the foreground in every attempt";
    EXPECT_TRUE(menu_script.done) << "the menu closed before it was chosen from, or the item was never reached";
    EXPECT_EQ(action, c.action);
  }
}

}  // namespace
}  // namespace zolmen::channels
