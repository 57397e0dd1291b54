// The main window in process, on the stand-in engine: first-frame showing,
// plug-in order and logical-pixel geometry.
#include <gtest/gtest.h>

#include <flutter_windows.h>
#include <standin_channel_client.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channels/access_link_hosts.h"
#include "flutter_window.h"
#include "freed_memory_check.h"
#include "window_test_support.h"

namespace zolmen {
namespace {

using test_support::PumpUntil;

// Builds a window over the project's "data" folder with no initial link (std::nullopt); each test
// owns its window, and the window is destroyed when the unique_ptr goes out of scope.
std::unique_ptr<FlutterWindow> NewWindow() {
  return std::make_unique<FlutterWindow>(flutter::DartProject(L"data"), std::nullopt);
}

TEST(MainWindow, HiddenUntilTheFirstFrameThenShown) {
  // Registrations pile up across tests in the same process, so the count taken before creation
  // lets the test slice out only what this window registered.
  const std::size_t plugins_before = flutter_standin::RegisteredPlugins().size();
  auto window = NewWindow();
  ASSERT_TRUE(window->Create(L"ZOLMEN", {10, 10}, {1280, 800}));
  const HWND handle = window->GetHandle();
  ASSERT_NE(handle, nullptr);
  // Nothing has been drawn yet: the first frame comes from the message loop.
  EXPECT_FALSE(::IsWindowVisible(handle));
  // PumpUntil runs messages until the predicate holds; the window must turn visible only after the
  // first frame arrives through the loop, not during Create.
  PumpUntil([handle] { return ::IsWindowVisible(handle) != FALSE; });
  EXPECT_TRUE(::IsWindowVisible(handle));

  const std::vector<std::string> all = flutter_standin::RegisteredPlugins();
  // Drops the entries that were there before this window, e.g. with 8 earlier registrations the
  // slice starts at all[8].
  const std::vector<std::string> registered(all.begin() + static_cast<std::ptrdiff_t>(plugins_before), all.end());
  // The order is compared exactly, so registering the same plug-ins in another order fails this
  // check.
  EXPECT_EQ(registered,
            (std::vector<std::string>{"ConnectivityPlusWindowsPlugin", "FileSelectorWindows",
                                      "FlutterSecureStorageWindowsPlugin", "FlutterWebRTCPlugin", "LiveKitPlugin",
                                      "RecordWindowsPluginCApi", "SpeechToTextWindows", "Sqlite3FlutterLibsPlugin"}));

  // The view fills the client area.
  const HWND view = ::GetWindow(handle, GW_CHILD);
  // The first child of the top-level window is taken as the engine's view.
  ASSERT_NE(view, nullptr);
  RECT client{}, child{};
  ::GetClientRect(handle, &client);
  ::GetClientRect(view, &child);
  // Only widths and heights are compared, because each GetClientRect is relative to its own window
  // and so always starts at 0,0.
  EXPECT_EQ(child.right - child.left, client.right - client.left);
  EXPECT_EQ(child.bottom - child.top, client.bottom - client.top);
}

TEST(MainWindow, GeometryFollowsLogicalPixelsAtTheWindowDpi) {
  auto window = NewWindow();
  window->SetMinimumSize(720, 520);
  ASSERT_TRUE(window->Create(L"ZOLMEN", {10, 10}, {1280, 800}));
  const HWND handle = window->GetHandle();
  const UINT dpi = FlutterDesktopGetDpiForHWND(handle);
  // Create takes logical pixels, so every expected physical value is scaled by dpi/96; e.g. at 144
  // DPI the scale is 1.5 and a 1280-wide window becomes 1920 pixels.
  const double scale = dpi / 96.0;

  RECT outer{};
  ::GetWindowRect(handle, &outer);
  // The position is scaled too, so at 1.5 the left edge is expected at 15, not 10.
  EXPECT_EQ(outer.left, static_cast<LONG>(10 * scale));
  EXPECT_EQ(outer.top, static_cast<LONG>(10 * scale));
  EXPECT_EQ(outer.right - outer.left, static_cast<LONG>(1280 * scale));
  EXPECT_EQ(outer.bottom - outer.top, static_cast<LONG>(800 * scale));

  // The minimum is a client size in logical pixels, so the expected tracking size adds the
  // WS_OVERLAPPEDWINDOW frame at the window's own DPI; at 1.5 the 720 width becomes 1080 plus the
  // borders.
  RECT minimum{0, 0, static_cast<LONG>(720 * scale), static_cast<LONG>(520 * scale)};
  ASSERT_TRUE(::AdjustWindowRectExForDpi(&minimum, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi));
  MINMAXINFO info{};
  ::SendMessageW(handle, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.ptMinTrackSize.x, minimum.right - minimum.left);
  EXPECT_EQ(info.ptMinTrackSize.y, minimum.bottom - minimum.top);
}

// Without a SetMinimumSize call the window must leave ptMinTrackSize as the default procedure sets
// it.
TEST(MainWindow, NoMinimumLeavesTheSystemsMinimum) {
  auto window = NewWindow();
  ASSERT_TRUE(window->Create(L"ZOLMEN", {10, 10}, {400, 300}));
  MINMAXINFO ours{};
  ::SendMessageW(window->GetHandle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&ours));
  MINMAXINFO system{};
  ::DefWindowProcW(window->GetHandle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&system));
  EXPECT_EQ(ours.ptMinTrackSize.x, system.ptMinTrackSize.x);
  EXPECT_EQ(ours.ptMinTrackSize.y, system.ptMinTrackSize.y);
}

// A missing data folder must make Create return false; a handle may or may not exist afterwards,
// and if one does it must never have been shown.
TEST(MainWindow, CreationFailsWithoutTheApplicationFiles) {
  FlutterWindow window(flutter::DartProject(L"no-such-data"), std::nullopt);
  EXPECT_FALSE(window.Create(L"ZOLMEN", {10, 10}, {640, 480}));
  if (window.GetHandle() != nullptr) {
    EXPECT_FALSE(::IsWindowVisible(window.GetHandle()));
  }
}

// The initial link the window keeps until its channel exists leaves no copy
// in released memory, whether the window came up or never did.
TEST(MainWindow, TheInitialLinkLeavesNoCopyInReleasedMemory) {
  // A distinctive run of text the watch can search for in released memory without matching
  // unrelated bytes.
  static constexpr char kMarker[] = "WindowLinkMarker0123456";
  // The part after '#' totals 43 characters: "kk" (2) plus the 23-character marker plus 18 'Q's of
  // padding.
  const std::string link = std::string(channels::kAccessLinkPrefix) + "5b1e7c3d-2a4f-4e6d-a8b9-0c1d2e3f4a5b#kk" +
                           kMarker + std::string(43 - 2 - (sizeof kMarker - 1), 'Q');
  // Both a window that comes up and one whose creation fails are checked, since the link must
  // leave no copy on either path.
  for (const wchar_t* data : {L"data", L"no-such-data"}) {
    SCOPED_TRACE(data);
    // Declared before the window, so it is destroyed after the window at the end of each
    // iteration.
    test_support::FreedMemoryWatch watch;
    watch.WatchText(kMarker);
    // A temporary copy of the link goes into SecretText, leaving `link` intact for the next
    // iteration.
    FlutterWindow window{flutter::DartProject(data), SecretText(std::string(link))};
    (void)window.Create(L"ZOLMEN", {10, 10}, {640, 480});
  }
}

}  // namespace
}  // namespace zolmen
