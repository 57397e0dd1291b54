// The tray through the real main window on the stand-in engine: the channel
// as the application calls it, and the window messages that the main window
// routes to the tray icon.
#include <flutter/flutter_engine.h>
#include <gtest/gtest.h>
#include <standin_channel_client.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channels/windows_tray_channel.h"
#include "channels/windows_tray_icon.h"
#include "flutter_window.h"
#include "registered_messages.h"
#include "tray_recorder.h"
#include "window_test_support.h"

namespace zolmen::channels {
namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using flutter_standin::ChannelReply;
using flutter_standin::ReplyKind;
using testing::TrayRecorder;

constexpr char kChannel[] = "de.dizurarozu.ruviderar/windows_tray";

using test_support::PumpUntil;

// The condition never holds, so this just dispatches messages until the limit of 50 passes.
void Pump() {
  PumpUntil([] { return false; }, 50);
}

// The argument defaults to null, which is what a call without arguments sends.
ChannelReply Call(const std::string& method, const EncodableValue& argument = EncodableValue()) {
  return flutter_standin::CallMethod(kChannel, method, argument);
}

// Passes only if the reply is a success carrying exactly this boolean.
void ExpectAnswer(const ChannelReply& reply, bool value, const char* what) {
  EXPECT_EQ(reply.kind, ReplyKind::success) << what;
  EXPECT_EQ(reply.value, EncodableValue(value)) << what;
}

class TrayWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<FlutterWindow>(flutter::DartProject(L"data"), std::nullopt);
    ASSERT_TRUE(window_->Create(L"tray window test", {10, 10}, {640, 480}));
    handle_ = window_->GetHandle();
    // The test waits until the window is shown, because the tray tests compare visibility before
    // and after closing.
    PumpUntil([this] { return IsWindowVisible(handle_) != FALSE; });
    ASSERT_TRUE(IsWindowVisible(handle_));
  }
  void TearDown() override {
    window_.reset();
    Pump();
  }

  bool Visible() const { return IsWindowVisible(handle_) != FALSE; }
  bool Alive() const { return IsWindow(handle_) != FALSE; }

  // Closing goes through the window procedure, as the close button does.
  void Close() {
    SendMessageW(handle_, WM_CLOSE, 0, 0);
    Pump();
  }

  // Declared before window_, so it exists before the window builds its tray and records that
  // tray's delete when the window goes.
  TrayRecorder recorder_;
  std::unique_ptr<FlutterWindow> window_;
  HWND handle_ = nullptr;
};

TEST_F(TrayWindowTest, SetEnabledTakesOneBareBoolean) {
  const std::vector<std::pair<const char*, EncodableValue>> wrong = {
      {"null", EncodableValue()},
      {"integer 1", EncodableValue(1)},
      {"string true", EncodableValue(std::string("true"))},
      {"map holding a boolean",
       EncodableValue(EncodableMap{{EncodableValue(std::string("enabled")), EncodableValue(true)}})},
      {"list holding a boolean", EncodableValue(EncodableList{EncodableValue(true)})},
  };
  // Each wrong shape gets the same error code and message, with null details.
  for (const auto& [name, argument] : wrong) {
    const ChannelReply reply = Call("setEnabled", argument);
    EXPECT_EQ(reply.kind, ReplyKind::error) << name;
    EXPECT_EQ(reply.code, "invalid_arguments") << name;
    EXPECT_EQ(reply.message, "setEnabled requires one boolean argument.") << name;
    EXPECT_TRUE(reply.details.IsNull()) << name;
  }
  EXPECT_TRUE(recorder_.shell.empty()) << "refused calls change nothing";
  Close();
  // None of the refused calls enabled the tray, so WM_CLOSE destroys the window.
  EXPECT_FALSE(Alive()) << "still disabled: closing closes";
}

TEST_F(TrayWindowTest, OtherNamesAreNotImplemented) {
  // Method names are matched exactly: a change of case, a plural or an empty name is not
  // implemented.
  for (const char* method : {"SetEnabled", "setenabled", "notifyNewMessages", "hide", ""}) {
    EXPECT_EQ(Call(method, EncodableValue(true)).kind, ReplyKind::not_implemented) << method;
  }
}

TEST_F(TrayWindowTest, ClosingHidesToTheTrayAndTheIconBringsTheWindowBack) {
  ExpectAnswer(Call("setEnabled", EncodableValue(true)), true, "enable");
  ASSERT_EQ(recorder_.Requests(NIM_ADD).size(), 1u);
  EXPECT_EQ(recorder_.Requests(NIM_ADD)[0].record.hWnd, handle_);

  Close();
  // With the tray on, closing keeps the window alive but hidden, and shows the first-hide balloon.
  EXPECT_TRUE(Alive());
  EXPECT_FALSE(Visible());
  ASSERT_EQ(recorder_.Balloons().size(), 1u);
  EXPECT_EQ(std::wstring(recorder_.Balloons()[0].record.szInfoTitle), L"ZOLMEN работает в фоне");

  // A double click on the icon arrives as the icon's callback message.
  SendMessageW(handle_, kTrayCallbackMessage, 0, MAKELPARAM(WM_LBUTTONDBLCLK, 1));
  EXPECT_TRUE(Visible());
  EXPECT_EQ(GetForegroundWindow(), handle_);

  Close();
  EXPECT_FALSE(Visible());
  // Hiding again sends no second balloon; the count stays at 1.
  EXPECT_EQ(recorder_.Balloons().size(), 1u) << "the first-hide balloon is shown once";

  // A second start of the program broadcasts this message.
  const UINT show_existing = ShowExistingWindowMessage();
  ASSERT_NE(show_existing, 0u);
  SendMessageW(handle_, show_existing, 0, 0);
  EXPECT_TRUE(Visible());
}

