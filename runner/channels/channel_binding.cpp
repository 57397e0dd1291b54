/*
 * Creates a standard-codec method channel with one handler; teardown clears the handler before
 * releasing the channel, and Unbind lets an owner clear it earlier.
 */
#include "channel_binding.h"

#include <flutter/standard_method_codec.h>

#include <utility>

namespace zolmen::channels {

ChannelBinding::ChannelBinding(flutter::BinaryMessenger* messenger, const char* name, Handler handler)
    : channel_(std::make_unique<flutter::MethodChannel<flutter::EncodableValue>>(
          messenger, name, &flutter::StandardMethodCodec::GetInstance())) {
  channel_->SetMethodCallHandler(std::move(handler));
}

ChannelBinding::~ChannelBinding() {
  Unbind();
  channel_.reset();
}

void ChannelBinding::Unbind() noexcept {
  if (channel_) channel_->SetMethodCallHandler(nullptr);
}

}  // namespace zolmen::channels
