#pragma once
// "de.dizurarozu.ruviderar/matrix_rtc_native_runtime": LiveKit audio
// ownership of call runs, and the projection methods that only another
// platform serves. All state lives in the process-wide arbiter.
#include <flutter/binary_messenger.h>

#include "channel_binding.h"

namespace zolmen::channels {

class MediaOwnershipChannel {
 public:
  explicit MediaOwnershipChannel(flutter::BinaryMessenger* messenger);
  MediaOwnershipChannel(const MediaOwnershipChannel&) = delete;
  MediaOwnershipChannel& operator=(const MediaOwnershipChannel&) = delete;

 private:
  ChannelBinding binding_;
};

}  // namespace zolmen::channels
