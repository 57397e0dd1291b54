#pragma once
// "de.dizurarozu.ruviderar/windows_tray": lets the application switch the
// tray behaviour on and signal new messages.
#include <flutter/binary_messenger.h>
#include <flutter/encodable_value.h>
#include <flutter/method_channel.h>

#include <memory>

#include "windows_tray_icon.h"

namespace zolmen::channels {

class WindowsTrayChannel {
 public:
  WindowsTrayChannel(flutter::BinaryMessenger* messenger, WindowsTrayIcon* tray_icon);
  ~WindowsTrayChannel();
  WindowsTrayChannel(const WindowsTrayChannel&) = delete;
  WindowsTrayChannel& operator=(const WindowsTrayChannel&) = delete;

 private:
  WindowsTrayIcon* tray_icon_;
  std::unique_ptr<flutter::MethodChannel<flutter::EncodableValue>> channel_;
};

}  // namespace zolmen::channels
