#pragma once
// "app.zolmen.dizozuzazez/windows_closed_chat_revoke_v2": the closed-chat
// revoke authority's channel. Without an enabled authority core every call,
// whatever its method or argument, is refused as disabled; that is the
// composition the main window makes.
#include <flutter/binary_messenger.h>
#include <flutter/encodable_value.h>
#include <flutter/method_call.h>

#include <cstdint>
#include <memory>

#include "channels/channel_binding.h"
#include "channels/method_channel_args.h"

namespace zolmen::revoke {

class RevokeAuthority;

enum class RevokeAuthorityMode : std::uint8_t { disabled = 0, enabled = 1 };

class WindowsClosedChatRevokeChannel {
 public:
  // The default composition: no core, disabled.
  explicit WindowsClosedChatRevokeChannel(flutter::BinaryMessenger* messenger);
  WindowsClosedChatRevokeChannel(flutter::BinaryMessenger* messenger, std::shared_ptr<RevokeAuthority> authority,
                                 RevokeAuthorityMode mode);
  ~WindowsClosedChatRevokeChannel();
  WindowsClosedChatRevokeChannel(const WindowsClosedChatRevokeChannel&) = delete;
  WindowsClosedChatRevokeChannel& operator=(const WindowsClosedChatRevokeChannel&) = delete;

 private:
  void HandleMethodCall(const flutter::MethodCall<flutter::EncodableValue>& call, channels::MethodResultPtr result);
  void HandleAcquire(const flutter::EncodableValue* argument, flutter::MethodResult<flutter::EncodableValue>& result);

  std::shared_ptr<RevokeAuthority> authority_;
  RevokeAuthorityMode mode_;
  channels::ChannelBinding binding_;
};

}  // namespace zolmen::revoke