TEST_F(TrayWindowTest, NewMessagesBalloonWhileHiddenAndFlashWhileInTheBackground) {
  // Tray off, window visible and in front: the call answers true and neither flashes nor balloons.
  // Its argument is ignored.
  ExpectAnswer(Call("notifyNewMessage", EncodableValue(std::string("ignored"))), true,
               "visible in the foreground, tray off");
  ExpectAnswer(Call("setEnabled", EncodableValue(true)), true, "enable");
  Close();
  recorder_.Clear();

  // Worked trace: a balloon at 100000, none at 103000 (3 s later), one at 111000 (11 s after the
  // first).
  recorder_.now = 100000;
  ExpectAnswer(Call("notifyNewMessage"), true, "first while hidden");
  recorder_.now += 3000;
  ExpectAnswer(Call("notifyNewMessage", EncodableValue(EncodableMap{})), true, "3 s later");
  EXPECT_EQ(recorder_.Balloons().size(), 1u);
  recorder_.now += 8000;
  ExpectAnswer(Call("notifyNewMessage"), true, "11 s after the first");
  ASSERT_EQ(recorder_.Balloons().size(), 2u);
  EXPECT_EQ(std::wstring(recorder_.Balloons()[1].record.szInfo), L"Новое сообщение");
  EXPECT_TRUE(recorder_.flashes.empty());

  // A select event on the icon restores the window, which the flash part of the test needs.
  SendMessageW(handle_, kTrayCallbackMessage, 0, MAKELPARAM(NIN_SELECT, 1));
  ASSERT_TRUE(Visible());
  // A plain static window takes the foreground, so the main window is visible but in the
  // background.
  HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 200, 100, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(other, nullptr);
  SetForegroundWindow(other);
  Pump();
  if (GetForegroundWindow() != other) {
    DestroyWindow(other);
    GTEST_SKIP() << "this display cannot move the foreground";
  }
  ExpectAnswer(Call("notifyNewMessage"), true, "visible in the background");
  ASSERT_EQ(recorder_.flashes.size(), 1u);
  EXPECT_EQ(recorder_.flashes[0].hwnd, handle_);
  EXPECT_EQ(recorder_.Balloons().size(), 2u) << "a visible window gets no balloon";
  DestroyWindow(other);
}

TEST_F(TrayWindowTest, DisablingWhileHiddenShowsTheWindowAndRemovesTheIcon) {
  ExpectAnswer(Call("setEnabled", EncodableValue(true)), true, "enable");
  Close();
  ASSERT_FALSE(Visible());
  // Disabling while hidden answers false, shows the window and removes the icon.
  ExpectAnswer(Call("setEnabled", EncodableValue(false)), false, "disable");
  EXPECT_TRUE(Visible());
  EXPECT_EQ(recorder_.Requests(NIM_DELETE).size(), 1u);
  Close();
  EXPECT_FALSE(Alive()) << "disabled again: closing closes";
}

// Worked trace: a restart while off gives 0 adds; enabling gives 1; a restart while on gives 2.
TEST_F(TrayWindowTest, TaskbarRestartAddsTheIconAgainOnlyWhenEnabled) {
  const UINT taskbar_created = TaskbarCreatedMessage();
  ASSERT_NE(taskbar_created, 0u);
  SendMessageW(handle_, taskbar_created, 0, 0);
  EXPECT_TRUE(recorder_.Requests(NIM_ADD).empty());
  ExpectAnswer(Call("setEnabled", EncodableValue(true)), true, "enable");
  SendMessageW(handle_, taskbar_created, 0, 0);
  EXPECT_EQ(recorder_.Requests(NIM_ADD).size(), 2u);
}

// Chooses "Выйти" in the icon's menu once it is open.
void CALLBACK ChooseExit(HWND, UINT, UINT_PTR timer, DWORD) {
  // The timer keeps firing until the menu exists. It is killed before the keys are posted, so they
  // are sent only once.
  HWND menu = FindWindowW(L"#32768", nullptr);
  if (menu == nullptr) return;
  KillTimer(nullptr, timer);
  PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
  PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
  PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
}

TEST_F(TrayWindowTest, TheMenusExitCommandClosesTheWindowEvenWhileEnabled) {
  ExpectAnswer(Call("setEnabled", EncodableValue(true)), true, "enable");
  const UINT_PTR timer = SetTimer(nullptr, 0, 100, ChooseExit);
  ASSERT_NE(timer, 0u);
  PostMessageW(handle_, kTrayCallbackMessage, 0, MAKELPARAM(WM_CONTEXTMENU, 1));
  // The exit command destroys the window even though the tray is enabled; the loop waits for that.
  PumpUntil([this] { return !Alive(); });
  KillTimer(nullptr, timer);
  EXPECT_FALSE(Alive());
  // Exactly one delete: the icon is removed on the way out.
  EXPECT_EQ(recorder_.Requests(NIM_DELETE).size(), 1u);
}

TEST(TrayChannelWithoutIconTest, EveryCallAnswersFalse) {
  flutter::FlutterEngine engine(flutter::DartProject(L"data"));
  // A channel given no icon answers success false to every method. This includes a name the
  // window's channel reports as not implemented.
  WindowsTrayChannel channel(engine.messenger(), nullptr);
  for (const char* method : {"setEnabled", "notifyNewMessage", "unknown"}) {
    ExpectAnswer(Call(method, EncodableValue(1)), false, method);
  }
}

}  // namespace
}  // namespace zolmen::channels
