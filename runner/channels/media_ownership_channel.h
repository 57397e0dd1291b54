#pragma once
// "de.dizurarozu.ruviderar/matrix_rtc_native_runtime": LiveKit audio
// ownership of call runs, and the projection methods that only another
// platform serves. All state lives in the process-wide arbiter.
#include <flutter/binary_messenger.h>
#include <flutter/encodable_value.h>
#include <flutter/method_channel.h>

#include <memory>

namespace zolmen::channels {

class MediaOwnershipChannel {
 public:
  explicit MediaOwnershipChannel(flutter::BinaryMessenger* messenger);
  ~MediaOwnershipChannel();
  MediaOwnershipChannel(const MediaOwnershipChannel&) = delete;
  MediaOwnershipChannel& operator=(const MediaOwnershipChannel&) = delete;

 private:
  std::unique_ptr<flutter::MethodChannel<flutter::EncodableValue>> channel_;
};

}  // namespace zolmen::channels
