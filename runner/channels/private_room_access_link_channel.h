#pragma once
// "app.zolmen.dizozuzazez/private_room_access_links": hands the access link
// the program was started with to the application and erases it once the
// application acknowledges it.
#include <flutter/binary_messenger.h>
#include <flutter/encodable_value.h>
#include <flutter/method_call.h>
#include <flutter/method_result.h>

#include <memory>
#include <optional>

#include "channel_binding.h"
#include "zolmen/secret_text.h"

namespace zolmen::channels {

class PrivateRoomAccessLinkChannel {
 public:
  // The link is moved in; moving it wipes the source.
  PrivateRoomAccessLinkChannel(flutter::BinaryMessenger* messenger, std::optional<SecretText> initial_link);
  PrivateRoomAccessLinkChannel(const PrivateRoomAccessLinkChannel&) = delete;
  PrivateRoomAccessLinkChannel& operator=(const PrivateRoomAccessLinkChannel&) = delete;

 private:
  void HandleMethodCall(const flutter::MethodCall<flutter::EncodableValue>& call,
                        std::unique_ptr<flutter::MethodResult<flutter::EncodableValue>> result);

  std::optional<SecretText> link_;
  ChannelBinding binding_;  // last: bound after the link is in place, unbound before it is wiped
};

}  // namespace zolmen::channels
