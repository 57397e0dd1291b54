#pragma once
// "app.zolmen.dizozuzazez/private_room_access_links": hands the access link
// the program was started with to the application and erases it once the
// application acknowledges it.
#include <flutter/binary_messenger.h>
#include <flutter/encodable_value.h>
#include <flutter/method_channel.h>

#include <memory>
#include <optional>
#include <string>

namespace zolmen::channels {

class PrivateRoomAccessLinkChannel {
 public:
  // The link is moved in; the source is left empty.
  PrivateRoomAccessLinkChannel(flutter::BinaryMessenger* messenger,
                               std::optional<std::string>& initial_link);
  ~PrivateRoomAccessLinkChannel();
  PrivateRoomAccessLinkChannel(const PrivateRoomAccessLinkChannel&) = delete;
  PrivateRoomAccessLinkChannel& operator=(const PrivateRoomAccessLinkChannel&) = delete;

 private:
  void HandleMethodCall(const flutter::MethodCall<flutter::EncodableValue>& call,
                        std::unique_ptr<flutter::MethodResult<flutter::EncodableValue>> result);

  std::optional<std::string> link_;
  std::unique_ptr<flutter::MethodChannel<flutter::EncodableValue>> channel_;
};

}  // namespace zolmen::channels
