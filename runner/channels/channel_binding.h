#pragma once
// The one way a native service is bound to its method channel: the channel
// is created on the engine's messenger with the standard codec and exactly
// one handler; on the way out the handler is removed first, so the engine
// stops delivering calls, and only then is the channel released.
#include <flutter/binary_messenger.h>
#include <flutter/encodable_value.h>
#include <flutter/method_channel.h>

#include <memory>

namespace zolmen::channels {

class ChannelBinding {
 public:
  using Handler = flutter::MethodCallHandler<flutter::EncodableValue>;

  ChannelBinding(flutter::BinaryMessenger* messenger, const char* name, Handler handler);
  ~ChannelBinding();
  ChannelBinding(const ChannelBinding&) = delete;
  ChannelBinding& operator=(const ChannelBinding&) = delete;

  // Removes the handler now. An owner that must undo an effect on the system
  // calls this first, so no call can arrive while it does so.
  void Unbind() noexcept;

 private:
  std::unique_ptr<flutter::MethodChannel<flutter::EncodableValue>> channel_;
};

}  // namespace zolmen::channels
