#include "screen_capture_channel.h"

#include "method_channel_args.h"

namespace zolmen::channels {
namespace {

constexpr char kChannelName[] = "de.dizurarozu.ruviderar/screen_capture";
constexpr char kSetProtected[] = "setProtected";
constexpr char kSetProtectedMessage[] = "setProtected requires one boolean argument.";

// The affinity may only be changed by the thread that owns the window.
bool IsOwnedByCallingThread(HWND window) noexcept {
  if (window == nullptr || !::IsWindow(window)) return false;
  DWORD process_id = 0;
  const DWORD thread_id = ::GetWindowThreadProcessId(window, &process_id);
  return process_id == ::GetCurrentProcessId() && thread_id == ::GetCurrentThreadId();
}

}  // namespace

bool ApplyCaptureProtection(HWND window, bool protect) noexcept {
  if (!IsOwnedByCallingThread(window)) return false;
  return ::SetWindowDisplayAffinity(window, protect ? WDA_EXCLUDEFROMCAPTURE : WDA_NONE) != FALSE;
}

ScreenCaptureChannel::ScreenCaptureChannel(flutter::BinaryMessenger* messenger, HWND window)
    : window_(window),
      binding_(messenger, kChannelName,
               [this](const flutter::MethodCall<EncodableValue>& call, MethodResultPtr result) {
                 HandleMethodCall(call, std::move(result));
               }) {}

ScreenCaptureChannel::~ScreenCaptureChannel() {
  binding_.Unbind();
  // The window may outlive this object; it must not stay hidden from capture
  // once nobody can lift the protection. The channel itself goes after this.
  if (IsOwnedByCallingThread(window_)) (void)::SetWindowDisplayAffinity(window_, WDA_NONE);
}

void ScreenCaptureChannel::HandleMethodCall(const flutter::MethodCall<EncodableValue>& call, MethodResultPtr result) {
  if (call.method_name() != kSetProtected) {
    result->NotImplemented();
    return;
  }
  const bool* protect = ReadBool(call.arguments());
  if (protect == nullptr) {
    ReplyError(*result, kInvalidArguments, kSetProtectedMessage);
    return;
  }
  result->Success(EncodableValue(ApplyCaptureProtection(window_, *protect)));
}

}  // namespace zolmen::channels
