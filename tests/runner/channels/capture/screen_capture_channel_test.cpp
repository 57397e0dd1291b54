// The screen-capture channel through a real main window on the stand-in
// engine, called the way the application calls it.
#include <gtest/gtest.h>

#include <flutter/standard_method_codec.h>
#include <standin_channel_client.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "channels/screen_capture_channel.h"
#include "flutter_window.h"
#include "window_test_support.h"

namespace zolmen::channels {
namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using flutter_standin::ReplyKind;

// Every call here is sent to this channel name.
constexpr char kChannel[] = "de.dizurarozu.ruviderar/screen_capture";

// What this system answers to the exclusion affinity, asked on a window of
// our own: the channel must report exactly that, never more.
bool SystemAcceptsCaptureExclusion() {
  // A plain STATIC window of this thread, so the answer reflects the system alone. A failed
  // creation counts as refusal.
  const HWND probe = ::CreateWindowExW(0, L"STATIC", L"probe", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                       ::GetModuleHandleW(nullptr), nullptr);
  const bool accepted = probe != nullptr && ::SetWindowDisplayAffinity(probe, WDA_EXCLUDEFROMCAPTURE) != FALSE;
  // The probe window is destroyed whichever way the affinity call went.
  if (probe != nullptr) ::DestroyWindow(probe);
  return accepted;
}

using test_support::PumpUntil;

class ScreenCaptureChannelTest : public testing::Test {
 protected:
  void SetUp() override {
    // Builds the real main window and pumps messages until it is visible, so each call reaches a
    // channel attached to a shown window.
    window_ = std::make_unique<FlutterWindow>(flutter::DartProject(L"data"), std::nullopt);
    ASSERT_TRUE(window_->Create(L"capture test", {10, 10}, {640, 480}));
    PumpUntil([this] { return ::IsWindowVisible(window_->GetHandle()) != FALSE; });
  }
  void TearDown() override { window_.reset(); }

  static flutter_standin::ChannelReply Call(const std::string& method, const EncodableValue& argument) {
    return flutter_standin::CallMethod(kChannel, method, argument);
  }

