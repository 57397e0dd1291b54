#pragma once
// "de.dizurarozu.ruviderar/windows_tray": lets the application switch the
// tray behaviour on and signal new messages.
#include <flutter/binary_messenger.h>

#include "channel_binding.h"
#include "windows_tray_icon.h"

namespace zolmen::channels {

class WindowsTrayChannel {
 public:
  WindowsTrayChannel(flutter::BinaryMessenger* messenger, WindowsTrayIcon* tray_icon);
  WindowsTrayChannel(const WindowsTrayChannel&) = delete;
  WindowsTrayChannel& operator=(const WindowsTrayChannel&) = delete;

 private:
  WindowsTrayIcon* tray_icon_;
  ChannelBinding binding_;  // last: bound after the state above, unbound before it goes
};

}  // namespace zolmen::channels
