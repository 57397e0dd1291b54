/*
 * Routes tray method calls to the WindowsTrayIcon the channel was given and replies with the
 * icon's boolean result. setEnabled needs exactly a boolean argument, while notifyNewMessage
 * ignores its arguments.
 */
#include "windows_tray_channel.h"

#include "method_channel_args.h"

namespace zolmen::channels {
namespace {

constexpr char kChannelName[] = "de.dizurarozu.ruviderar/windows_tray";

constexpr char kSetEnabled[] = "setEnabled";
constexpr char kNotifyNewMessage[] = "notifyNewMessage";

constexpr char kSetEnabledMessage[] = "setEnabled requires one boolean argument.";

void HandleTrayCall(WindowsTrayIcon* tray_icon, const flutter::MethodCall<EncodableValue>& call,
                    MethodResultPtr result) {
  // This is checked before the method name. Without an icon, every call replies false, even a
  // malformed setEnabled or an unknown method.
  if (tray_icon == nullptr) {
    result->Success(EncodableValue(false));
    return;
  }
  const std::string& method = call.method_name();
  if (method == kSetEnabled) {
    const bool* enabled = ReadBool(call.arguments());
    if (enabled == nullptr) {
      ReplyError(*result, kInvalidArguments, kSetEnabledMessage);
      return;
    }
    result->Success(EncodableValue(tray_icon->SetEnabled(*enabled)));
    return;
  }
  if (method == kNotifyNewMessage) {
    result->Success(EncodableValue(tray_icon->NotifyNewMessage()));
    return;
  }
  result->NotImplemented();
}

}  // namespace

WindowsTrayChannel::WindowsTrayChannel(flutter::BinaryMessenger* messenger, WindowsTrayIcon* tray_icon)
    : tray_icon_(tray_icon),
      binding_(messenger, kChannelName,
               [this](const flutter::MethodCall<EncodableValue>& call, MethodResultPtr result) {
                 HandleTrayCall(tray_icon_, call, std::move(result));
               }) {}

}  // namespace zolmen::channels