  std::unique_ptr<FlutterWindow> window_;
};

TEST_F(ScreenCaptureChannelTest, ProtectionReplyIsWhatTheSystemAnswered) {
  const bool accepted = SystemAcceptsCaptureExclusion();
  // Repeating each value checks that setting the current state again gives the same answer; the
  // order covers on, on again, off and off again.
  for (const bool protect : {true, true, false, false}) {
    const auto reply = Call("setProtected", EncodableValue(protect));
    ASSERT_EQ(reply.kind, ReplyKind::success) << protect;
    // When the system accepts the affinity, the reply is true even for turning protection off.
    EXPECT_EQ(reply.value, EncodableValue(accepted)) << protect;
    if (accepted) {
      // 0xFFFF matches neither WDA_NONE nor WDA_EXCLUDEFROMCAPTURE, so a value that was never read
      // cannot pass.
      DWORD affinity = 0xFFFF;
      ASSERT_TRUE(::GetWindowDisplayAffinity(window_->GetHandle(), &affinity));
      EXPECT_EQ(affinity, protect ? static_cast<DWORD>(WDA_EXCLUDEFROMCAPTURE) : static_cast<DWORD>(WDA_NONE));
    }
  }
}

TEST_F(ScreenCaptureChannelTest, OnlyTheBoolAlternativeIsAccepted) {
  // None of these is the bool alternative: integers 1 and 0 are not taken as true and false, and a
  // bool inside a map or list is not unwrapped.
  const std::vector<std::pair<const char*, EncodableValue>> refused = {
      {"int32 1", EncodableValue(int32_t{1})},
      {"int64 0", EncodableValue(int64_t{0})},
      {"string true", EncodableValue(std::string("true"))},
      {"null", EncodableValue()},
      {"map with bool", EncodableValue(EncodableMap{{EncodableValue("protected"), EncodableValue(true)}})},
      {"list with bool", EncodableValue(EncodableList{EncodableValue(true)})},
  };
  for (const auto& [name, argument] : refused) {
    const auto reply = Call("setProtected", argument);
    // Every refusal carries the same code and message, with null details.
    ASSERT_EQ(reply.kind, ReplyKind::error) << name;
    EXPECT_EQ(reply.code, "invalid_arguments") << name;
    EXPECT_EQ(reply.message, "setProtected requires one boolean argument.") << name;
    EXPECT_TRUE(reply.details.IsNull()) << name;
  }
}

TEST_F(ScreenCaptureChannelTest, OtherNamesAreNotImplemented) {
  // Names match exactly: case changes, one character more or less, the empty name and a plausible
  // getter are all unknown.
  for (const char* name : {"setprotected", "SetProtected", "setProtectedd", "setProtecte", "", "isProtected"}) {
    EXPECT_EQ(Call(name, EncodableValue(true)).kind, ReplyKind::not_implemented) << '"' << name << '"';
  }
}

// Filled by RecordReply from the reply callback; done is what the pump loop waits for.
struct ThreadedReply {
  bool done = false;
  DWORD thread = 0;
  std::vector<uint8_t> bytes;
};

// A null data pointer leaves bytes empty, which decodes as no reply. The thread id is stored
// before done is set.
void RecordReply(const uint8_t* data, size_t size, void* user_data) {
  auto* reply = static_cast<ThreadedReply*>(user_data);
  reply->thread = ::GetCurrentThreadId();
  if (data != nullptr) reply->bytes.assign(data, data + size);
  reply->done = true;
}

// Sends the encoded call through the raw send entry point, so the reply callback itself can be
// observed. A valid call and a refused int32 argument must both answer on the test's own thread,
// which is the thread pumping the window.
TEST_F(ScreenCaptureChannelTest, RepliesArriveOnThePlatformThread) {
  const auto& codec = flutter::StandardMethodCodec::GetInstance();
  for (const EncodableValue& argument : {EncodableValue(true), EncodableValue(int32_t{1})}) {
    flutter::MethodCall<EncodableValue> call("setProtected", std::make_unique<EncodableValue>(argument));
    const auto message = codec.EncodeMethodCall(call);
    ThreadedReply reply;
    ASSERT_TRUE(FlutterStandinSendToPlatform(FlutterStandinCurrentEngine(), kChannel, message->data(), message->size(),
                                             RecordReply, &reply));
    PumpUntil([&reply] { return reply.done; });
    ASSERT_TRUE(reply.done);
    EXPECT_EQ(reply.thread, ::GetCurrentThreadId());
    // An empty reply would decode as no_reply, so this shows that a success or an error was
    // actually sent.
    EXPECT_NE(flutter_standin::DecodeReply(reply.bytes).kind, ReplyKind::no_reply);
  }
}

TEST_F(ScreenCaptureChannelTest, ProtectionIsLiftedBeforeTheWindowGoes) {
  // Without the affinity there is no protection to lift.
  if (!SystemAcceptsCaptureExclusion()) GTEST_SKIP() << "this system refuses the capture-exclusion affinity";
  ASSERT_EQ(Call("setProtected", EncodableValue(true)).value, EncodableValue(true));

  // The last message a window gets; its handle is still valid here.
  static HWND watched = nullptr;
  // The hook is a captureless lambda turned into a function pointer, so it can reach the window
  // and the result only through statics. If the hook never sees WM_DESTROY, 0xFFFF stays and the
  // expectation fails.
  static DWORD affinity_at_end = 0xFFFF;
  watched = window_->GetHandle();
  // WH_CALLWNDPROCRET runs after the window procedure returns from WM_DESTROY, so the affinity it
  // reads is what the window's own destroy handling left. The hook covers only this thread.
  const HHOOK hook = ::SetWindowsHookExW(
      WH_CALLWNDPROCRET,
      [](int code, WPARAM wparam, LPARAM lparam) -> LRESULT {
        const auto* info = reinterpret_cast<const CWPRETSTRUCT*>(lparam);
        if (code >= 0 && info->hwnd == watched && info->message == WM_DESTROY) {
          ::GetWindowDisplayAffinity(watched, &affinity_at_end);
        }
        return ::CallNextHookEx(nullptr, code, wparam, lparam);
      },
      nullptr, ::GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  ::DestroyWindow(window_->GetHandle());
  ::UnhookWindowsHookEx(hook);
  EXPECT_EQ(affinity_at_end, static_cast<DWORD>(WDA_NONE));
}

// ApplyCaptureProtection must answer false for a null handle, a destroyed handle, another thread's
// window and another process's window.
TEST(ApplyCaptureProtection, RefusesWindowsItMayNotChange) {
  EXPECT_FALSE(ApplyCaptureProtection(nullptr, true));

  const HWND gone = ::CreateWindowExW(0, L"STATIC", L"gone", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                      ::GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(gone, nullptr);
  ::DestroyWindow(gone);
  // The handle value survives DestroyWindow but no longer names a live window.
  EXPECT_FALSE(ApplyCaptureProtection(gone, true));

  // A window of another thread of this process.
  const HWND mine = ::CreateWindowExW(0, L"STATIC", L"mine", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                      ::GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(mine, nullptr);
  // Starts true, so only the call on the other thread can make it false; join makes the value be
  // read after that call ends.
  bool from_other_thread = true;
  std::thread([&] { from_other_thread = ApplyCaptureProtection(mine, true); }).join();
  EXPECT_FALSE(from_other_thread);
  DWORD affinity = 0xFFFF;
  // The refusal must also leave the window's affinity untouched.
  ASSERT_TRUE(::GetWindowDisplayAffinity(mine, &affinity));
  EXPECT_EQ(affinity, static_cast<DWORD>(WDA_NONE));
  ::DestroyWindow(mine);

  // The desktop window belongs to another process.
  EXPECT_FALSE(ApplyCaptureProtection(::GetDesktopWindow(), true));
}

}  // namespace
}  // namespace zolmen::channels
